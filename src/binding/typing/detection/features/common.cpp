// What the feature analyzers share. FeatureResult is the interval_stats
// module's record, as the feature modules import it from there: that
// module's init makes it, with the objects kept here.
#include "binding/typing/detection/features/common.hpp"

#include "binding/host.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

// Shared state of the interval_stats module, reached through `state` by every feature analyzer
// once init_feature_common has filled it; the host callables and constants are made once here and
// reused on each call.
struct FeatureCommon : ModuleBase {
    nb::object record;  // FeatureResult
    RecordMaker result;
    nb::object rank_warning;
    // zero and one are float objects: zero is what a missing flag reads as, and both bound
    // unit_clamp.
    nb::object sum, zero, one;
    nb::object np_std, np_polyfit;
};
ModuleState<FeatureCommon> state("velmora.typing.detection.features.interval_stats");

PyTypeObject* lazy_items_type();

}  // namespace

// Must run before anything dereferences `state`; any failed import of numpy, numpy.exceptions or
// builtins raises here and leaves the module uninitialised.
void init_feature_common(nb::module_ m) {
    FeatureCommon& F = state.start(m);
    F.rank_warning = nb::module_::import_("numpy.exceptions").attr("RankWarning");
    nb::module_ numpy = nb::module_::import_("numpy");
    F.np_std = numpy.attr("std");
    F.np_polyfit = numpy.attr("polyfit");
    nb::module_ builtins = nb::module_::import_("builtins");
    F.sum = builtins.attr("sum");
    F.zero = nb::float_(0.0);
    F.one = nb::float_(1.0);
    // flags and details take factories, so each record left without them gets its own new list and
    // dict rather than a shared one.
    F.record = make_record(m, "FeatureResult",
                           "What a feature analyzer returns: score in [0, 1], the flags it raised in the order it\n"
                           "tested them, and its named measurements, times in milliseconds.",
                           {Field::of("score", "float"), Field::with_factory("flags", "List[str]", builtins.attr("list")),
                            Field::with_factory("details", "Dict", builtins.attr("dict"))});
    F.result = RecordMaker(F.record);
    // Made now, with the module: where memory runs out, making a type can
    // crash the interpreter itself.
    lazy_items_type();
}

nb::handle flag_name(Flag flag) { return intern(flag.data()); }  // flags are NUL-terminated literals

// Builds the list in the flags' own order, one interned name per flag; PyList_SET_ITEM steals a
// reference, hence the Py_NewRef. An empty span gives an empty list.
nb::object flag_list(std::span<const Flag> flags) {
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(flags.size())));
    if (!list) throw nb::python_error();
    for (std::size_t i = 0; i < flags.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(flag_name(flags[i]).ptr()));
    return list;
}

// FeatureResult is read from the module's globals on each call, so a rebinding there is honoured;
// when the maker does not build that class, the run is marked as having run caller code.
nb::object feature_result(nb::handle module, nb::handle score, nb::handle flags, nb::handle details, Run& run) {
    const FeatureCommon& F = *state;
    nb::object cls = read_global(module, name<"FeatureResult">(), run);
    if (!F.result.builds(cls)) run.caller_code = true;
    return F.result.call(cls, {score, flags, details});
}

// True only for an instance of exactly the module's class, not a subclass, whose analyze is found
// quietly to be the module's own function.
bool own_feature(nb::handle feature, const FeatureModule& module) {
    return reinterpret_cast<PyObject*>(Py_TYPE(feature.ptr())) == module.cls.ptr() &&
           host::quiet_own_method(feature, name<"analyze">(), module.analyze);
}

// Each analyze call gets a fresh ObjectSeries over the analyzer and a fresh Run, so no run state
// carries from one call to the next.
ClassBuilder& add_analyze(ClassBuilder& members, Analysis analysis, const char* doc) {
    return members.method(
        "analyze",
        [analysis](nb::handle self, nb::handle analyzer) {
            ObjectSeries in(analyzer);
            Run run;
            return analysis(self, in, run);
        },
        "def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult", doc, "self"_a.none(), "analyzer"_a.none());
}

// Must come after add_analyze: it looks analyze up in the built class's __dict__, where a missing
// entry raises.
void finish_feature_class(FeatureModule& module, ClassBuilder& members) {
    module.cls = members.build();
    module.analyze = module.cls.attr("__dict__")["analyze"];
}

// A flag listed twice keeps the value of its later row.
nb::dict flag_table(std::span<const det::FlagValue> rows) {
    nb::dict table = host::new_dict();
    for (const det::FlagValue& row : rows) table[flag_name(row.flag)] = row.value;
    return table;
}

void import_analyzer_and_result(nb::module_ m) {
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    m.attr("FeatureResult") = import_from("velmora.typing.detection.features.interval_stats", "FeatureResult");
}

// The table attribute is reread on each call. A non-dict table is asked through its own get with
// 0.0 as default; in an exact dict a missing flag also reads as 0.0.
nb::object ObjectTable::value(Flag flag) {
    nb::object table = read(owner_, table_, run_);
    if (!PyDict_CheckExact(table.ptr())) {
        run_.caller_code = true;
        return host::get(table, name<"get">())(flag_name(flag), state->zero);
    }
    // A key of a caller's type may compare with its own __eq__.
    if (!host::str_keys_only(table.ptr())) run_.caller_code = true;
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(table.ptr(), flag_name(flag).ptr(), &found) < 0) throw nb::python_error();
    return found ? nb::steal(found) : nb::object(state->zero);
}

// Once deferring, flags are only queued and 0.0 returned; score reads them later, in order.
// Example: values 1, then a Decimal, then 0.5: 1 clears plain_, the Decimal also starts deferring,
// and 0.5's flag is queued unread.
double ObjectTable::get(Flag flag) {
    if (deferring_) {
        pending_.push_back(flag);
        return 0.0;
    }
    nb::object v = value(flag);
    const bool real = PyFloat_CheckExact(v.ptr());
    if (!real) {
        plain_ = false;
        // A value with arithmetic of its own runs code of a caller's where it
        // is added or compared, before the next flag's value is read.
        if (!PyLong_CheckExact(v.ptr())) run_.caller_code = deferring_ = true;
    }
    values_.push_back(v);
    return real ? PyFloat_AS_DOUBLE(v.ptr()) : 0.0;
}

nb::object ObjectTable::score(double core, bool largest) {
    if (plain_) return nb::float_(core);
    const std::size_t read = values_.size();
    auto item = [&](std::size_t i) { return i < read ? values_[i] : value(pending_[i - read]); };
    const std::size_t n = read + pending_.size();
    if (largest) {
        // score = max(score, value) for each flag in turn
        nb::object score = state->zero;
        for (std::size_t i = 0; i < n; ++i) score = max_of(score, item(i));
        return score;
    }
    return unit_clamp(Number::of(lazy_sum(n, item))).object();
}

// x is compared with 0.0 first and then with 1.0, through the host's arithmetic when x is an
// object.
Number unit_clamp(const Number& x) {
    const FeatureCommon& F = *state;
    return min_of(Number::of(F.one), max_of(Number::of(F.zero), x));
}

namespace {

// The generator lazy_sum hands the host's sum: its items come from a C++
// function, and it is emptied when the sum returns (nothing else can hold
// it: it is made here, handed to the sum alone and not tracked by the
// collector).
struct LazyItems {
    // item points at lazy_sum's function and is valid only while that sum runs; next is the index
    // to produce, n the count.
    PyObject_HEAD
    const std::function<nb::object(std::size_t)>* item;
    std::size_t next, n;
};

// Returning null with no error set ends the iteration, both after n items and once item is
// cleared; C++ exceptions become Python errors here so they do not cross the C boundary.
PyObject* lazy_next(PyObject* self) {
    auto* it = reinterpret_cast<LazyItems*>(self);
    if (!it->item || it->next >= it->n) return nullptr;
    try {
        return (*it->item)(it->next++).release().ptr();
    } catch (nb::python_error& e) {
        e.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

// Each heap-type instance holds a reference to its type, released after the memory.
void lazy_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_Free(self);
    Py_DECREF(tp);
}

PyType_Slot lazy_slots[] = {
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(lazy_next)},
    {Py_tp_dealloc, reinterpret_cast<void*>(lazy_dealloc)},
    {0, nullptr},
};

// Python code cannot instantiate it; only lazy_sum makes one.
PyType_Spec lazy_spec = {"velmora.lazy_items", sizeof(LazyItems), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, lazy_slots};

// The type is cached in a function static; while creation keeps failing the static stays null, so
// each call tries again.
PyTypeObject* lazy_items_type() {
    static PyTypeObject* type = nullptr;
    if (!type) type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&lazy_spec));
    // It may fail for want of memory without saying so.
    if (!type && !PyErr_Occurred()) PyErr_NoMemory();
    if (!type) throw nb::python_error();
    return type;
}

}  // namespace

// builtins.sum pulls item(0) to item(n-1) one at a time, so deferred flag values are read only as
// they are added. Clearing item afterwards makes any later next end iteration instead of calling a
// dead function; n of 0 gives the host's empty sum, int 0.
nb::object lazy_sum(std::size_t n, const std::function<nb::object(std::size_t)>& item) {
    auto* it = PyObject_New(LazyItems, lazy_items_type());
    if (!it) throw nb::python_error();
    it->item = &item;
    it->next = 0;
    it->n = n;
    nb::object items = nb::steal(reinterpret_cast<PyObject*>(it));
    nb::object total = nb::steal(PyObject_CallOneArg(state->sum.ptr(), items.ptr()));
    it->item = nullptr;
    if (!total) throw nb::python_error();
    return total;
}

// True only for an exact set or frozenset whose every element is an exact str; an empty set gives
// true.
bool str_set(nb::handle keys) {
    if (!PyAnySet_CheckExact(keys.ptr())) return false;
    nb::object it = nb::steal(PyObject_GetIter(keys.ptr()));
    if (!it) throw nb::python_error();
    while (PyObject* key = PyIter_Next(it.ptr())) {
        const bool str = PyUnicode_CheckExact(key);
        Py_DECREF(key);
        if (!str) return false;
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return true;
}

// n < bound. Example: MIN_SAMPLE 10, n 7 gives true. An int beyond 64 bits gives true when
// positive, false when negative; an exact float compares as a double; anything else is compared by
// the host.
bool count_below(std::int64_t n, nb::handle bound, Run& run) {
    int overflow = 0;
    if (const std::optional<std::int64_t> b = host::small_int(bound, &overflow)) return n < *b;
    if (overflow) return overflow > 0;
    if (PyFloat_CheckExact(bound.ptr())) return static_cast<double>(n) < PyFloat_AS_DOUBLE(bound.ptr());
    run.caller_code = true;
    return host::test(host::int_object(n), bound, Py_LT);
}

// Stack level 1; a filter that turns warnings into errors makes this raise.
void warn_poorly_conditioned(Run& run) {
    run.caller_code = true;  // warning filters and hooks are the caller's
    if (PyErr_WarnEx(state->rank_warning.ptr(), "Polyfit may be poorly conditioned", 1) < 0) throw nb::python_error();
}

// sum(values) / len(values) in the host's arithmetic, so ints give a float by true division; an
// empty span divides 0 by 0 and raises ZeroDivisionError.
nb::object host_mean(std::span<const nb::handle> values, Run& run) {
    run.caller_code = true;
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) throw nb::python_error();
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(values[i].ptr()));
    nb::object total = nb::steal(PyObject_CallOneArg(state->sum.ptr(), list.ptr()));
    if (!total) throw nb::python_error();
    nb::object count = nb::steal(PyLong_FromSize_t(values.size()));
    if (!count) throw nb::python_error();
    nb::object mean = nb::steal(PyNumber_TrueDivide(total.ptr(), count.ptr()));
    if (!mean) throw nb::python_error();
    return mean;
}

nb::object numpy_std(nb::handle values, int ddof, Run& run) {
    run.caller_code = true;
    return state->np_std(values, "ddof"_a = ddof);
}

nb::object numpy_polyfit(nb::handle x, nb::handle y, int degree, Run& run) {
    run.caller_code = true;
    return state->np_polyfit(x, y, degree);
}

// Setters return *this so entries chain; insertion order is the order of the calls.
Details::Details() : dict_(nb::steal(PyDict_New())) {
    if (!dict_) throw nb::python_error();
}

Details& Details::set(nb::handle key, nb::handle value) {
    if (PyDict_SetItem(dict_.ptr(), key.ptr(), value.ptr()) < 0) throw nb::python_error();
    return *this;
}

Details& Details::real(nb::handle key, double value) {
    nb::object v = nb::steal(PyFloat_FromDouble(value));
    if (!v) throw nb::python_error();
    return set(key, v);
}

Details& Details::number(nb::handle key, double value, num::Held held) { return set(key, held_object(value, held)); }

// The count is stored as a Python int, never a float.
Details& Details::count(nb::handle key, std::int64_t value) {
    nb::object v = nb::steal(PyLong_FromLongLong(value));
    if (!v) throw nb::python_error();
    return set(key, v);
}

}  // namespace velmora::binding
