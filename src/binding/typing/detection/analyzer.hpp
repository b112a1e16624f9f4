// velmora.typing.detection.analyzer, for the feature analyzers and the
// classifier: the series an analyzer object gives, as the core reads them,
// and the classifier's own reading of an event list.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binding/host.hpp"
#include "core/numeric.hpp"
#include "core/typing/detection/analyzer.hpp"

namespace velmora::binding {

namespace nb = nanobind;

// What one analysis (or one classification) learns about the Python code
// around it: set as soon as code of a caller's may have run (a replaced
// table, hook or hand map, a value whose arithmetic is its own), after which
// the events may have changed since they were read.
struct Run {
    bool caller_code = false;
};

// obj.<name> and a global of `module` as Python reads them (host::read and
// host::read_global), noting in `run` where that may have run code of a
// caller's.
inline nb::object read(nb::handle obj, nb::handle name, Run& run) { return host::read(obj, name, run.caller_code); }
inline nb::object read_global(nb::handle module, nb::handle name, Run& run) {
    return host::read_global(module, name, run.caller_code);
}

// The series of one analyzer object as the feature analyzers read them, with
// what some of them read of the event list besides. Each series is fetched
// once per analysis.
class Series : public typing::detection::SessionSeries {
public:
    virtual ~Series() = default;

    // analyzer._events
    virtual nb::object events() = 0;
    // The events' key facts and count as read with the events, while they
    // still stand for the events (else null: read the events afresh).
    virtual const std::vector<typing::detection::KeyFacts>* known_keys() { return nullptr; }
    // The two key objects of digraph `i`, as the digraphs gave them.
    virtual std::pair<nb::handle, nb::handle> digraph_keys(std::size_t i) = 0;
    // The list that the last time_bins() call gave, for the details.
    virtual nb::object bins_list() = 0;
    // Raises the error that ended the reading of the digraphs, if any: the
    // pairs before it are sorted first, as a loop over them would.
    virtual void digraphs_done() {}

    // The flight time objects of the digraphs (of each pair of two letters;
    // null for the others), of the intra-word positions and of the flight
    // times (a list or tuple), once each series is read, where the host's
    // arithmetic on them is not the core's on their doubles: where one is not
    // an exact float. Null otherwise, as always from a snapshot, whose doubles
    // stand for the numbers it read.
    virtual const std::vector<nb::object>* digraph_flights() { return nullptr; }
    virtual const std::vector<nb::object>* position_flights() { return nullptr; }
    virtual nb::handle flight_list() { return {}; }
};

// The series that analyzer.flight_times() and its kin return, converted as
// the analyzers convert them.
class ObjectSeries final : public Series {
public:
    explicit ObjectSeries(nb::handle analyzer) : analyzer_(nb::borrow(analyzer)) {}

    std::span<const double> flight_times() override;
    std::span<const double> dwell_times() override;
    std::span<const typing::detection::Digraph> digraphs() override;
    std::span<const typing::detection::IntraWordPosition> intraword_positions() override;
    std::span<const double> paste_gaps() override;
    std::vector<double> time_bins(std::int64_t n_bins) override;

    nb::object events() override;
    std::pair<nb::handle, nb::handle> digraph_keys(std::size_t i) override;
    nb::object bins_list() override { return bins_; }
    void digraphs_done() override;

    const std::vector<nb::object>* digraph_flights() override { return host_digraphs_ ? &digraph_flights_ : nullptr; }
    const std::vector<nb::object>* position_flights() override {
        return host_positions_ ? &position_flights_ : nullptr;
    }
    nb::handle flight_list() override { return flight_list_; }

private:
    nb::object analyzer_;
    std::optional<std::vector<double>> flight_, dwell_, gaps_;
    std::optional<std::vector<typing::detection::Digraph>> digraphs_;
    std::vector<std::pair<nb::object, nb::object>> keys_;
    std::optional<nb::python_error> digraph_error_;
    std::optional<std::vector<typing::detection::IntraWordPosition>> positions_;
    nb::object bins_;
    std::vector<nb::object> digraph_flights_, position_flights_;
    bool host_digraphs_ = false, host_positions_ = false;
    nb::object flight_list_;  // set where one is not an exact float
};

// An event list read once, in C++: every event's key and its facts, its
// press and release times and its dwell, held while the list is classified,
// with how the host holds each time (an int, a float or a numpy float64).
// A dwell that runs code of a caller's to read (a property of the caller's)
// is read where the analysis reads the dwells, as Python does, and the keys
// after it.
struct EventSnapshot {
    nb::object events;  // the caller's list
    nb::object items;   // the tuple its events were read from
    std::vector<nb::object> keys;
    std::vector<typing::detection::KeyFacts> facts;
    std::vector<double> press, release, dwell;
    std::vector<num::Held> press_held, release_held;  // empty while all are floats
    nb::object np_integer;                             // the type of the numpy integers among them
    std::vector<num::Held> dwell_held;                 // of a dwell the library computes; empty: floats
    std::vector<nb::object> dwell_objects;             // of a dwell read from a field, as read
    bool dwell_pending = false;                        // a dwell runs code: read in the analysis
    nb::object dwell_list;                             // the dwells as the analysis read them
    bool keys_pending = false;                         // the keys are to be read again once it has run
    bool ran_code = false;                             // reading the dwells ran code of a caller's
};

// The series of an event snapshot, computed by the core.
class SnapshotSeries final : public Series {
public:
    explicit SnapshotSeries(std::unique_ptr<EventSnapshot> events);

    std::span<const double> flight_times() override { return session_.flight_times(); }
    std::span<const double> dwell_times() override;
    std::span<const typing::detection::Digraph> digraphs() override { return session_.digraphs(); }
    std::span<const typing::detection::IntraWordPosition> intraword_positions() override {
        return session_.intraword_positions();
    }
    std::span<const double> paste_gaps() override { return session_.paste_gaps(); }
    std::vector<double> time_bins(std::int64_t n_bins) override;
    std::span<const num::Held> flight_held() override { return session_.flight_held(); }

    nb::object events() override { return snap_->events; }
    const std::vector<typing::detection::KeyFacts>* known_keys() override { return &snap_->facts; }
    std::pair<nb::handle, nb::handle> digraph_keys(std::size_t i) override {
        return {snap_->keys[i], snap_->keys[i + 1]};
    }
    nb::object bins_list() override;

    // A SessionAnalyzer over the events whose caches hold what the first
    // `stages` analyses of a classification would have left in them, with
    // the values and types the host's arithmetic gives: hands a
    // classification over to the analyzer objects midway.
    nb::object as_analyzer(std::size_t stages);

    // Whether the snapshot still stands for the events after the first
    // analysis: where reading the dwells ran code of a caller's, the list
    // holds the same events, the analyzer class is still the library's own,
    // and the keys, read again after the dwells, read without running code.
    bool stands_after_the_dwells();

private:
    std::unique_ptr<EventSnapshot> snap_;
    typing::detection::Session session_;
    std::vector<double> bins_;
    std::vector<double> read_dwell_;  // the dwells read in the analysis, as numpy converts them
};

// Reads an event list (an exact list or tuple) for the classifier: each
// event's key, which must be a str, and its press and release times, each
// a float (or a subclass computing as one), an int, a numpy float64 or a
// numpy integer (all of one dtype), as long as the host's arithmetic on them
// is the double arithmetic the core does (ints within 2**52 whose flight
// times add up within 2**53; numpy integers whose differences and sums stay
// within their dtype and 2**53, so none wraps around; numpy values within
// the range where its scalar operations raise no flag); the
// dwell is the library's own for a KeystrokeEvent or a subclass keeping it,
// and otherwise read as `dwell_ms`. Every read but a dwell's runs nothing of
// a caller's (an instance dict or slot, a namedtuple's field, a class
// namespace of str keys), so that reading all at once shows nothing the
// analyses' own reads would not; a dwell that runs code is read in its
// turn. Polls for interrupts every few thousand events. Null (with no error
// set) when an event does not read so: the list is then classified through
// a SessionAnalyzer object, which meets any error, and runs any code, where
// the analysis does.
std::unique_ptr<EventSnapshot> read_events(nb::handle events);

// True while `cls` is the library's SessionAnalyzer, with the methods the
// feature analyzers reach all its own, so that its series are the core's.
bool analyzer_is_own(nb::handle cls);

// A new list of floats.
nb::object float_list(std::span<const double> values);

}  // namespace velmora::binding
