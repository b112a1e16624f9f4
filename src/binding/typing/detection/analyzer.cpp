// velmora.typing.detection.analyzer: SessionAnalyzer.
//
// The methods compute with the host's own arithmetic and comparisons on
// whatever the events hold, so a list of any records gives what the Python
// expressions give; they call each other through the instance, and each
// cache is an instance attribute tested against None. The classifier reads a
// list of plain events once instead (read_events) and lets the core derive
// the same series without making any of these lists.
#include "binding/typing/detection/analyzer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/number.hpp"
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
    nb::object zero, paste_gap;             // 0.0 and kPasteGapMs
    nb::object sum;                         // the host's sum
    nb::object dwell_getter;                // KeystrokeEvent.dwell_ms's own getter
    nb::object tuple_getter;                // the type of a namedtuple's field getters
    nb::object dwell_list;                  // [e.dwell_ms for e in events], compiled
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

// Fields of many objects, mostly of one type, read only where that runs
// nothing of a caller's (as host::quiet_attr reads): what the class holds
// for each name is looked up once for each type met, and must be forgotten
// wherever code of a caller's may have run since (it may have changed the
// class, or freed it).
template <std::size_t N>
class QuietFields {
public:
    explicit QuietFields(std::array<nb::handle, N> names) : names_(names) {}

    // The fields of `obj`, when reading them runs nothing of a caller's and
    // finds each; false otherwise, with no error set.
    bool read(nb::handle obj, std::array<nb::object, N>& out) {
        PyTypeObject* type = Py_TYPE(obj.ptr());
        if (type != type_) learn(type);
        if (!quiet_ || !host::quiet_instance_values(obj, names_, out)) return false;
        for (std::size_t k = 0; k < N; ++k) {
            if (out[k]) continue;
            if (!in_class_[k]) return false;
            out[k] = nb::borrow(in_class_[k]);
        }
        return true;
    }
    void forget() { type_ = nullptr; }
    nb::handle name(std::size_t k) const { return names_[k]; }

private:
    void learn(PyTypeObject* type) {
        type_ = type;
        quiet_ = host::quiet_generic_type(type);
        for (std::size_t k = 0; k < N && quiet_; ++k) {
            in_class_[k] = _PyType_Lookup(type, names_[k].ptr());
            if (in_class_[k] && Py_TYPE(in_class_[k])->tp_descr_get) quiet_ = false;
        }
    }

    std::array<nb::handle, N> names_;
    PyTypeObject* type_ = nullptr;
    bool quiet_ = false;
    std::array<PyObject*, N> in_class_{};  // borrowed from the class, while nothing of a caller's runs
};

// One field, read quietly where that can be done, else as Python reads it;
// `ran` notes a read that may have run code of a caller's.
class Field {
public:
    explicit Field(nb::handle name) : fields_({name}) {}
    nb::object operator()(nb::handle obj, bool& ran) {
        std::array<nb::object, 1> out;
        if (fields_.read(obj, out)) return std::move(out[0]);
        ran = true;
        fields_.forget();
        return host::get(obj, fields_.name(0));
    }
    void forget() { fields_.forget(); }

private:
    QuietFields<1> fields_;
};

// Whether KeystrokeEvent's own dwell_ms property still has its own getter,
// release minus press: a property can be given another by calling its
// __init__ again (asking runs nothing of a caller's).
bool own_dwell_getter() {
    nb::object fget = nb::steal(PyObject_GetAttr(typing_events->dwell_ms.ptr(), name<"fget">().ptr()));
    if (!fget) throw nb::python_error();
    return fget.is(state->dwell_getter);
}

// Whether a KeystrokeEvent's dwell_ms is its own property.
bool own_dwell(PyTypeObject* event_type) {
    const TypingEvents& T = *typing_events;
    return host::quiet_type(event_type) && _PyType_Lookup(event_type, name<"dwell_ms">().ptr()) == T.dwell_ms.ptr() &&
           own_dwell_getter();
}

// self._events and its items as the methods' expressions reach them: the
// attribute is read afresh for each use, as the expression reads it, except
// where reading it runs nothing of a caller's and nothing of a caller's has
// run since the last read (then it is the same object). Items are indexed
// live.
class Events {
public:
    explicit Events(nb::handle self) : self_(self) {}

    // self._events; `ran` notes a read that may have run code of a caller's.
    nb::handle get(bool& ran) {
        if (!events_ || stale_) {
            events_ = host::quiet_attr(self_, name<"_events">());
            stale_ = !events_;
            if (!events_) {
                ran = true;
                events_ = host::get(self_, name<"_events">());
            }
        }
        return events_;
    }
    // self._events[i]; `ran` also notes a sequence whose own indexing may
    // have run code of a caller's.
    nb::object item(Py_ssize_t i, bool& ran) {
        nb::handle seq = get(ran);
        if (!PyList_CheckExact(seq.ptr()) && !PyTuple_CheckExact(seq.ptr())) ran = true;
        return host::item(seq, i);
    }
    // Notes that code of a caller's may have run.
    void ran() { stale_ = true; }

private:
    nb::handle self_;
    nb::object events_;
    bool stale_ = false;
};

// `for e in <events>`, live: an item added or removed meanwhile is met or
// missed as the host's own iterator meets it. Polls every few thousand
// items; the body is told when it did (handlers and finalizers run there).
template <class Body>
void for_each_live(nb::handle events, Body body) {
    nb::object it = nb::steal(PyObject_GetIter(events.ptr()));
    if (!it) throw nb::python_error();
    for (std::int64_t i = 0; nb::object e = nb::steal(PyIter_Next(it.ptr())); ++i) {
        const bool polled = (i & 4095) == 0;
        if (polled) host::poll();
        body(static_cast<Py_ssize_t>(i), e, polled);
    }
    if (PyErr_Occurred()) throw nb::python_error();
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
    return host::test(d, zero, Py_GT) ? d.release().ptr() : Py_NewRef(zero.ptr());
}

// Whether `a op b` on these operands runs nothing of a caller's.
bool plain_operands(nb::handle a, nb::handle b) {
    auto plain = [](PyObject* v) { return PyFloat_CheckExact(v) || PyLong_CheckExact(v); };
    return plain(a.ptr()) && plain(b.ptr());
}

// self.<attr>, computed by `compute` first while it is None.
template <class Compute>
nb::object cached(nb::handle self, nb::handle attr, Compute compute) {
    if (host::get(self, attr).is_none()) host::set(self, attr, compute());
    return host::get(self, attr);
}

// `for i in range(len(self._events) - 1)` with fields of self._events[j]
// read in the body: the list as Events reads it, each field as Field reads
// it, and all that is known of them forgotten wherever code of a caller's
// may have run.
class NeighbourWalk {
public:
    NeighbourWalk(nb::handle self, std::initializer_list<nb::handle> fields) : events_(self) {
        for (nb::handle f : fields) fields_.emplace_back(f);
    }

    // len(self._events)
    Py_ssize_t size() {
        const Py_ssize_t n = host::length(events_.get(ran_));
        if (ran_) ran();
        return n;
    }
    // The start of step `i`: polls every few thousand steps (handlers and
    // finalizers run there).
    void step(Py_ssize_t i) {
        if ((i & 4095) != 0) return;
        host::poll();
        ran();
    }
    // self._events[i].<fields[k]>
    nb::object read(Py_ssize_t i, std::size_t k) {
        nb::object e = events_.item(i, ran_);
        if (ran_) ran();
        nb::object v = fields_[k](e, ran_);
        if (ran_) ran();
        return v;
    }
    // Notes that code of a caller's may have run.
    void ran() {
        events_.ran();
        for (Field& f : fields_) f.forget();
        ran_ = false;
    }

private:
    Events events_;
    std::vector<Field> fields_;
    bool ran_ = false;
};

// [combine(self._events[i + 1].<later>, self._events[i].<earlier>) for i in
// range(len(self._events) - 1)], in the expression's order.
template <class Combine>
nb::object over_neighbours(nb::handle self, nb::handle later, nb::handle earlier, Combine combine) {
    NeighbourWalk walk(self, {later, earlier});
    const Py_ssize_t n = walk.size();
    nb::object out = new_list();
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        walk.step(i);
        nb::object a = walk.read(i + 1, 0);
        nb::object b = walk.read(i, 1);
        const bool plain = plain_operands(a, b);
        append(out, combine(a, b));
        if (!plain) walk.ran();
    }
    return out;
}

nb::object compute_flight_times(nb::handle self) {
    return over_neighbours(self, name<"press_time_ms">(), name<"release_time_ms">(), flight_time);
}

nb::object compute_down_down_intervals(nb::handle self) {
    return over_neighbours(self, name<"press_time_ms">(), name<"press_time_ms">(), difference);
}

// e.dwell_ms. A KeystrokeEvent's own property is release minus press, read
// here quietly where that runs nothing of a caller's.
class Dwell {
public:
    nb::object operator()(nb::handle e, bool& ran) {
        const TypingEvents& T = *typing_events;
        auto* type = Py_TYPE(e.ptr());
        if (type != type_) {
            type_ = type;
            own_ = type == reinterpret_cast<PyTypeObject*>(T.KeystrokeEvent.ptr()) && own_dwell(type);
        }
        std::array<nb::object, 2> times;  // release, press: the property's order
        if (own_ && times_.read(e, times)) {
            nb::object d = nb::steal(difference(times[0], times[1]));
            if (!d) throw nb::python_error();
            if (!plain_operands(times[0], times[1])) ran = true;
            return d;
        }
        ran = true;
        return host::get(e, name<"dwell_ms">());
    }
    void forget() {
        type_ = nullptr;
        times_.forget();
    }

private:
    PyTypeObject* type_ = nullptr;
    bool own_ = false;
    QuietFields<2> times_{{name<"release_time_ms">(), name<"press_time_ms">()}};
};

nb::object compute_dwell_times(nb::handle self) {
    nb::object events = host::get(self, name<"_events">());
    nb::object out = new_list();
    Dwell dwell;
    for_each_live(events, [&](Py_ssize_t, nb::handle e, bool ran) {
        if (ran) dwell.forget();
        ran = false;
        append(out, dwell(e, ran).release().ptr());
        if (ran) dwell.forget();
    });
    return out;
}

nb::object compute_digraphs(nb::handle self) {
    nb::object fts = host::call_method(self, name<"flight_times">());
    NeighbourWalk walk(self, {name<"key">()});
    const Py_ssize_t n = walk.size();
    nb::object out = new_list();
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        walk.step(i);
        nb::object a = walk.read(i, 0);
        nb::object b = walk.read(i + 1, 0);
        append(out, nb::make_tuple(a, b, host::item(fts, i)).release().ptr());
        // fts[i]: a caller's sequence of flight times may index with code of its own.
        if (!PyList_CheckExact(fts.ptr()) && !PyTuple_CheckExact(fts.ptr())) walk.ran();
    }
    return out;
}

// The word split over `for i, e in enumerate(events)`, live: the words as
// event indices, and each event met kept in `met` when asked for.
std::vector<std::vector<std::size_t>> split(nb::handle events, std::vector<nb::object>* met) {
    std::vector<det::KeyFacts> facts;
    Field key(name<"key">());
    for_each_live(events, [&](Py_ssize_t, nb::handle e, bool ran) {
        if (ran) key.forget();
        ran = false;
        nb::object k = key(e, ran);
        if (!PyUnicode_CheckExact(k.ptr())) ran = true;  // its truth, lower() and hash are its own
        facts.push_back(key_facts(k));
        if (met) met->push_back(nb::borrow(e));
        if (ran) key.forget();
    });
    return det::split_words(facts);
}

nb::object compute_words(nb::handle self) {
    nb::object events = host::get(self, name<"_events">());
    std::vector<nb::object> met;
    nb::object out = new_list();
    for (const auto& word : split(events, &met)) {
        nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(word.size())));
        if (!list) throw nb::python_error();
        for (std::size_t p = 0; p < word.size(); ++p)
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(p), nb::object(met[word[p]]).release().ptr());
        append(out, list.release().ptr());
    }
    return out;
}

nb::object compute_intraword_positions(nb::handle self) {
    nb::object fts = host::call_method(self, name<"flight_times">());
    nb::object events = host::get(self, name<"_events">());
    nb::object out = new_list();
    for (const auto& word : split(events, nullptr)) {
        const auto wlen = static_cast<Py_ssize_t>(word.size());
        if (word.size() < det::kIntrawordLeast) continue;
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
        const bool below = PyFloat_CheckExact(ft.ptr()) ? PyFloat_AS_DOUBLE(ft.ptr()) < det::kPasteGapMs
                                                        : host::test(ft, state->paste_gap, Py_LT);
        if (below) append(out, ft.release().ptr());
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

// An integer as range() takes it, past the int64 range a request no list
// could hold.
std::int64_t count_of(nb::handle obj) {
    int overflow = 0;
    if (const std::optional<std::int64_t> v = host::small_int(host::index(obj), &overflow)) return *v;
    if (overflow > 0) throw std::bad_alloc();
    return -1;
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
    // size = max(1, len(fts) // n_bins), with the host's errors, before
    // range(n_bins) asks for an integer.
    nb::object q = nb::steal(PyNumber_FloorDivide(nb::int_(host::length(fts)).ptr(), n_bins.ptr()));
    if (!q) throw nb::python_error();
    nb::object one = nb::int_(1);
    const nb::object size = host::test(q, one, Py_GT) ? q : one;
    const std::int64_t count = count_of(n_bins);
    if (count <= 0) return new_list();

    // An integer count over a list of floats: nothing of a caller's can run,
    // and the core bins the list as it stands.
    const bool plain = PyLong_CheckExact(n_bins.ptr());
    if (plain && PyList_CheckExact(fts.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(fts.ptr());
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* v = PyList_GET_ITEM(fts.ptr(), i);
            if (!PyFloat_CheckExact(v)) break;
            values.push_back(PyFloat_AS_DOUBLE(v));
        }
        if (static_cast<Py_ssize_t>(values.size()) == n) return float_list(det::time_bins(values, count));
    }
    // Otherwise the Python loop step by step, with the host's objects: a chunk's sum
    // may change the list, so its length is read where the expression reads it.
    auto index = [](nb::handle a, nb::handle b, binaryfunc op) {
        nb::object v = nb::steal(op(a.ptr(), b.ptr()));
        if (!v) throw nb::python_error();
        return v;
    };
    nb::object out = new_list();
    for (std::int64_t i = 0; i < count; ++i) {
        poll_at(i, host::poll);
        nb::object at = nb::int_(i);
        nb::object start = index(at, size, PyNumber_Multiply);
        // i < n_bins - 1
        const bool inner = plain ? i < count - 1 : host::test(at, index(n_bins, one, PyNumber_Subtract), Py_LT);
        nb::object end = inner ? index(start, size, PyNumber_Add) : nb::object(nb::int_(host::length(fts)));
        nb::object cut = nb::steal(PySlice_New(start.ptr(), end.ptr(), nullptr));
        if (!cut) throw nb::python_error();
        nb::object chunk = nb::steal(PyObject_GetItem(fts.ptr(), cut.ptr()));
        if (!chunk) throw nb::python_error();
        append(out, chunk_mean(chunk));
    }
    return out;
}

using num::Held;

// How an event class gives one of the fields the classifier reads.
enum class Source : std::uint8_t {
    stored,     // the instance dict, else a plain class attribute
    getter,     // a slot, or a namedtuple's field: the interpreter's own getter
    own_dwell,  // the library's own dwell_ms: release - press
    code,       // anything else, which runs code to read (only a dwell may)
};

// The fields an event is read for, in that order.
enum FieldIndex : std::size_t { kKey, kPress, kRelease, kDwell, kFieldCount };

// The fields of events of many classes, mostly of one, each read as it runs
// nothing of a caller's: how each class gives each field is learnt once per
// class met, and forgotten wherever code of a caller's may have run (it may
// have changed the class, or freed it).
class EventFields {
public:
    EventFields()
        : names_{name<"key">(), name<"press_time_ms">(), name<"release_time_ms">(), name<"dwell_ms">()} {}

    // The fields of `obj` (borrowed, or held in `got` where a getter made
    // them; none for a dwell the library computes or code would read) and
    // how each is given; false when a field other than the dwell would run
    // code, or is missing. Nothing may run while the borrowed ones are used.
    bool read(nb::handle obj, std::array<PyObject*, kFieldCount>& out, std::array<nb::object, kFieldCount>& got,
              std::array<Source, kFieldCount>& how) {
        PyTypeObject* type = Py_TYPE(obj.ptr());
        if (type != type_) learn(type);
        if (!generic_) return false;
        std::array<PyObject*, kFieldCount> stored{};
        // Where the dwell runs code, the key is read after it: only the times
        // are read now.
        const bool times_only = source_[kDwell] == Source::code;
        const bool found = times_only ? host::quiet_instance_values(obj, std::span(names_).subspan(kPress, 2),
                                                                    std::span(stored).subspan(kPress, 2))
                                      : host::quiet_instance_values(obj, names_, stored);
        if (!found) return false;
        how = source_;
        for (std::size_t k = times_only ? std::size_t{kPress} : std::size_t{0}; k < kFieldCount; ++k) {
            out[k] = nullptr;
            switch (source_[k]) {
                case Source::stored:
                    out[k] = stored[k] ? stored[k] : in_class_[k];
                    if (!out[k]) return false;
                    break;
                case Source::getter: {
                    got[k] = nb::steal(Py_TYPE(in_class_[k])->tp_descr_get(in_class_[k], obj.ptr(),
                                                                             reinterpret_cast<PyObject*>(type)));
                    if (!got[k]) {
                        PyErr_Clear();
                        return false;
                    }
                    out[k] = got[k].ptr();
                    break;
                }
                case Source::own_dwell:
                    break;
                case Source::code:
                    if (k != kDwell) return false;
                    break;
            }
        }
        return true;
    }
    void forget() { type_ = nullptr; }

private:
    void learn(PyTypeObject* type) {
        const TypingEvents& T = *typing_events;
        type_ = type;
        generic_ = host::quiet_generic_type(type);
        for (std::size_t k = 0; k < kFieldCount && generic_; ++k) {
            PyObject* found = _PyType_Lookup(type, names_[k].ptr());
            in_class_[k] = found;
            PyTypeObject* kind = found ? Py_TYPE(found) : nullptr;
            if (!found || (!kind->tp_descr_get && !kind->tp_descr_set)) source_[k] = Source::stored;
            else if (kind == &PyMemberDescr_Type || kind == reinterpret_cast<PyTypeObject*>(state->tuple_getter.ptr()))
                source_[k] = Source::getter;
            else if (k == kDwell && found == T.dwell_ms.ptr() && own_dwell_getter()) source_[k] = Source::own_dwell;
            else source_[k] = Source::code;
        }
    }

    std::array<nb::handle, kFieldCount> names_;
    PyTypeObject* type_ = nullptr;
    bool generic_ = false;
    std::array<Source, kFieldCount> source_{};
    std::array<PyObject*, kFieldCount> in_class_{};  // borrowed from the class, while nothing of a caller's runs
};

// What the times read so far hold: a numpy scalar, a float of a subclass,
// and the type of the numpy integers among them (null while none).
struct TimeRead {
    bool numpy = false, subclass = false;
    PyTypeObject* np_integer = nullptr;
};

// One time of an event: its value and how it is held; false for a value
// the core does not compute with as the host does.
bool take_time(PyObject* v, double& out, Held& held, TimeRead& seen) {
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        held = Held::real;
        return true;
    }
    const std::optional<PlainNumber> n = plain_number(v);
    if (!n) return false;
    out = n->value;
    switch (n->kind) {
        case Kind::real:
            held = Held::real;
            seen.subclass = seen.subclass || !n->exact;
            return true;
        case Kind::integer:
            held = Held::integer;
            // Every difference of two stays exact.
            return std::fabs(n->value) <= 0x1p52;
        case Kind::float64:
            held = Held::float64;
            seen.numpy = true;
            return true;
        case Kind::np_integer:
            // Numpy integers of two dtypes promote to a third, or to a float64.
            if (seen.np_integer && seen.np_integer != Py_TYPE(v)) return false;
            held = Held::np_integer;
            seen.numpy = true;
            seen.np_integer = Py_TYPE(v);
            return true;
    }
    return false;
}

// A dwell read from a field: any number numpy converts exactly (the
// analysis only converts it), kept as read for the analyzer's cache.
bool take_dwell(PyObject* v, double& out) {
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        return true;
    }
    const std::optional<PlainNumber> n = plain_number(v);
    if (!n) return false;
    out = n->value;
    return true;
}

// The snapshot's times, once read: where an int meets an int the host's
// exact integers agree with the core's doubles while the int flight times
// add up within 2**53; a numpy integer meeting an int or another of its
// dtype computes in the dtype, which wraps around (with a warning) past its
// range and refuses an int outside it, so every such operand, difference
// and sum must stay within the dtype's range as well; where a numpy scalar
// meets anything, numpy's scalar arithmetic (which warns on an overflow or
// an invalid result) agrees with the core's while every value is moderate,
// and a float subclass's own subtraction would not take numpy's type, so
// none may be met.
bool times_agree(EventSnapshot& s, const TimeRead& seen) {
    if (s.press_held.empty()) return true;
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    IntegerRange range{-exact, exact};
    if (seen.np_integer) {
        s.np_integer = nb::borrow(reinterpret_cast<PyObject*>(seen.np_integer));
        const std::optional<IntegerRange> r = numpy_integer_range(s.np_integer);
        range = {std::max(r->min, -exact), std::min(r->max, exact)};
    }
    // a - b of whole numbers where either is a numpy integer, computed in its
    // dtype: whether the operands and the difference stay within its range.
    const auto within = [&range](double a, double b) {
        const auto x = static_cast<std::int64_t>(a), y = static_cast<std::int64_t>(b), d = x - y;
        return (x >= range.min) & (x <= range.max) & (y >= range.min) & (y <= range.max) & (d >= range.min) &
               (d <= range.max);
    };
    std::int64_t total = 0;
    for (std::size_t i = 0; i + 1 < s.press.size(); ++i) {
        const Held later = s.press_held[i + 1], earlier = s.release_held[i];
        if (!num::whole_number(later) || !num::whole_number(earlier)) continue;
        const double a = s.press[i + 1], b = s.release[i];
        if (num::combined(later, earlier) == Held::np_integer && !within(a, b)) return false;
        const auto d = static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
        if (d > 0 && (total += d) > range.max) return false;
    }
    // The library's own dwell, release - press.
    if (seen.np_integer)
        for (std::size_t i = 0; i < s.dwell_held.size(); ++i)
            if (s.dwell_held[i] == Held::np_integer && !within(s.release[i], s.press[i])) return false;
    if (!seen.numpy) return true;
    if (seen.subclass) return false;
    for (const std::vector<double>* v : {&s.press, &s.release})
        for (double x : *v)
            if (!moderate(x)) return false;
    return true;
}

// Reads every event of the snapshot's items, each read running nothing of a
// caller's, and takes its key, which must be an exact str (unless the
// event's dwell runs code: its key is read after the dwells); hands `take`
// the index, the fields read and how each is given, and stops at its first
// false. Polls every few thousand events (handlers run there).
template <class Take>
bool read_each(EventSnapshot& s, Take take) {
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(s.items.ptr()));
    EventFields fields;
    std::array<PyObject*, kFieldCount> values;
    std::array<nb::object, kFieldCount> got;
    std::array<Source, kFieldCount> how;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 4095) == 0) {
            host::poll();
            fields.forget();
        }
        if (!fields.read(PyTuple_GET_ITEM(s.items.ptr(), static_cast<Py_ssize_t>(i)), values, got, how)) return false;
        if (how[kDwell] != Source::code) {
            if (!PyUnicode_CheckExact(values[kKey])) return false;
            s.facts[i] = str_facts(values[kKey]);
            s.keys[i] = nb::borrow(values[kKey]);
        }
        if (!take(i, values, how)) return false;
    }
    return true;
}

// The keys and their facts, read again: each class's way of giving the key
// learnt once, each key read from the instance dict (of str keys only) or
// the class.
bool read_keys(EventSnapshot& s) {
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(s.items.ptr()));
    const nb::handle key_name = name<"key">();
    PyTypeObject* type = nullptr;
    PyObject* in_class = nullptr;
    bool stored = false;
    Py_ssize_t hint = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 4095) == 0) {
            host::poll();
            type = nullptr;
        }
        PyObject* e = PyTuple_GET_ITEM(s.items.ptr(), static_cast<Py_ssize_t>(i));
        if (Py_TYPE(e) != type) {
            type = Py_TYPE(e);
            hint = -1;
            if (!host::quiet_generic_type(type)) return false;
            in_class = _PyType_Lookup(type, key_name.ptr());
            const PyTypeObject* kind = in_class ? Py_TYPE(in_class) : nullptr;
            stored = !in_class || (!kind->tp_descr_get && !kind->tp_descr_set);
            if (!stored && kind != &PyMemberDescr_Type && kind != reinterpret_cast<PyTypeObject*>(state->tuple_getter.ptr()))
                return false;
        }
        nb::object got;  // a getter's new reference
        PyObject* key = nullptr;
        if (stored) {
            if (!host::quiet_instance_value(e, key_name, key, hint)) return false;
            if (!key) key = in_class;
        } else {
            got = nb::steal(Py_TYPE(in_class)->tp_descr_get(in_class, e, reinterpret_cast<PyObject*>(type)));
            if (!got) PyErr_Clear();
            key = got.ptr();
        }
        if (!key || !PyUnicode_CheckExact(key)) return false;
        if (s.keys[i].ptr() == key) continue;  // the key read before, with its facts
        s.facts[i] = str_facts(key);
        s.keys[i] = nb::borrow(key);
    }
    return true;
}

bool read_all(EventSnapshot& s) {
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(s.items.ptr()));
    s.keys.resize(n);
    s.facts.resize(n);
    s.press.resize(n);
    s.release.resize(n);
    s.dwell.resize(n);
    // How the times are held, kept from the first that is not a float on.
    auto note = [n](std::vector<Held>& held, std::size_t i, Held h) {
        if (h == Held::real && held.empty()) return;
        if (held.empty()) held.assign(n, Held::real);
        held[i] = h;
    };
    auto both = [&](std::size_t i, Held press, Held release) {
        // A time held otherwise starts both lists, which then stand together.
        if (press != Held::real || release != Held::real || !s.press_held.empty()) {
            if (s.press_held.empty()) {
                s.press_held.assign(n, Held::real);
                s.release_held.assign(n, Held::real);
            }
            s.press_held[i] = press;
            s.release_held[i] = release;
        }
    };
    TimeRead seen;
    // Only reads that run nothing of a caller's, so that reading every event
    // at once shows nothing the analyses' own reads would not.
    const bool read = read_each(s, [&](std::size_t i, const std::array<PyObject*, kFieldCount>& values,
                                        const std::array<Source, kFieldCount>& how) {
        Held press, release;
        if (!take_time(values[kPress], s.press[i], press, seen) ||
            !take_time(values[kRelease], s.release[i], release, seen))
            return false;
        both(i, press, release);
        switch (how[kDwell]) {
            case Source::own_dwell:
                s.dwell[i] = s.release[i] - s.press[i];
                note(s.dwell_held, i, num::combined(release, press));
                break;
            case Source::code:
                s.dwell_pending = true;
                break;
            default:
                if (!take_dwell(values[kDwell], s.dwell[i])) return false;
                if (s.dwell_objects.empty()) s.dwell_objects.resize(n);
                s.dwell_objects[i] = nb::borrow(values[kDwell]);
                break;
        }
        return true;
    });
    if (!read) return false;
    // The keys are Python's to read after the dwells.
    s.keys_pending = s.dwell_pending;
    return times_agree(s, seen);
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
    const long long v = PyLong_AsLongLong(host::index(obj).ptr());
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

namespace {

// Whether a list or tuple holds anything but exact floats.
bool not_all_floats(nb::handle seq) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!PyFloat_CheckExact(items[i])) return true;
    return false;
}

}  // namespace

std::span<const double> ObjectSeries::flight_times() {
    if (flight_) return *flight_;
    nb::object list = host::call_method(analyzer_, name<"flight_times">());
    flight_ = float_values(list);
    if ((PyList_CheckExact(list.ptr()) || PyTuple_CheckExact(list.ptr())) && not_all_floats(list))
        flight_list_ = std::move(list);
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
            if (d.first && d.second) {
                d.flight = host::to_double(ft);
                d.held = held_of(ft);
                host_digraphs_ = host_digraphs_ || !PyFloat_CheckExact(ft.ptr());
                digraph_flights_.resize(digraphs_->size() + 1);
                digraph_flights_.back() = ft;
            }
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
        positions_->push_back({integer_of(position), integer_of(word_length), host::to_double(ft), held_of(ft)});
        host_positions_ = host_positions_ || !PyFloat_CheckExact(ft.ptr());
        position_flights_.push_back(std::move(ft));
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
    : snap_(std::move(events)),
      session_(snap_->press, snap_->release, snap_->dwell, snap_->facts, snap_->press_held, snap_->release_held) {}

std::span<const double> SnapshotSeries::dwell_times() {
    if (!snap_->dwell_pending) return snap_->dwell;
    // [e.dwell_ms for e in self._events], live, as Python reads it; the
    // analysis then takes the list as numpy converts it.
    snap_->dwell_pending = false;
    snap_->ran_code = true;
    nb::object dwells = state->dwell_list(snap_->events);
    snap_->dwell_list = dwells;
    // The keys, which Python reads next, are read while the events are at
    // hand: nothing of a caller's runs before the next analysis asks for
    // them unless the classification notes it (and then leaves the snapshot).
    if (snap_->keys_pending) snap_->keys_pending = !read_keys(*snap_);
    const auto n = static_cast<std::size_t>(PyList_GET_SIZE(dwells.ptr()));
    read_dwell_.resize(n);
    bool plain = true;
    for (std::size_t i = 0; i < n && plain; ++i) {
        // A number numpy converts exactly, and with nothing to run.
        PyObject* d = PyList_GET_ITEM(dwells.ptr(), static_cast<Py_ssize_t>(i));
        if (PyFloat_CheckExact(d)) {
            read_dwell_[i] = PyFloat_AS_DOUBLE(d);
        } else if (const std::optional<PlainNumber> v = plain_number(d)) {
            read_dwell_[i] = v->value;
        } else {
            plain = false;
        }
    }
    if (!plain) read_dwell_ = float_values(dwells);
    return read_dwell_;
}

bool SnapshotSeries::stands_after_the_dwells() {
    if (!snap_->ran_code) return true;
    // The events are read again, keys first, only while the list and the
    // analyzer class are what the snapshot was made from.
    nb::handle list = snap_->events;
    const Py_ssize_t n = PyTuple_GET_SIZE(snap_->items.ptr());
    if (PyList_CheckExact(list.ptr())) {
        if (PyList_GET_SIZE(list.ptr()) != n) return false;
        for (Py_ssize_t i = 0; i < n; ++i)
            if (PyList_GET_ITEM(list.ptr(), i) != PyTuple_GET_ITEM(snap_->items.ptr(), i)) return false;
    }
    if (!analyzer_is_own(state->cls) || snap_->keys_pending) return false;
    snap_->ran_code = false;
    return true;
}

std::vector<double> SnapshotSeries::time_bins(std::int64_t n_bins) {
    bins_ = session_.time_bins(n_bins);
    return bins_;
}

nb::object SnapshotSeries::bins_list() {
    const std::span<const num::Held> held = session_.bins_held();
    if (snap_->press_held.empty()) return float_list(bins_);
    nb::list list = host::new_list();
    for (std::size_t i = 0; i < bins_.size(); ++i) list.append(held_object(bins_[i], held[i]));
    return list;
}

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
    if (!host::quiet_generic_type(tp)) return false;
    for (std::size_t k = 0; k < kMethodCount; ++k)
        if (_PyType_Lookup(tp, intern(kMethodNames[k]).ptr()) != A.methods[k].ptr()) return false;
    for (const char* attr : kAttributeNames)
        if (_PyType_Lookup(tp, intern(attr).ptr())) return false;
    return true;
}

nb::object SnapshotSeries::as_analyzer(std::size_t stages) {
    const Analyzer& A = *state;
    // The SessionAnalyzer that the classification made before anything of a
    // caller's ran, as the class's own __init__ left it (the class may have
    // changed since): its attributes stored in its dict, in __init__'s order,
    // the caches the first `stages` analyses filled among them.
    auto* tp = reinterpret_cast<PyTypeObject*>(A.cls.ptr());
    nb::object analyzer = nb::steal(PyType_GenericAlloc(tp, 0));
    if (!analyzer) throw nb::python_error();
    nb::object dict = nb::steal(PyObject_GenericGetDict(analyzer.ptr(), nullptr));
    if (!dict) throw nb::python_error();
    auto store = [&](const char* attr, nb::handle value) {
        if (PyDict_SetItem(dict.ptr(), intern(attr).ptr(), value.ptr()) < 0) throw nb::python_error();
    };
    store(kAttributeNames[0], snap_->events);
    for (const char* attr : kAttributeNames)
        if (attr != kAttributeNames[0]) store(attr, Py_None);
    if (stages == 0) return analyzer;
    // max(0.0, press - release) is the float 0.0 wherever it clamps, the
    // difference as the host holds it elsewhere.
    const std::span<const double> flights = session_.flight_times();
    const std::span<const num::Held> held = session_.flight_held();
    std::vector<nb::object> flight(flights.size());
    for (std::size_t i = 0; i < flights.size(); ++i)
        flight[i] = flights[i] > 0.0 ? held_object(flights[i], held.empty() ? Held::real : held[i], snap_->np_integer)
                                     : A.zero;
    auto list_of = [](const std::vector<nb::object>& items) {
        nb::list list = host::new_list();
        for (const nb::object& item : items) list.append(item);
        return list;
    };
    store("_flight_times", list_of(flight));
    // The dwells as read (in the analysis, or from the events' fields), or
    // as the library's own property computes them.
    nb::list dwell = host::new_list();
    if (snap_->dwell_list) {
        for (nb::handle d : snap_->dwell_list) dwell.append(d);
    } else {
        for (std::size_t i = 0; i < snap_->dwell.size(); ++i)
            dwell.append(!snap_->dwell_objects.empty() && snap_->dwell_objects[i]
                             ? snap_->dwell_objects[i]
                             : held_object(snap_->dwell[i],
                                           snap_->dwell_held.empty() ? Held::real : snap_->dwell_held[i],
                                           snap_->np_integer));
    }
    store("_dwell_times", dwell);
    if (stages >= 2) {
        nb::list pairs = host::new_list();
        for (std::size_t i = 0; i + 1 < snap_->keys.size(); ++i)
            pairs.append(nb::make_tuple(snap_->keys[i], snap_->keys[i + 1], flight[i]));
        store("_digraphs", pairs);
    }
    if (stages >= 3) {
        nb::list positions = host::new_list();
        for (const auto& word : det::split_words(snap_->facts)) {
            if (word.size() < det::kIntrawordLeast) continue;
            for (std::size_t p = 0; p < word.size(); ++p)
                if (word[p] != 0) positions.append(nb::make_tuple(nb::int_(p), nb::int_(word.size()), flight[word[p] - 1]));
        }
        store("_intraword_positions", positions);
    }
    if (stages >= 5) {
        nb::list gaps = host::new_list();
        for (std::size_t i = 0; i < flights.size(); ++i)
            if (flights[i] < det::kPasteGapMs) gaps.append(flight[i]);
        store("_paste_gaps", gaps);
    }
    return analyzer;
}

void init::typing_detection_analyzer(nb::module_ m) {
    Analyzer& A = state.start(m);
    import_names(m, "typing", {"List", "Tuple"});
    m.attr("KeystrokeEvent") = import_from("velmora.typing.models.events", "KeystrokeEvent");

    nb::module_ builtins = nb::module_::import_("builtins");
    nb::object frozenset = builtins.attr("frozenset");
    A.sum = builtins.attr("sum");
    A.space_keys = frozenset(nb::make_tuple(" ", "space"));
    A.backspace_keys = frozenset(nb::make_tuple("\b", "backspace"));
    A.letters = frozenset(nb::str("abcdefghijklmnopqrstuvwxyz"));
    A.zero = nb::float_(0.0);
    A.paste_gap = nb::float_(det::kPasteGapMs);
    A.dwell_getter = typing_events->dwell_ms.attr("fget");
    // The comprehension that reads the dwells of a caller's events, run by
    // the interpreter, whose reads of a caller's property are then as fast as
    // in the caller's own Python. Compiled by the C API, as the functions'
    // headers are: nothing a caller put in the builtins or the audit hooks
    // runs here.
    {
        nb::dict ns = host::new_dict();
        nb::object code = nb::steal(Py_CompileString("def dwells(events):\n    return [e.dwell_ms for e in events]\n",
                                                     "<velmora>", Py_file_input));
        if (!code) throw nb::python_error();
        nb::object done = nb::steal(PyEval_EvalCode(code.ptr(), ns.ptr(), ns.ptr()));
        if (!done) throw nb::python_error();
        A.dwell_list = ns["dwells"];
    }
    nb::object pair = nb::module_::import_("collections").attr("namedtuple")("pair", "a");
    A.tuple_getter = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(pair.attr("__dict__")["a"].ptr())));

    auto series = [](const char* attr, nb::object (*compute)(nb::handle)) {
        return [attr, compute](nb::handle self) { return cached(self, intern(attr), [&] { return compute(self); }); };
    };
    nb::object cls =
        ClassBuilder(m, "SessionAnalyzer",
                     "The timing series of one keystroke list, in milliseconds, for the feature analyzers.\n"
                     "Every series but the time bins is computed on first use and kept: each call returns that\n"
                     "same list, which callers should not change.")
            .method("__init__",
                    [](nb::handle self, nb::handle events) {
                        host::set(self, name<"_events">(), events);
                        for (const char* attr : kAttributeNames)
                            if (attr != kAttributeNames[0]) host::set(self, intern(attr), nb::none());
                    },
                    "def __init__(self, events: List[KeystrokeEvent])", nullptr, "self"_a.none(), "events"_a.none())
            .method("flight_times", series("_flight_times", compute_flight_times), "def flight_times(self) -> List[float]",
                    "The gap from each key's release to the next key's press, clamped at 0.0 where keys overlap.",
                    "self"_a.none())
            .method("dwell_times", series("_dwell_times", compute_dwell_times), "def dwell_times(self) -> List[float]",
                    "How long each key was held (release minus press), in event order; not clamped.",
                    "self"_a.none())
            .method("down_down_intervals", series("_down_down_intervals", compute_down_down_intervals),
                    "def down_down_intervals(self) -> List[float]",
                    "The time from each press to the next press; not clamped.", "self"_a.none())
            .method("digraphs", series("_digraphs", compute_digraphs),
                    "def digraphs(self) -> List[Tuple[str, str, float]]",
                    "(key, next key, flight time) for each pair of consecutive events.", "self"_a.none())
            .method("words",
                    [](nb::handle self) {
                        return cached(self, name<"_words">(),
                                      [&] { return host::call_method(self, name<"_compute_words">()); });
                    },
                    "def words(self) -> List[List[KeystrokeEvent]]",
                    "The events of each word, in order. Spaces (\" \" or \"space\") end a word, a backspace\n"
                    "(U+0008 or \"backspace\") takes back the current word's last event, and no word is empty.",
                    "self"_a.none())
            .method("_compute_words", [](nb::handle self) { return compute_words(self); },
                    "def _compute_words(self) -> List[List[KeystrokeEvent]]", nullptr, "self"_a.none())
            .method("intraword_positions",
                    [](nb::handle self) {
                        return cached(self, name<"_intraword_positions">(), [&] {
                            return host::call_method(self, name<"_compute_intraword_positions">());
                        });
                    },
                    "def intraword_positions(self) -> List[Tuple[int, int, float]]",
                    "(position in word, word length, flight time ending at that press) for each event of a word\n"
                    "of 4 or more characters, except the list's first event.",
                    "self"_a.none())
            .method("_compute_intraword_positions", [](nb::handle self) { return compute_intraword_positions(self); },
                    "def _compute_intraword_positions(self) -> List[Tuple[int, int, float]]", nullptr,
                    "self"_a.none())
            .method("paste_gaps", series("_paste_gaps", compute_paste_gaps), "def paste_gaps(self) -> List[float]",
                    "The flight times below 5.0, in order.", "self"_a.none())
            .method("time_bins", [](nb::handle self, nb::handle n_bins) { return time_bins(self, n_bins); },
                    "def time_bins(self, n_bins: int = 10) -> List[float]",
                    "The mean flight time of each of n_bins runs of equally many flight times, the last run\n"
                    "taking the rest; 0.0 for an empty run, and [] without flight times. Computed afresh on\n"
                    "every call.",
                    "self"_a.none(),
                    "n_bins"_a.none() = 10)
            .build();
    A.cls = cls;
    nb::dict ns = nb::borrow<nb::dict>(cls.attr("__dict__").attr("copy")());
    for (std::size_t k = 0; k < kMethodCount; ++k) A.methods[k] = ns[kMethodNames[k]];
}

}  // namespace velmora::binding
