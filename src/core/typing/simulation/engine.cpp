/*
 * Runs the engine loop and the DefaultTypist's answers. type_text walks the code points and
 * advances one clock in a Walk. For each character it asks the Typist, in fixed order, for the
 * word pause, digraph timing, curve scale, fatigue, the error decision, the key presses, any
 * correction and the pause after. A Checkpoint may stop the walk between characters. Word spans
 * follow the host's string indexing, and WordSpans caches the last word so that pause_before_word
 * and scale_factor avoid rescanning.
 */
#include "engine.hpp"

#include <stdexcept>

#include "../utils/hand_map.hpp"
#include "../utils/text_metrics.hpp"
#include "errors/correction.hpp"
#include "timing/burst_pause.hpp"
#include "timing/digraph.hpp"
#include "timing/hesitation.hpp"
#include "timing/intraword.hpp"

namespace velmora::typing {

namespace {

// A slice bound as the host adjusts it: counted from the end when negative,
// then clamped into the text.
std::int64_t slice_bound(std::int64_t b, std::int64_t n) {
    if (b < 0) b += n;
    // For example, with n = 5: b = -2 gives 3, b = 7 gives 5, and b = -9 gives -4, which clamps to
    // 0.
    return b < 0 ? 0 : (b > n ? n : b);
}

// HandMap.is_alternating over the default tables, for two keys already
// lower-cased: a key it lacks has no hand, and the space bar is the right
// hand's.
bool default_hand_map_alternates(digraph::TableKey a, digraph::TableKey b) {
    auto hand = [](digraph::TableKey k) -> std::optional<char> {
        // An empty TableKey has no hand; otherwise the one-character name is aliased before
        // lookup.
        if (!k) return std::nullopt;
        std::string_view name(&*k, 1);
        if (auto alias = key_alias(name)) name = *alias;
        const KeyEntry* e = find_key(name);
        return e ? std::optional<char>(e->hand) : std::nullopt;
    };
    const std::optional<char> hand_a = hand(a), hand_b = hand(b);
    // A key without a hand never counts as alternating.
    if (!hand_a || !hand_b) return false;
    return *hand_a != *hand_b;
}

}  // namespace

template <class Unit>
WordSpan word_span(const Unit* text, std::int64_t n, std::int64_t i) {
    // text[j], with the host's negative indexes and its IndexError.
    auto at = [&](std::int64_t j) {
        // Indexes outside [-n, n) throw; for example, i = n + 1 makes the start scan read at(n)
        // and throw.
        if (j < -n || j >= n) throw std::out_of_range("string index out of range");
        return static_cast<char32_t>(text[j < 0 ? j + n : j]);
    };
    std::int64_t start = i;
    while (start > 0 && at(start - 1) != U' ') --start;
    std::int64_t end = i;
    while (end < n - 1 && at(end + 1) != U' ') ++end;
    return {start, end};
}

// The template is defined only here, so these four unit types are the only ones that link.
template WordSpan word_span(const unsigned char*, std::int64_t, std::int64_t);
template WordSpan word_span(const std::uint16_t*, std::int64_t, std::int64_t);
template WordSpan word_span(const std::uint32_t*, std::int64_t, std::int64_t);
template WordSpan word_span(const char32_t*, std::int64_t, std::int64_t);

std::u32string_view current_word(std::u32string_view text, std::int64_t i) {
    const WordSpan w = word_span(text, i);
    const auto n = static_cast<std::int64_t>(text.size());
    // end + 1 is the exclusive slice bound, and an inverted range yields an empty view, as the
    // host's slice would.
    const std::int64_t from = slice_bound(w.start, n), to = slice_bound(w.end + 1, n);
    if (to <= from) return {};
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void type_text(std::u32string_view text, Walk& walk, Typist& models, Checkpoint& checkpoint) {
    const std::size_t n = text.size();
    // `first` is captured once, so the checkpoint is not consulted before the first character of
    // this call, even when resuming mid-text.
    for (const std::size_t first = walk.next; walk.next < n; ++walk.next) {
        // Returning here leaves walk.next at the character not yet typed and the clock untouched,
        // so a later call resumes exactly there.
        if (walk.next != first && !checkpoint.proceed(walk)) return;
        const std::size_t i = walk.next;
        double& clock = walk.clock;
        const char32_t c = text[i];
        // The word pause comes at position 0 and after any space, including a space that follows a
        // space.
        if (i == 0 || text[i - 1] == U' ') clock += models.pause_before_word(text, i);

        const std::optional<char32_t> next = i + 1 < n ? std::optional<char32_t>(text[i + 1]) : std::nullopt;
        // The first character stands in for its own missing predecessor.
        const char32_t key_a = i > 0 ? text[i - 1] : c;
        const Timing drawn = models.sample(key_a, c);
        double dwell_ms = drawn.dwell_ms, flight_ms = drawn.flight_ms;

        // Scaling is applied before fatigue, and each value takes its own fatigue call, so the
        // counter advances twice per character.
        const double scale = models.scale_factor(text, i);
        dwell_ms *= scale;
        flight_ms *= scale;
        dwell_ms = models.apply_fatigue(dwell_ms);
        flight_ms = models.apply_fatigue(flight_ms);

        // Every key pressed for the character gets its dwell and flight; the
        // flight is the gap after the key's release.
        const std::size_t n_keys = models.decide(c, next);
        // Each key for the character reuses the same dwell and flight; for example, 2 keys with
        // dwell 80 and flight 100 advance the clock by 360.
        for (std::size_t k = 0; k < n_keys; ++k) {
            models.press(k, clock, clock + dwell_ms);
            clock += (dwell_ms + flight_ms);
        }
        // The correction starts after the wrong presses. An omission then retypes `c` with this
        // character's dwell and flight.
        if (models.is_error()) {
            clock = models.build_correction(clock);
            if (models.is_omission()) {
                models.retype(c, clock, clock + dwell_ms);
                clock += (dwell_ms + flight_ms);
            }
        }
        clock += models.pause_after(c, next);
    }
}

void type_text(std::u32string_view text, double start_time_ms, Typist& models) {
    // Always lets the walk run from the start to the end without pausing.
    struct Always final : Checkpoint {
        bool proceed(const Walk&) override { return true; }
    } always;
    Walk walk{0, start_time_ms};
    type_text(text, walk, models, always);
}

WordSpan WordSpans::word_at(std::u32string_view text, std::int64_t i) {
    // The initial {0, -1} span contains no index, so the first call always scans; later positions
    // inside the same word reuse it.
    if (i < word_.start || i > word_.end) word_ = word_span(text, i);
    return word_;
}

WordSpan WordSpans::at(std::u32string_view text, std::int64_t i) {
    const auto n = static_cast<std::int64_t>(text.size());
    // Indexing is unchecked here, so i must lie in [0, n).
    if (text[static_cast<std::size_t>(i)] != U' ') return word_at(text, i);
    // A space: the scans run from its neighbours through their words.
    const std::int64_t start = i > 0 && text[static_cast<std::size_t>(i - 1)] != U' ' ? word_at(text, i - 1).start : i;
    const std::int64_t end = i < n - 1 && text[static_cast<std::size_t>(i + 1)] != U' ' ? word_at(text, i + 1).end : i;
    return {start, end};
}

double DefaultTypist::pause_before_word(std::u32string_view text, std::size_t i) {
    const WordSpan w = spans_.at(text, static_cast<std::int64_t>(i));
    // At a space, the substring spans the space and the words on both sides of it.
    const std::u32string_view word = text.substr(static_cast<std::size_t>(w.start),
                                                 static_cast<std::size_t>(w.end - w.start + 1));
    return hesitation::pause_before_word(draws_, word, profile_.hesitation_word_length_threshold,
                                         profile_.hesitation_frequency_threshold);
}

Timing DefaultTypist::sample(char32_t key_a, char32_t key_b) {
    // Both keys are ASCII-lowered before lookup; a pair missing from the default table falls back
    // by hand alternation.
    const digraph::TableKey a = ascii_lower(key_a), b = ascii_lower(key_b);
    if (std::optional<digraph::Entry> entry = digraph::default_entry(a, b)) return digraph::draw(draws_, *entry);
    return digraph::draw(draws_, digraph::fallback_entry(default_hand_map_alternates(a, b)));
}

double DefaultTypist::scale_factor(std::u32string_view text, std::size_t i) {
    const auto at = static_cast<std::int64_t>(i);
    const WordSpan w = spans_.at(text, at);
    // Stored for last_word_length(); the curve receives the offset within the word and that
    // length.
    last_word_length_ = w.end - w.start + 1;
    return intraword::scale_factor(at - w.start, last_word_length_, profile_.intraword_curve_sharpness);
}

std::size_t DefaultTypist::decide(char32_t intended, std::optional<char32_t> next) {
    // The decision is kept because press, is_error, build_correction and is_omission all read it.
    decision_ = injector::decide(draws_, profile_.error_rate, intended, next);
    return decision_.n_keys;
}

void DefaultTypist::press(std::size_t k, double press_time_ms, double release_time_ms) {
    // k must stay below the kept decision's n_keys.
    out_.push_back({decision_.keys[k], press_time_ms, release_time_ms});
}

double DefaultTypist::build_correction(double now_ms) {
    // Every key pressed for the character is backspaced, and the correction style is reread from
    // the profile on each call.
    return correction::build_correction(draws_, correction::is_immediate(profile_.correction_style),
                                        decision_.n_keys, decision_.intended, now_ms, out_);
}

void DefaultTypist::retype(char32_t c, double press_time_ms, double release_time_ms) {
    out_.push_back({c, press_time_ms, release_time_ms});
}

double DefaultTypist::pause_after(char32_t c, std::optional<char32_t> next) {
    const double scale = profile_.burst_pause_scale;
    // is_upper_ reaches pause_kind, which uses it for a sentence end before a letter.
    return burst_pause::pause(draws_, burst_pause::pause_kind(c, next, is_upper_), scale);
}

}  // namespace velmora::typing
