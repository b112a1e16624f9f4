/*
 * Derives keystroke timing series from per-event press, release, dwell and key arrays. Flight
 * times come first and feed the digraphs, intra-word positions, paste gaps and time bins.
 * each_word decides which events form words. Session keeps the input spans and caches each series
 * on first request, building flight times before anything that reads them. Where the host's number
 * kinds are given, a parallel Held series makes sums and means follow those kinds.
 */
#include "analyzer.hpp"

#include <algorithm>
#include <stdexcept>

#include "../../numeric.hpp"

namespace velmora::typing::detection {

namespace {

// Carries the text of Python's IndexError, so the binding can raise the same message.
[[noreturn]] void list_index_error() { throw std::out_of_range("list index out of range"); }

}  // namespace

std::vector<double> flight_times(std::span<const double> press, std::span<const double> release) {
    std::vector<double> out;
    // Zero or one event gives no gap, and the size - 1 below cannot wrap.
    if (press.size() < 2) return out;
    out.reserve(press.size() - 1);
    for (std::size_t i = 0; i + 1 < press.size(); ++i) out.push_back(num::py_max(0.0, press[i + 1] - release[i]));
    return out;
}

// py_max keeps its 0.0 first argument unless the difference is strictly greater. So a gap of
// exactly zero, a negative gap or a NaN gap is held as a float; only a positive difference takes
// the combined kind.
std::vector<Held> flight_held(std::span<const double> flight, std::span<const Held> press,
                              std::span<const Held> release) {
    std::vector<Held> out(flight.size(), Held::real);
    for (std::size_t i = 0; i < flight.size(); ++i)
        if (flight[i] > 0.0) out[i] = num::combined(press[i + 1], release[i]);
    return out;
}

std::vector<Digraph> digraphs(std::span<const KeyFacts> keys, std::span<const double> flight,
                              std::span<const Held> held) {
    std::vector<Digraph> out;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        // Pairs built before a too-short flight series is reached are discarded with the throw.
        if (i >= flight.size()) list_index_error();
        out.push_back({keys[i].letter, keys[i + 1].letter, flight[i], held.empty() ? Held::real : held[i]});
    }
    return out;
}

namespace {

// The word split, handing each completed word (its event indices) to
// `on_word` as it completes; a backspace never reaches back into a
// completed word, so nothing later changes it.
template <class OnWord>
void each_word(std::span<const KeyFacts> keys, OnWord&& on_word) {
    std::vector<std::size_t> current;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        switch (keys[i].kind) {
            // Repeated spaces, or a space right after a word ends, find current empty and make no
            // empty word.
            case KeyKind::space:
                if (!current.empty()) {
                    on_word(std::span<const std::size_t>(current));
                    current.clear();
                }
                break;
            case KeyKind::backspace:
                // A backspace with no current word does nothing, so it never edits a finished
                // word. Example: a, b, backspace, c gives the word {0, 3}.
                if (!current.empty()) current.pop_back();
                break;
            case KeyKind::character:
                current.push_back(i);
                break;
        }
    }
    // A final word with no closing space is still reported.
    if (!current.empty()) on_word(std::span<const std::size_t>(current));
}

}  // namespace

std::vector<std::vector<std::size_t>> split_words(std::span<const KeyFacts> keys) {
    std::vector<std::vector<std::size_t>> words;
    // Each word is copied because the span points into each_word's reused buffer.
    each_word(keys, [&](std::span<const std::size_t> word) { words.emplace_back(word.begin(), word.end()); });
    return words;
}

std::vector<IntraWordPosition> intraword_positions(std::span<const KeyFacts> keys,
                                                   std::span<const double> flight,
                                                   std::span<const Held> held) {
    std::vector<IntraWordPosition> out;
    each_word(keys, [&](std::span<const std::size_t> word) {
        // The length counts only the characters left after backspaces, so "abcd" followed by one
        // backspace is too short.
        if (word.size() < kIntrawordLeast) return;
        const auto wlen = static_cast<std::int64_t>(word.size());
        for (std::size_t p = 0; p < word.size(); ++p) {
            const std::size_t g = word[p];
            // Position p still counts this skipped character, so the positions of later characters
            // stay their places in the word.
            if (g == 0) continue;  // the list's first event has no flight before it
            if (g - 1 >= flight.size()) list_index_error();
            // flight[g - 1] is the gap from the previous event's release to this press. That event
            // may be a backspace or a space, not a letter of the word.
            out.push_back({static_cast<std::int64_t>(p), wlen, flight[g - 1], held.empty() ? Held::real : held[g - 1]});
        }
    });
    return out;
}

std::vector<double> paste_gaps(std::span<const double> flight) {
    std::vector<double> out;
    for (double ft : flight)
        if (ft < kPasteGapMs) out.push_back(ft);
    return out;
}

std::vector<double> time_bins(std::span<const double> flight, std::int64_t n_bins, std::span<const Held> held,
                              std::vector<Held>* bins_held) {
    std::vector<double> bins;
    if (bins_held) bins_held->clear();
    // Checked before n_bins, so no flight times with zero bins returns empty rather than throwing.
    if (flight.empty()) return bins;
    if (n_bins == 0) throw ZeroDivision("integer division or modulo by zero");
    if (n_bins < 0) return bins;  // no bin is made
    const auto count = static_cast<std::int64_t>(flight.size());
    // Example: 10 times in 3 bins gives size 3 and bins [0,3), [3,6), [6,10). 2 times in 4 bins
    // gives size 1, and the last two bins start at 2 with no elements, so each gives 0.0.
    const std::int64_t size = std::max<std::int64_t>(1, count / n_bins);
    bins.reserve(static_cast<std::size_t>(n_bins));
    for (std::int64_t i = 0; i < n_bins; ++i) {
        const std::int64_t start = std::min(i * size, count);
        const std::int64_t end = i < n_bins - 1 ? std::min(start + size, count) : count;
        if (start < end) {
            const auto from = static_cast<std::size_t>(start), n = static_cast<std::size_t>(end - start);
            const auto chunk = flight.subspan(from, n);
            if (held.empty()) {
                // Python's sum over the chunk, then division by len(). Both are floats here, so
                // the mean is held as a float.
                bins.push_back(num::py_sum(chunk) / static_cast<double>(chunk.size()));
                if (bins_held) bins_held->push_back(Held::real);
            } else {
                const num::HeldNumber mean = num::mean_of(
                    num::py_sum_held(n, [&](std::size_t k) { return chunk[k]; },
                                     [&](std::size_t k) { return held[from + k]; }),
                    n);
                bins.push_back(mean.value);
                if (bins_held) bins_held->push_back(mean.held);
            }
        } else {
            // An empty bin's 0.0 is a float literal, so it is held as real.
            bins.push_back(0.0);
            if (bins_held) bins_held->push_back(Held::real);
        }
    }
    return bins;
}

Session::Session(std::span<const double> press, std::span<const double> release, std::span<const double> dwell,
                 std::span<const KeyFacts> keys)
    : press_(press), release_(release), dwell_(dwell), keys_(keys) {}

Session::Session(std::span<const double> press, std::span<const double> release, std::span<const double> dwell,
                 std::span<const KeyFacts> keys, std::span<const Held> press_held, std::span<const Held> release_held)
    : press_(press), release_(release), dwell_(dwell), keys_(keys), press_held_(press_held),
      release_held_(release_held) {}

// Empty held spans mean every press and release is a float, so no kinds are built. flight_times()
// runs first, so the cached flight series is the one measured.
std::span<const Held> Session::flight_held() {
    if (press_held_.empty()) return {};
    if (!flight_held_) flight_held_ = detection::flight_held(flight_times(), press_held_, release_held_);
    return *flight_held_;
}

std::span<const double> Session::flight_times() {
    // Computed once and never replaced, so spans already handed out stay valid for the session's
    // life.
    if (!flight_) flight_ = detection::flight_times(press_, release_);
    return *flight_;
}

std::span<const Digraph> Session::digraphs() {
    // flight_held() may be empty, and digraphs() then holds every flight as a float.
    if (!digraphs_) digraphs_ = detection::digraphs(keys_, flight_times(), flight_held());
    return *digraphs_;
}

std::span<const IntraWordPosition> Session::intraword_positions() {
    if (!positions_) positions_ = detection::intraword_positions(keys_, flight_times(), flight_held());
    return *positions_;
}

std::span<const double> Session::paste_gaps() {
    if (!paste_) paste_ = detection::paste_gaps(flight_times());
    return *paste_;
}

std::vector<double> Session::time_bins(std::int64_t n_bins) {
    // Not cached: every call recomputes the bins and overwrites bins_held_, so a span from
    // bins_held() reflects only the latest call.
    return detection::time_bins(flight_times(), n_bins, flight_held(), &bins_held_);
}

}  // namespace velmora::typing::detection
