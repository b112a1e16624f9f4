// velmora.typing.detection.analyzer: SessionAnalyzer.
//
// The methods compute with the host's own arithmetic and comparisons on
// whatever the events hold, so a list of any records gives what the Python
// expressions give; they call each other through the instance, and each
// cache is an instance attribute tested against None. The classifier reads a
// list of plain events once instead (read_events) and lets the core derive
// the same series without making any of these lists.
#include "binding/typing/detection/analyzer.hpp"

#include <array>
#include <cstdint>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/models/events.hpp"
#include "core/poll.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

// The methods that the feature analyzers reach, directly or through each
// other: while all are the library's own, the core's series stand in for
// an analyzer object.
enum Method {
    kInit, kFlightTimes, kDwellTimes, kDigraphs, kIntrawordPositions, kComputeIntrawordPositions, kPasteGaps,
    kTimeBins, kMethodCount
};
constexpr const char* kMethodNames[kMethodCount] = {
    "__init__",   "flight_times", "dwell_times", "digraphs", "intraword_positions", "_compute_intraword_positions",
    "paste_gaps", "time_bins",
};
// The instance attributes, which no class attribute of a caller's may shadow.
constexpr const char* kAttributeNames[] = {
    "_events", "_flight_times", "_dwell_times", "_down_down_intervals", "_digraphs", "_words",
    "_intraword_positions", "_paste_gaps",
};

struct Analyzer : ModuleBase {
    nb::object cls;
    std::array<nb::object, kMethodCount> methods;
    nb::object space_keys, backspace_keys;  // the word split's key sets
    nb::object letters;                     // the alternation's letter set
    nb::object zero, five;                  // 0.0 and 5.0
    nb::object sum;                         // the host's sum
};
ModuleState<Analyzer> state("velmora.typing.detection.analyzer");

bool ascii_equal_lower(const char* s, const char* lower, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] + ('a' - 'A')) : s[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// The facts of an ASCII key: the host lower-cases ASCII as ASCII, so the
// names match in any letter case.
det::KeyFacts ascii_facts(const char* s, Py_ssize_t n) {
    det::KeyFacts f;
    if (n == 1) {
        const char c = s[0] >= 'A' && s[0] <= 'Z' ? static_cast<char>(s[0] + ('a' - 'A')) : s[0];
        if (c == ' ') f.kind = det::KeyKind::space;
        else if (c == '\b') f.kind = det::KeyKind::backspace;
        else if (c >= 'a' && c <= 'z') f.letter = c;
    } else if (n == 5 && ascii_equal_lower(s, "space", 5)) {
        f.kind = det::KeyKind::space;
    } else if (n == 9 && ascii_equal_lower(s, "backspace", 9)) {
        f.kind = det::KeyKind::backspace;
    }
    return f;
}

// The facts of an exact str: `key.lower()` decides, with its Unicode rules
// (the Kelvin sign lower-cases to "k"); a non-ASCII key itself is none of
// the names, and its lower-cased form has no upper-case ASCII left.
det::KeyFacts str_facts(PyObject* key) {
    if (PyUnicode_IS_ASCII(key))
        return ascii_facts(static_cast<const char*>(PyUnicode_DATA(key)), PyUnicode_GET_LENGTH(key));
    nb::object low = host::call_method(key, name<"lower">());
    if (PyUnicode_Check(low.ptr()) && PyUnicode_IS_ASCII(low.ptr()))
        return ascii_facts(static_cast<const char*>(PyUnicode_DATA(low.ptr())), PyUnicode_GET_LENGTH(low.ptr()));
    return {};
}

bool contains(nb::handle set, nb::handle item) {
    const int r = PySet_Contains(set.ptr(), item.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// The word split's test of any key: key_lower = key.lower() if key else "",
// then `key in SPACE_KEYS or key_lower in SPACE_KEYS`, and the same for the
// backspace names.
det::KeyFacts key_facts(nb::handle key) {
    if (PyUnicode_CheckExact(key.ptr())) return str_facts(key.ptr());
    const Analyzer& A = *state;
    nb::object low = host::truth(key) ? host::lower(key) : nb::object(nb::str(""));
    det::KeyFacts f;
    if (contains(A.space_keys, key) || contains(A.space_keys, low)) f.kind = det::KeyKind::space;
    else if (contains(A.backspace_keys, key) || contains(A.backspace_keys, low)) f.kind = det::KeyKind::backspace;
    return f;
}

// The events as a loop over range(len(events)) indexes them: a list or
// tuple through a tuple snapshot (taken right after its length, so the two
// agree), any other sequence as it stands.
struct Indexed {
    nb::object seq;
    Py_ssize_t n;

    explicit Indexed(nb::handle events) : n(host::length(events)) {
        if (PyList_CheckExact(events.ptr()) || PyTuple_CheckExact(events.ptr())) {
            seq = nb::steal(PySequence_Tuple(events.ptr()));
            if (!seq) throw nb::python_error();
        } else {
            seq = nb::borrow(events);
        }
    }
    nb::object operator[](Py_ssize_t i) const { return host::item(seq, i); }
};

// The events as `for e in events` walks them.
nb::object walked(nb::handle events) {
    nb::object items = nb::steal(PySequence_Tuple(events.ptr()));
    if (!items) throw nb::python_error();
    return items;
}

void append(nb::handle list, PyObject* item) {
    nb::object held = nb::steal(item);
    if (!held || PyList_Append(list.ptr(), held.ptr()) < 0) throw nb::python_error();
}

nb::object new_list() {
    PyObject* list = PyList_New(0);
    if (!list) throw nb::python_error();
    return nb::steal(list);
}

// a - b, as the host subtracts.
PyObject* difference(nb::handle a, nb::handle b) {
    if (PyFloat_CheckExact(a.ptr()) && PyFloat_CheckExact(b.ptr()))
        return PyFloat_FromDouble(PyFloat_AS_DOUBLE(a.ptr()) - PyFloat_AS_DOUBLE(b.ptr()));
    return PyNumber_Subtract(a.ptr(), b.ptr());
}

// max(0.0, a - b): the difference when it compares greater than 0.0.
PyObject* flight_time(nb::handle press, nb::handle release) {
    const nb::handle zero = state->zero;
    if (PyFloat_CheckExact(press.ptr()) && PyFloat_CheckExact(release.ptr())) {
        const double d = PyFloat_AS_DOUBLE(press.ptr()) - PyFloat_AS_DOUBLE(release.ptr());
        return d > 0.0 ? PyFloat_FromDouble(d) : Py_NewRef(zero.ptr());
    }
    nb::object d = nb::steal(PyNumber_Subtract(press.ptr(), release.ptr()));
    if (!d) throw nb::python_error();
    const int greater = PyObject_RichCompareBool(d.ptr(), zero.ptr(), Py_GT);
    if (greater < 0) throw nb::python_error();
    return greater ? d.release().ptr() : Py_NewRef(zero.ptr());
}

// self.<attr>, computed by `compute` first while it is None.
template <class Compute>
nb::object cached(nb::handle self, nb::handle attr, Compute compute) {
    if (host::get(self, attr).is_none()) host::set(self, attr, compute());
    return host::get(self, attr);
}

// [combine(e[i + 1].<later>, e[i].<earlier>) for i in range(len(events) - 1)],
// the later event's attribute read first.
template <class Combine>
nb::object over_neighbours(nb::handle self, nb::handle later, nb::handle earlier, Combine combine) {
    Indexed events(host::get(self, name<"_events">()));
    nb::object out = new_list();
    for (Py_ssize_t i = 0; i + 1 < events.n; ++i) {
        poll_at(i, host::poll);
        nb::object a = host::get(events[i + 1], later);
        nb::object b = host::get(events[i], earlier);
        append(out, combine(a, b));
    }
    return out;
}

nb::object compute_flight_times(nb::handle self) {
    return over_neighbours(self, name<"press_time_ms">(), name<"release_time_ms">(), flight_time);
}

nb::object compute_down_down_intervals(nb::handle self) {
    return over_neighbours(self, name<"press_time_ms">(), name<"press_time_ms">(), difference);
}

nb::object compute_dwell_times(nb::handle self) {
    nb::object events = walked(host::get(self, name<"_events">()));
    nb::object out = new_list();
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(events.ptr()); ++i) {
        poll_at(i, host::poll);
        append(out, host::get(PyTuple_GET_ITEM(events.ptr(), i), name<"dwell_ms">()).release().ptr());
    }
    return out;
}

nb::object compute_digraphs(nb::handle self) {
    nb::object fts = host::call_method(self, name<"flight_times">());
    Indexed events(host::get(self, name<"_events">()));
    nb::object out = new_list();
    for (Py_ssize_t i = 0; i + 1 < events.n; ++i) {
        poll_at(i, host::poll);
        nb::object a = host::get(events[i], name<"key">());
        nb::object b = host::get(events[i + 1], name<"key">());
        append(out, nb::make_tuple(a, b, host::item(fts, i)).release().ptr());
    }
    return out;
}

// The word split over the events as walked: the words as event indices.
std::vector<std::vector<std::size_t>> split(nb::handle walked_events) {
    const Py_ssize_t n = PyTuple_GET_SIZE(walked_events.ptr());
    std::vector<det::KeyFacts> facts(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        poll_at(i, host::poll);
        facts[static_cast<std::size_t>(i)] = key_facts(host::get(PyTuple_GET_ITEM(walked_events.ptr(), i), name<"key">()));
    }
    return det::split_words(facts);
}

nb::object compute_words(nb::handle self) {
    nb::object events = walked(host::get(self, name<"_events">()));
    nb::object out = new_list();
    for (const auto& word : split(events)) {
        nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(word.size())));
        if (!list) throw nb::python_error();
        for (std::size_t p = 0; p < word.size(); ++p)
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(p),
                            Py_NewRef(PyTuple_GET_ITEM(events.ptr(), static_cast<Py_ssize_t>(word[p]))));
        append(out, list.release().ptr());
    }
    return out;
}

nb::object compute_intraword_positions(nb::handle self) {
    nb::object fts = host::call_method(self, name<"flight_times">());
    nb::object events = walked(host::get(self, name<"_events">()));
    nb::object out = new_list();
    for (const auto& word : split(events)) {
        const auto wlen = static_cast<Py_ssize_t>(word.size());
        if (wlen < 4) continue;
        for (Py_ssize_t p = 0; p < wlen; ++p) {
            const auto g = static_cast<Py_ssize_t>(word[static_cast<std::size_t>(p)]);
            if (g == 0) continue;  // the list's first event has no flight time before it
            append(out, nb::make_tuple(nb::int_(p), nb::int_(wlen), host::item(fts, g - 1)).release().ptr());
        }
    }
    return out;
}

nb::object compute_paste_gaps(nb::handle self) {
    nb::object fts = host::call_method(self, name<"flight_times">());
    nb::object it = nb::steal(PyObject_GetIter(fts.ptr()));
    if (!it) throw nb::python_error();
    nb::object out = new_list();
    std::int64_t step = 0;
    while (nb::object ft = nb::steal(PyIter_Next(it.ptr()))) {
        poll_at(step++, host::poll);
        int below;
        if (PyFloat_CheckExact(ft.ptr())) below = PyFloat_AS_DOUBLE(ft.ptr()) < 5.0;
        else if ((below = PyObject_RichCompareBool(ft.ptr(), state->five.ptr(), Py_LT)) < 0) throw nb::python_error();
        if (below) append(out, ft.release().ptr());
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

// An integer as range() takes it, past the int64 range a request no list
// could hold.
std::int64_t count_of(nb::handle obj) {
    nb::object i = nb::steal(PyNumber_Index(obj.ptr()));
    if (!i) throw nb::python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (overflow > 0) throw std::bad_alloc();
    if (overflow < 0) return -1;
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

// sum(chunk) / len(chunk) if chunk else 0.0, with the host's objects.
PyObject* chunk_mean(nb::handle chunk) {
    if (!host::truth(chunk)) return PyFloat_FromDouble(0.0);
    nb::object total = state->sum(chunk);
    return PyNumber_TrueDivide(total.ptr(), nb::int_(host::length(chunk)).ptr());
}

nb::object time_bins(nb::handle self, nb::handle n_bins) {
    nb::object fts = host::call_method(self, name<"flight_times">());
    if (!host::truth(fts)) return new_list();
    const Py_ssize_t n = host::length(fts);
    // size = max(1, len(fts) // n_bins), with the host's errors, before
    // range(n_bins) asks for an integer.
    nb::object q = nb::steal(PyNumber_FloorDivide(nb::int_(n).ptr(), n_bins.ptr()));
    if (!q) throw nb::python_error();
    nb::object one = nb::int_(1);
    const int above = PyObject_RichCompareBool(q.ptr(), one.ptr(), Py_GT);
    if (above < 0) throw nb::python_error();
    const std::int64_t count = count_of(n_bins);
    const std::int64_t size = count_of(above ? q : one);
    if (count <= 0) return new_list();

    if (PyList_CheckExact(fts.ptr())) {
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(fts.ptr()); ++i) {
            PyObject* v = PyList_GET_ITEM(fts.ptr(), i);
            if (!PyFloat_CheckExact(v)) break;
            values.push_back(PyFloat_AS_DOUBLE(v));
        }
        if (static_cast<Py_ssize_t>(values.size()) == n) return float_list(det::time_bins(values, count));
    }
    nb::object out = new_list();
    for (std::int64_t i = 0; i < count; ++i) {
        poll_at(i, host::poll);
        // fts[start:end], cut at the end of the list.
        const auto start = static_cast<Py_ssize_t>(std::min<std::int64_t>(i * size, n));
        const auto end = i < count - 1 ? std::min<Py_ssize_t>(start + static_cast<Py_ssize_t>(size), n) : n;
        nb::object chunk = nb::steal(PySequence_GetSlice(fts.ptr(), start, end));
        if (!chunk) throw nb::python_error();
        append(out, chunk_mean(chunk));
    }
    return out;
}

constexpr double kExactInteger = 9007199254740992.0;  // 2**53

// One time of an event: a float, or an integer no larger than 2**52 in
// magnitude; the list's times must be all of one kind.
enum class TimeKind { unknown, floats, integers };

// event.<attr>, through the generic lookup directly for the records and
// look-alikes that use it.
PyObject* attribute(PyObject* event, nb::handle attr) {
    return Py_TYPE(event)->tp_getattro == PyObject_GenericGetAttr ? PyObject_GenericGetAttr(event, attr.ptr())
                                                                  : PyObject_GetAttr(event, attr.ptr());
}

bool read_time(PyObject* event, nb::handle attr, TimeKind& kind, double& out) {
    nb::object v = nb::steal(attribute(event, attr));
    if (!v) return false;
    if (PyFloat_CheckExact(v.ptr())) {
        if (kind == TimeKind::integers) return false;
        kind = TimeKind::floats;
        out = PyFloat_AS_DOUBLE(v.ptr());
        return true;
    }
    if (!PyLong_CheckExact(v.ptr()) || kind == TimeKind::floats) return false;
    kind = TimeKind::integers;
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    constexpr long long limit = 1LL << 52;  // every difference of two stays exact
    if (overflow || x > limit || x < -limit) return false;
    out = static_cast<double>(x);
    return true;
}

// A dwell read as `dwell_ms`: of the times' own kind, so that the list of
// dwells can be made again exactly.
bool read_dwell(PyObject* event, TimeKind kind, double& out) {
    return read_time(event, name<"dwell_ms">(), kind, out);
}

// Integer times: every flight time is exact as a float, and so is every sum
// of them (all partial sums of non-negative values below their total) when
// the total stays within 2**53, as the host's exact integer sums are.
bool integer_sums_exact(const EventSnapshot& s) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i + 1 < s.press.size(); ++i) {
        const auto d = static_cast<std::int64_t>(s.press[i + 1]) - static_cast<std::int64_t>(s.release[i]);
        if (d > 0 && (total += d) > static_cast<std::int64_t>(kExactInteger)) return false;
    }
    return true;
}

bool read_all(EventSnapshot& s) {
    const TypingEvents& T = *typing_events;
    auto* event_type = reinterpret_cast<PyTypeObject*>(T.KeystrokeEvent.ptr());
    // A KeystrokeEvent's dwell is release - press while its property is the
    // library's own.
    const bool own_dwell = _PyType_Lookup(event_type, name<"dwell_ms">().ptr()) == T.dwell_ms.ptr();
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(s.items.ptr()));
    s.keys.resize(n);
    s.facts.resize(n);
    s.press.resize(n);
    s.release.resize(n);
    s.dwell.resize(n);
    TimeKind kind = TimeKind::unknown;
    for (std::size_t i = 0; i < n; ++i) {
        poll_at(static_cast<std::int64_t>(i), host::poll);
        PyObject* e = PyTuple_GET_ITEM(s.items.ptr(), static_cast<Py_ssize_t>(i));
        PyObject* key = attribute(e, name<"key">());
        if (!key) return false;
        s.keys[i] = nb::steal(key);
        if (!PyUnicode_CheckExact(key)) return false;
        s.facts[i] = str_facts(key);
        double& press = s.press[i];
        double& release = s.release[i];
        if (!read_time(e, name<"press_time_ms">(), kind, press) || !read_time(e, name<"release_time_ms">(), kind, release))
            return false;
        if (own_dwell && Py_TYPE(e) == event_type) {
            s.dwell[i] = kind == TimeKind::integers
                             ? static_cast<double>(static_cast<std::int64_t>(release) - static_cast<std::int64_t>(press))
                             : release - press;
        } else if (!read_dwell(e, kind, s.dwell[i])) {
            return false;
        }
    }
    s.integers = kind == TimeKind::integers;
    return !s.integers || integer_sums_exact(s);
}

// The letter a digraph key counts as: key.lower() in _LETTER_ONLY. A letter
// that is not a str (an object equal to one) counts with no letter of its own.
char letter_of(nb::handle key) {
    nb::object low = host::lower(key);
    if (PyUnicode_CheckExact(low.ptr()) && PyUnicode_GET_LENGTH(low.ptr()) == 1 && PyUnicode_IS_ASCII(low.ptr())) {
        const char c = static_cast<const char*>(PyUnicode_DATA(low.ptr()))[0];
        return c >= 'a' && c <= 'z' ? c : 0;
    }
    return contains(state->letters, low) ? '?' : 0;
}

std::int64_t integer_of(nb::handle obj) {
    nb::object i = nb::steal(PyNumber_Index(obj.ptr()));
    if (!i) throw nb::python_error();
    const long long v = PyLong_AsLongLong(i.ptr());
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

}  // namespace

nb::object float_list(std::span<const double> values) {
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) throw nb::python_error();
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* v = PyFloat_FromDouble(values[i]);
        if (!v) throw nb::python_error();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), v);
    }
    return list;
}

// --- the series of an analyzer object ----------------------------------------

std::span<const double> ObjectSeries::flight_times() {
    if (!flight_) flight_ = float_values(host::call_method(analyzer_, name<"flight_times">()));
    return *flight_;
}

std::span<const double> ObjectSeries::dwell_times() {
    if (!dwell_) dwell_ = float_values(host::call_method(analyzer_, name<"dwell_times">()));
    return *dwell_;
}

std::span<const det::Digraph> ObjectSeries::digraphs() {
    if (digraphs_) return *digraphs_;
    digraphs_.emplace();
    nb::object pairs = host::call_method(analyzer_, name<"digraphs">());
    nb::object it = nb::steal(PyObject_GetIter(pairs.ptr()));
    if (!it) throw nb::python_error();
    std::int64_t step = 0;
    // `for key_a, key_b, ft in digraphs` meets a bad pair only when it gets
    // there: the error waits until the pairs before it have been sorted.
    try {
        while (nb::object pair = nb::steal(PyIter_Next(it.ptr()))) {
            poll_at(step++, host::poll);
            auto [a, b, ft] = host::unpack<3>(pair);
            det::Digraph d;
            d.first = letter_of(a);
            if (d.first) d.second = letter_of(b);
            if (d.first && d.second) d.flight = host::to_double(ft);
            digraphs_->push_back(d);
            keys_.emplace_back(std::move(a), std::move(b));
        }
        if (PyErr_Occurred()) throw nb::python_error();
    } catch (nb::python_error& e) {
        if (e.matches(PyExc_KeyboardInterrupt)) throw;
        digraph_error_.emplace(std::move(e));
    }
    return *digraphs_;
}

void ObjectSeries::digraphs_done() {
    if (!digraph_error_) return;
    nb::python_error e = std::move(*digraph_error_);
    digraph_error_.reset();
    throw e;
}

std::pair<nb::handle, nb::handle> ObjectSeries::digraph_keys(std::size_t i) { return {keys_[i].first, keys_[i].second}; }

std::span<const det::IntraWordPosition> ObjectSeries::intraword_positions() {
    if (positions_) return *positions_;
    nb::object positions = host::call_method(analyzer_, name<"intraword_positions">());
    positions_.emplace();
    positions_->reserve(static_cast<std::size_t>(host::length(positions)));
    nb::object it = nb::steal(PyObject_GetIter(positions.ptr()));
    if (!it) throw nb::python_error();
    std::int64_t step = 0;
    while (nb::object item = nb::steal(PyIter_Next(it.ptr()))) {
        poll_at(step++, host::poll);
        auto [position, word_length, ft] = host::unpack<3>(item);
        positions_->push_back({integer_of(position), integer_of(word_length), host::to_double(ft)});
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return *positions_;
}

std::span<const double> ObjectSeries::paste_gaps() {
    // The paste detector only counts the gaps, and only with flight times
    // (which it asks for first).
    nb::object gaps = host::call_method(analyzer_, name<"paste_gaps">());
    gaps_.emplace(flight_ && flight_->empty() ? 0 : static_cast<std::size_t>(host::length(gaps)), 0.0);
    return *gaps_;
}

std::vector<double> ObjectSeries::time_bins(std::int64_t n_bins) {
    bins_ = host::get(analyzer_, name<"time_bins">())(n_bins);
    return float_values(bins_);
}

nb::object ObjectSeries::events() { return host::get(analyzer_, name<"_events">()); }

// --- the classifier's own reading of an event list -----------------------------

SnapshotSeries::SnapshotSeries(std::unique_ptr<EventSnapshot> events)
    : snap_(std::move(events)), session_(snap_->press, snap_->release, snap_->dwell, snap_->facts) {}

std::vector<double> SnapshotSeries::time_bins(std::int64_t n_bins) {
    bins_ = session_.time_bins(n_bins);
    return bins_;
}

nb::object SnapshotSeries::bins_list() { return float_list(bins_); }

std::unique_ptr<EventSnapshot> read_events(nb::handle events) {
    if (!PyList_CheckExact(events.ptr()) && !PyTuple_CheckExact(events.ptr())) return nullptr;
    auto s = std::make_unique<EventSnapshot>();
    s->events = nb::borrow(events);
    s->items = nb::steal(PySequence_Tuple(events.ptr()));
    if (!s->items) throw nb::python_error();
    if (read_all(*s)) return s;
    if (PyErr_Occurred()) {
        // An interrupt is the caller's to see; any other failure is met again,
        // where it belongs, by the analyzer objects.
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw nb::python_error();
        PyErr_Clear();
    }
    return nullptr;
}

bool analyzer_is_own(nb::handle cls) {
    const Analyzer& A = *state;
    if (!cls.is(A.cls)) return false;
    auto* tp = reinterpret_cast<PyTypeObject*>(cls.ptr());
    for (std::size_t k = 0; k < kMethodCount; ++k)
        if (_PyType_Lookup(tp, intern(kMethodNames[k]).ptr()) != A.methods[k].ptr()) return false;
    for (const char* attr : kAttributeNames)
        if (_PyType_Lookup(tp, intern(attr).ptr())) return false;
    return tp->tp_getattro == PyObject_GenericGetAttr;
}

nb::object SnapshotSeries::as_analyzer(std::size_t stages) {
    const Analyzer& A = *state;
    nb::object analyzer = A.cls(snap_->events);
    if (stages == 0) return analyzer;
    const bool integers = snap_->integers;
    auto number = [integers](double v) -> nb::object {
        return integers ? nb::object(nb::int_(static_cast<std::int64_t>(v))) : nb::object(nb::float_(v));
    };
    // max(0.0, press - release) is the float 0.0 wherever it clamps.
    const std::span<const double> flights = session_.flight_times();
    std::vector<nb::object> flight(flights.size());
    for (std::size_t i = 0; i < flights.size(); ++i) flight[i] = flights[i] > 0.0 ? number(flights[i]) : A.zero;
    auto list_of = [](const std::vector<nb::object>& items) {
        nb::list list;
        for (const nb::object& item : items) list.append(item);
        return list;
    };
    host::set(analyzer, name<"_flight_times">(), list_of(flight));
    nb::list dwell;
    for (double v : snap_->dwell) dwell.append(number(v));
    host::set(analyzer, name<"_dwell_times">(), dwell);
    if (stages >= 2) {
        nb::list pairs;
        for (std::size_t i = 0; i + 1 < snap_->keys.size(); ++i)
            pairs.append(nb::make_tuple(snap_->keys[i], snap_->keys[i + 1], flight[i]));
        host::set(analyzer, name<"_digraphs">(), pairs);
    }
    if (stages >= 3) {
        nb::list positions;
        for (const auto& word : det::split_words(snap_->facts)) {
            if (word.size() < 4) continue;
            for (std::size_t p = 0; p < word.size(); ++p)
                if (word[p] != 0) positions.append(nb::make_tuple(nb::int_(p), nb::int_(word.size()), flight[word[p] - 1]));
        }
        host::set(analyzer, name<"_intraword_positions">(), positions);
    }
    if (stages >= 5) {
        nb::list gaps;
        for (std::size_t i = 0; i < flights.size(); ++i)
            if (flights[i] < 5.0) gaps.append(flight[i]);
        host::set(analyzer, name<"_paste_gaps">(), gaps);
    }
    return analyzer;
}

void init::typing_detection_analyzer(nb::module_ m) {
    Analyzer& A = state.start(m);
    nb::module_ typing_names = nb::module_::import_("typing");
    m.attr("List") = typing_names.attr("List");
    m.attr("Tuple") = typing_names.attr("Tuple");
    m.attr("KeystrokeEvent") = import_from("velmora.typing.models.events", "KeystrokeEvent");

    nb::module_ builtins = nb::module_::import_("builtins");
    nb::object frozenset = builtins.attr("frozenset");
    A.sum = builtins.attr("sum");
    A.space_keys = frozenset(nb::make_tuple(" ", "space"));
    A.backspace_keys = frozenset(nb::make_tuple("\b", "backspace"));
    A.letters = frozenset(nb::str("abcdefghijklmnopqrstuvwxyz"));
    A.zero = nb::float_(0.0);
    A.five = nb::float_(5.0);

    auto series = [](const char* attr, nb::object (*compute)(nb::handle)) {
        return [attr, compute](nb::handle self) { return cached(self, intern(attr), [&] { return compute(self); }); };
    };
    nb::object cls =
        ClassBuilder(m, "SessionAnalyzer", nullptr)
            .method("__init__",
                    [](nb::handle self, nb::handle events) {
                        host::set(self, name<"_events">(), events);
                        for (const char* attr : kAttributeNames)
                            if (attr != kAttributeNames[0]) host::set(self, intern(attr), nb::none());
                    },
                    "def __init__(self, events: List[KeystrokeEvent])", nullptr, "self"_a.none(), "events"_a.none())
            .method("flight_times", series("_flight_times", compute_flight_times), "def flight_times(self) -> List[float]",
                    nullptr, "self"_a.none())
            .method("dwell_times", series("_dwell_times", compute_dwell_times), "def dwell_times(self) -> List[float]",
                    nullptr, "self"_a.none())
            .method("down_down_intervals", series("_down_down_intervals", compute_down_down_intervals),
                    "def down_down_intervals(self) -> List[float]", nullptr, "self"_a.none())
            .method("digraphs", series("_digraphs", compute_digraphs),
                    "def digraphs(self) -> List[Tuple[str, str, float]]", nullptr, "self"_a.none())
            .method("words",
                    [](nb::handle self) {
                        return cached(self, name<"_words">(),
                                      [&] { return host::call_method(self, name<"_compute_words">()); });
                    },
                    "def words(self) -> List[List[KeystrokeEvent]]", nullptr, "self"_a.none())
            .method("_compute_words", [](nb::handle self) { return compute_words(self); },
                    "def _compute_words(self) -> List[List[KeystrokeEvent]]", nullptr, "self"_a.none())
            .method("intraword_positions",
                    [](nb::handle self) {
                        return cached(self, name<"_intraword_positions">(), [&] {
                            return host::call_method(self, name<"_compute_intraword_positions">());
                        });
                    },
                    "def intraword_positions(self) -> List[Tuple[int, int, float]]", nullptr, "self"_a.none())
            .method("_compute_intraword_positions", [](nb::handle self) { return compute_intraword_positions(self); },
                    "def _compute_intraword_positions(self) -> List[Tuple[int, int, float]]", nullptr,
                    "self"_a.none())
            .method("paste_gaps", series("_paste_gaps", compute_paste_gaps), "def paste_gaps(self) -> List[float]",
                    nullptr, "self"_a.none())
            .method("time_bins", [](nb::handle self, nb::handle n_bins) { return time_bins(self, n_bins); },
                    "def time_bins(self, n_bins: int = 10) -> List[float]", nullptr, "self"_a.none(),
                    "n_bins"_a.none() = 10)
            .build();
    A.cls = cls;
    nb::dict ns = nb::borrow<nb::dict>(cls.attr("__dict__").attr("copy")());
    for (std::size_t k = 0; k < kMethodCount; ++k) A.methods[k] = ns[kMethodNames[k]];
}

}  // namespace velmora::binding
