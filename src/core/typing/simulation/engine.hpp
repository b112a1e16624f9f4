// velmora.typing.simulation.engine: types a text as a configured typist
// would, on a simulated clock.
//
// The engine's own work is the order in which it asks its models, the values
// it passes between them and how it lays their answers out on the clock.
// That loop is written once, in type_text, over the Typist interface; each
// question of the interface is one step of the engine, asked in the engine's
// order, so an implementation can answer it from whatever models it holds:
// DefaultTypist below answers from the library's own models and tables, and
// the binding from a caller's live objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../draws.hpp"
#include "../models/events.hpp"
#include "../models/profiles.hpp"
#include "errors/injector.hpp"
#include "timing/fatigue.hpp"

namespace velmora::typing {

// The word around position i: text[start..end], both ends included. Only the
// space separates words; the scans never test position i itself and stop at
// the text's ends. Positions follow the host's string indexing: a negative
// one counts from the end, and a scan that reads outside the text throws
// std::out_of_range ("string index out of range").
struct WordSpan {
    std::int64_t start, end;
};

// _get_word_context(text, i): (i - start, end - start + 1).
struct WordContext {
    std::int64_t char_index, word_length;
};

// The scans over a text of `n` code points kept as units of one width, as
// the host keeps its strings (1, 2 or 4 bytes per code point), so that a
// host string is scanned where it lies. Defined for unsigned char,
// std::uint16_t, std::uint32_t and char32_t units.
template <class Unit>
WordSpan word_span(const Unit* text, std::int64_t n, std::int64_t i);

template <class Unit>
WordContext word_context(const Unit* text, std::int64_t n, std::int64_t i) {
    const WordSpan w = word_span(text, n, i);
    return {i - w.start, w.end - w.start + 1};
}

inline WordSpan word_span(std::u32string_view text, std::int64_t i) {
    return word_span(text.data(), static_cast<std::int64_t>(text.size()), i);
}
inline WordContext word_context(std::u32string_view text, std::int64_t i) {
    return word_context(text.data(), static_cast<std::int64_t>(text.size()), i);
}

// _get_current_word(text, i): text[start:end + 1], sliced as the host slices.
std::u32string_view current_word(std::u32string_view text, std::int64_t i);

// The models of one engine, asked in the engine's order. A question that
// concerns an error decision refers to the one kept from the last decide.
class Typist {
public:
    // The hesitation before the word that starts at position i (the word as
    // _get_current_word gives it), with the profile as it is now.
    virtual double pause_before_word(std::u32string_view text, std::size_t i) = 0;
    // The digraph model's dwell and flight for the pair (key_a, key_b).
    virtual Timing sample(char32_t key_a, char32_t key_b) = 0;
    // The intra-word curve at position i's word context (as _get_word_context
    // gives it), with the profile's sharpness as it is now.
    virtual double scale_factor(std::u32string_view text, std::size_t i) = 0;
    // The fatigue model's stretch of one value; it advances the counter.
    virtual double apply_fatigue(double base_ms) = 0;
    // Asks the error injector about `intended`, followed by `next` (nothing at
    // the end of the text), and keeps the answer. Returns how many keys the
    // answer has the typist press now.
    virtual std::size_t decide(char32_t intended, std::optional<char32_t> next) = 0;
    // Appends the event of key k (0-based, in order) of the kept answer.
    virtual void press(std::size_t k, double press_time_ms, double release_time_ms) = 0;
    // Whether the kept answer names an error (its error_type is not None).
    virtual bool is_error() = 0;
    // Appends the correction of the kept answer, which starts at `now_ms`,
    // and returns the clock after it.
    virtual double build_correction(double now_ms) = 0;
    // Whether the kept answer's error is an omission.
    virtual bool is_omission() = 0;
    // Appends an event for `c` itself, the character an omission left out.
    virtual void retype(char32_t c, double press_time_ms, double release_time_ms) = 0;
    // The pause after `c`, followed by `next`, with the profile as it is now.
    virtual double pause_after(char32_t c, std::optional<char32_t> next) = 0;

protected:
    ~Typist() = default;
};

// Where a walk through a text stands between two characters: the position
// of the next one and the clock.
struct Walk {
    std::size_t next = 0;
    double clock = 0.0;
};

// Asked before every character of a walk but its first: true to go on,
// false to pause the walk there (it resumes from where it stands); it may
// also throw to abandon it.
class Checkpoint {
public:
    virtual bool proceed(const Walk& walk) = 0;

protected:
    ~Checkpoint() = default;
};

// type_text(text, start_time_ms): walks the text one code point at a time
// from walk.next on, asking `models` for every step and advancing `walk`
// past each character; the events go wherever `models` puts them.
void type_text(std::u32string_view text, Walk& walk, Typist& models, Checkpoint& checkpoint);
// The whole walk, from the start, without a pause.
void type_text(std::u32string_view text, double start_time_ms, Typist& models);

// What the library's own models read of their profiles. The error injector
// and the correction model read the profile each was built with; the
// hesitation, the curve and the pause after a character read the engine's.
struct Profile {
    double error_rate;
    std::string correction_style;
    std::int64_t hesitation_word_length_threshold;
    std::int64_t hesitation_frequency_threshold;
    double burst_pause_scale;
    double intraword_curve_sharpness;
};

// The word spans of one text, each found once: the positions of one word
// share its span, and a space's span joins the words on its two sides, so a
// walk through the text scans it a bounded number of times, however long
// its words.
class WordSpans {
public:
    WordSpan at(std::u32string_view text, std::int64_t i);

private:
    // The span of the last word (a run of positions that are not spaces) found.
    WordSpan word_{0, -1};
    WordSpan word_at(std::u32string_view text, std::int64_t i);
};

// The library's own models over the default tables and the default hand
// map. The profile is read at every use, as the models read theirs; the
// fatigue counter belongs to the engine and outlives a call; events are
// appended to `out`. `is_upper` is the host's isupper() of one character,
// which decides a sentence end before a letter.
class DefaultTypist final : public Typist {
public:
    DefaultTypist(const Profile& profile, fatigue::Counter& fatigue, Draws& draws,
                  std::vector<Keystroke>& out, bool (*is_upper)(char32_t))
        : profile_(profile), fatigue_(fatigue), draws_(draws), out_(out), is_upper_(is_upper) {}

    double pause_before_word(std::u32string_view text, std::size_t i) override;
    Timing sample(char32_t key_a, char32_t key_b) override;
    double scale_factor(std::u32string_view text, std::size_t i) override;
    double apply_fatigue(double base_ms) override { return fatigue_.apply(base_ms); }
    std::size_t decide(char32_t intended, std::optional<char32_t> next) override;
    void press(std::size_t k, double press_time_ms, double release_time_ms) override;
    bool is_error() override { return decision_.type != injector::ErrorType::none; }
    double build_correction(double now_ms) override;
    bool is_omission() override { return decision_.type == injector::ErrorType::omission; }
    void retype(char32_t c, double press_time_ms, double release_time_ms) override;
    double pause_after(char32_t c, std::optional<char32_t> next) override;

    // The answer of the last decide.
    const injector::Decision& decision() const { return decision_; }
    // The word length of the last scale_factor: a word of three or fewer
    // characters gets the plain 1.0, without the sharpness.
    std::int64_t last_word_length() const { return last_word_length_; }

private:
    const Profile& profile_;
    WordSpans spans_;
    fatigue::Counter& fatigue_;
    Draws& draws_;
    std::vector<Keystroke>& out_;
    bool (*is_upper_)(char32_t);
    injector::Decision decision_ = injector::no_error(0);
    std::int64_t last_word_length_ = 0;
};

}  // namespace velmora::typing
