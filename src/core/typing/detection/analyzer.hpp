// velmora.typing.detection.analyzer: the timing series that the six feature
// analyzers read, derived from one keystroke list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "../../numeric.hpp"

namespace velmora::typing::detection {

using num::Held;

// How the word split treats a key: as a word break (" " or "space"), as a
// correction ("\b" or "backspace"), or as a character of the word. The
// names match in any letter case, as the host's lower() folds them.
enum class KeyKind : std::uint8_t { character, space, backspace };

// What the series need to know of an event's key, found once per event.
struct KeyFacts {
    KeyKind kind = KeyKind::character;
    char letter = 0;  // 'a' to 'z' when the lower-cased key is that letter, else 0
};

// One pair of consecutive events: their keys' letters (0 when not a letter)
// and the flight time between them.
struct Digraph {
    char first = 0, second = 0;
    double flight = 0.0;
    Held held = Held::real;  // how the host holds the flight time
};

// One character of a word of four or more: its place in the word, the word's
// length and the flight time that ends at its press.
struct IntraWordPosition {
    std::int64_t position = 0, word_length = 0;
    double flight = 0.0;
    Held held = Held::real;  // how the host holds the flight time
};

// The gap from each release to the next press, max(0.0, press[i + 1] -
// release[i]) with the host's argument order, so overlapping keys and NaN
// gaps give 0.0. One value fewer than there are events.
std::vector<double> flight_times(std::span<const double> press, std::span<const double> release);

// How the host holds each flight time, for times held as `press` and
// `release` say: the difference's kind where it is kept, a float where
// max() keeps the 0.0.
std::vector<Held> flight_held(std::span<const double> flight, std::span<const Held> press,
                              std::span<const Held> release);

// Pairs (key i, key i + 1, flight[i]) for every event but the last. A flight
// series shorter than that throws std::out_of_range, as list indexing does.
// `held` (empty: all floats) gives how each flight time is held.
std::vector<Digraph> digraphs(std::span<const KeyFacts> keys, std::span<const double> flight,
                              std::span<const Held> held = {});

// The words as lists of event indices: spaces end a word, a backspace takes
// back the word's last remaining character and never reaches into a
// finished word, every other key joins the current word. No word is empty.
std::vector<std::vector<std::size_t>> split_words(std::span<const KeyFacts> keys);

// The shortest word whose characters count as intra-word positions.
inline constexpr std::size_t kIntrawordLeast = 4;

// For each word of kIntrawordLeast or more characters, each character but
// the list's very first event, with flight[index - 1]. An index past the flight series
// throws std::out_of_range.
std::vector<IntraWordPosition> intraword_positions(std::span<const KeyFacts> keys,
                                                   std::span<const double> flight,
                                                   std::span<const Held> held = {});

// A flight time below this many ms is a paste gap: too short for typing.
inline constexpr double kPasteGapMs = 5.0;

// The flight times strictly below kPasteGapMs, in order.
std::vector<double> paste_gaps(std::span<const double> flight);

// The mean flight time of each of `n_bins` groups cut by count; the last
// group takes the remainder and groups past the end give 0.0. No flight
// times give an empty list whatever the count; a negative count gives an
// empty list, and a zero count throws ZeroDivision with the host's integer
// division text. Each mean is Python's sum over the chunk, over len(): with
// `held` (empty: all floats) giving how each flight time is held, and
// `bins_held`, when given, told how each mean is.
std::vector<double> time_bins(std::span<const double> flight, std::int64_t n_bins,
                              std::span<const Held> held = {}, std::vector<Held>* bins_held = nullptr);

// The series as the analyzers ask for them, one call per series and in the
// order each analyzer needs them. A caller whose analyzer object answers in
// its own way implements this over it; a span stays valid until the same
// series is asked for again.
class SessionSeries {
public:
    virtual std::span<const double> flight_times() = 0;
    virtual std::span<const double> dwell_times() = 0;
    virtual std::span<const Digraph> digraphs() = 0;
    virtual std::span<const IntraWordPosition> intraword_positions() = 0;
    virtual std::span<const double> paste_gaps() = 0;
    virtual std::vector<double> time_bins(std::int64_t n_bins) = 0;
    // How the host holds each flight time: empty while all are floats.
    virtual std::span<const Held> flight_held() { return {}; }

protected:
    ~SessionSeries() = default;
};

// The series of one event list, each computed on first use and kept; the
// time bins are computed afresh on every call, from the kept flight times.
// The arrays are the events' press and release times, their dwell values as
// the events report them and their key facts, all of one length; they are
// held, not copied, and must outlive the session.
class Session final : public SessionSeries {
public:
    Session(std::span<const double> press, std::span<const double> release, std::span<const double> dwell,
            std::span<const KeyFacts> keys);
    // With how the host holds each press and release time (empty: all floats).
    Session(std::span<const double> press, std::span<const double> release, std::span<const double> dwell,
            std::span<const KeyFacts> keys, std::span<const Held> press_held, std::span<const Held> release_held);

    std::size_t size() const { return keys_.size(); }
    std::span<const KeyFacts> keys() const { return keys_; }

    std::span<const double> flight_times() override;
    std::span<const double> dwell_times() override { return dwell_; }
    std::span<const Digraph> digraphs() override;
    std::span<const IntraWordPosition> intraword_positions() override;
    std::span<const double> paste_gaps() override;
    std::vector<double> time_bins(std::int64_t n_bins) override;
    std::span<const Held> flight_held() override;
    // How the host holds each mean of the last time_bins() call.
    std::span<const Held> bins_held() const { return bins_held_; }

private:
    std::span<const double> press_, release_, dwell_;
    std::span<const KeyFacts> keys_;
    std::span<const Held> press_held_, release_held_;
    std::optional<std::vector<double>> flight_, paste_;
    std::optional<std::vector<Held>> flight_held_;
    std::vector<Held> bins_held_;
    std::optional<std::vector<Digraph>> digraphs_;
    std::optional<std::vector<IntraWordPosition>> positions_;
};

}  // namespace velmora::typing::detection
