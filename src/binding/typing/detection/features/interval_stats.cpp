// velmora.typing.detection.features.interval_stats: FeatureResult and
// IntervalStatsFeature.
//
// The analysis calls _skewness and _kurtosis through the instance and the
// module's coefficient_of_variation at call time; each stays in C++ while it
// is the library's own.
#include "binding/typing/detection/features/interval_stats.hpp"

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/utils/distributions.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

struct IntervalStats : FeatureModule {
    nb::object record;  // FeatureResult
    RecordMaker make_record;
    nb::object skewness, kurtosis;              // the static methods' functions
    nb::object skewness_entry, kurtosis_entry;  // and the staticmethods in the class
    nb::object coefficient_of_variation;  // as imported
    nb::object rank_warning;
    nb::object sum, zero, one;
};
ModuleState<IntervalStats> state("velmora.typing.detection.features.interval_stats");

// The calls a caller may replace: the two moments through the instance, the
// coefficient of variation through the module. A replacement's result is
// reported as it comes back; where the analysis compares it, its float()
// value is compared, and only where the analysis would.
class Hooks final : public det::IntervalStatsHooks {
public:
    Hooks(nb::handle self, Run& run) : self_(self), run_(run) {}

    double skewness(std::span<const double> flight) override {
        nb::object fn = moment(name<"_skewness">(), state->skewness_entry);
        if (fn.is(state->skewness)) return det::skewness(flight);
        run_.caller_code = true;
        skew = fn(array(flight));
        return 0.0;  // reported, never compared
    }
    double kurtosis(std::span<const double> flight) override {
        nb::object fn = moment(name<"_kurtosis">(), state->kurtosis_entry);
        if (fn.is(state->kurtosis)) return det::kurtosis(flight);
        run_.caller_code = true;
        kurt = fn(array(flight));
        return flight.size() > 3 ? host::to_double(kurt) : 0.0;
    }
    double coefficient_of_variation(std::span<const double> flight) override {
        const IntervalStats& S = *state;
        nb::object fn = read_global(S.module, name<"coefficient_of_variation">(), run_);
        if (fn.is(S.coefficient_of_variation)) return binding::coefficient_of_variation(flight, run_.caller_code);
        run_.caller_code = true;
        cv = fn(float_list(flight));  // flight.tolist()
        return flight.size() > 1 ? host::to_double(cv) : 0.0;
    }

    // What the replacements returned (null where the library's own ran).
    nb::object skew, kurt, cv;

private:
    // self.<name>: through the class's own staticmethod (whose lookup and
    // __get__ run nothing of a caller's) where nothing shadows it.
    nb::object moment(nb::handle name, nb::handle own_entry) {
        if (host::quiet_own_method(self_, name, own_entry)) return host::get(self_, name);
        return read(self_, name, run_);
    }

    // Both moments are handed the one flight array.
    nb::handle array(std::span<const double> flight) {
        if (!array_) array_ = new_array(flight);
        return array_;
    }

    nb::handle self_;
    Run& run_;
    nb::object array_;
};

nb::object or_real(const nb::object& returned, double value) {
    return returned ? returned : nb::object(nb::float_(value));
}

// A moment of an array as the static methods take one: too short an array
// is answered before anything converts it.
double moment(nb::handle arr, std::size_t least, double (*of)(std::span<const double>)) {
    if (host::length(arr) < static_cast<Py_ssize_t>(least)) return 0.0;
    DoubleArray values(arr);
    return of(values.span());
}

}  // namespace

nb::handle flag_name(Flag flag) { return intern(flag.data()); }  // flags are NUL-terminated literals

nb::object flag_list(std::span<const Flag> flags) {
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(flags.size())));
    if (!list) throw nb::python_error();
    for (std::size_t i = 0; i < flags.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(flag_name(flags[i]).ptr()));
    return list;
}

nb::object feature_result(nb::handle module, nb::handle score, nb::handle flags, nb::handle details, Run& run) {
    const IntervalStats& S = *state;
    nb::object cls = read_global(module, name<"FeatureResult">(), run);
    if (!cls.is(S.record) || !S.make_record.stands()) {
        run.caller_code = true;
        return cls("score"_a = score, "flags"_a = flags, "details"_a = details);
    }
    return S.make_record({nb::borrow(score).release().ptr(), nb::borrow(flags).release().ptr(),
                          nb::borrow(details).release().ptr()});
}

bool own_feature(nb::handle feature, const FeatureModule& module) {
    return reinterpret_cast<PyObject*>(Py_TYPE(feature.ptr())) == module.cls.ptr() &&
           host::quiet_own_method(feature, name<"analyze">(), module.analyze);
}

ClassBuilder& add_analyze(ClassBuilder& members, Analysis analysis) {
    return members.method(
        "analyze",
        [analysis](nb::handle self, nb::handle analyzer) {
            ObjectSeries in(analyzer);
            Run run;
            return analysis(self, in, run);
        },
        "def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult", nullptr, "self"_a.none(), "analyzer"_a.none());
}

void finish_feature_class(FeatureModule& module, ClassBuilder& members) {
    module.cls = members.build();
    module.analyze = module.cls.attr("__dict__")["analyze"];
}

nb::dict flag_table(std::span<const det::FlagValue> rows) {
    nb::dict table;
    for (const det::FlagValue& row : rows) table[flag_name(row.flag)] = row.value;
    return table;
}

void import_analyzer_and_result(nb::module_ m) {
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    m.attr("FeatureResult") = import_from("velmora.typing.detection.features.interval_stats", "FeatureResult");
}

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

namespace {

// a > b (Py_GT) or a < b (Py_LT), as the host compares.
bool compare(nb::handle a, nb::handle b, int op) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw nb::python_error();
    return r == 1;
}

}  // namespace

nb::object ObjectTable::score(double core, bool largest) {
    if (plain_) return nb::float_(core);
    const IntervalStats& S = *state;
    const std::size_t read = values_.size();
    auto item = [&](std::size_t i) { return i < read ? values_[i] : value(pending_[i - read]); };
    const std::size_t n = read + pending_.size();
    if (largest) {
        // score = max(score, value) for each flag in turn
        nb::object score = S.zero;
        for (std::size_t i = 0; i < n; ++i) {
            nb::object v = item(i);
            if (compare(v, score, Py_GT)) score = v;
        }
        return score;
    }
    nb::object raw = lazy_sum(n, item);
    nb::object floor = compare(raw, S.zero, Py_GT) ? raw : S.zero;
    return compare(floor, S.one, Py_LT) ? floor : S.one;
}

namespace {

// The generator lazy_sum hands the host's sum: its items come from a C++
// function, and it is emptied when the sum returns (nothing else can hold
// it: it is made here, handed to the sum alone and not tracked by the
// collector).
struct LazyItems {
    PyObject_HEAD
    const std::function<nb::object(std::size_t)>* item;
    std::size_t next, n;
};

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

PyType_Spec lazy_spec = {"velmora.lazy_items", sizeof(LazyItems), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, lazy_slots};

}  // namespace

nb::object lazy_sum(std::size_t n, const std::function<nb::object(std::size_t)>& item) {
    static PyTypeObject* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&lazy_spec));
    if (!type) throw nb::python_error();
    auto* it = PyObject_New(LazyItems, type);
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

bool count_below(std::int64_t n, nb::handle bound, Run& run) {
    if (PyLong_CheckExact(bound.ptr())) {
        int overflow = 0;
        const long long b = PyLong_AsLongLongAndOverflow(bound.ptr(), &overflow);
        return overflow ? overflow > 0 : n < b;
    }
    if (PyFloat_CheckExact(bound.ptr())) return static_cast<double>(n) < PyFloat_AS_DOUBLE(bound.ptr());
    run.caller_code = true;
    return compare(nb::int_(n), bound, Py_LT);
}

void warn_poorly_conditioned(Run& run) {
    run.caller_code = true;  // warning filters and hooks are the caller's
    if (PyErr_WarnEx(state->rank_warning.ptr(), "Polyfit may be poorly conditioned", 1) < 0) throw nb::python_error();
}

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

Details& Details::count(nb::handle key, std::int64_t value) {
    nb::object v = nb::steal(PyLong_FromLongLong(value));
    if (!v) throw nb::python_error();
    return set(key, v);
}

nb::object analyze_interval_stats(nb::handle self, Series& in, Run& run) {
    Hooks hooks(self, run);
    ObjectTable weights(self, name<"_WEIGHTS">(), run);
    const auto r = det::interval_stats(in, hooks, weights);
    const det::IntervalStats& d = r.details;
    Details details;
    details.real(name<"flight_mean_ms">(), d.flight_mean_ms)
        .real(name<"flight_sd_ms">(), d.flight_sd_ms)
        .set(name<"flight_skewness">(), or_real(hooks.skew, d.flight_skewness))
        .set(name<"flight_kurtosis">(), or_real(hooks.kurt, d.flight_kurtosis))
        .set(name<"flight_cv">(), or_real(hooks.cv, d.flight_cv))
        .real(name<"dwell_mean_ms">(), d.dwell_mean_ms)
        .real(name<"dwell_sd_ms">(), d.dwell_sd_ms);
    return feature_result(state->module, weights.score(r.score, false), flag_list(r.flags), details.take(), run);
}

bool own_interval_stats(nb::handle feature) {
    const IntervalStats& S = *state;
    return own_feature(feature, S) && host::quiet_own_method(feature, name<"_skewness">(), S.skewness_entry) &&
           host::quiet_own_method(feature, name<"_kurtosis">(), S.kurtosis_entry);
}

void init::typing_detection_interval_stats(nb::module_ m) {
    IntervalStats& S = state.start(m);
    nb::module_ dataclasses = nb::module_::import_("dataclasses");
    m.attr("dataclass") = dataclasses.attr("dataclass");
    m.attr("field") = dataclasses.attr("field");
    nb::module_ typing_names = nb::module_::import_("typing");
    m.attr("Dict") = typing_names.attr("Dict");
    m.attr("List") = typing_names.attr("List");
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    S.coefficient_of_variation = import_from("velmora.typing.utils.distributions", "coefficient_of_variation");
    m.attr("coefficient_of_variation") = S.coefficient_of_variation;
    S.rank_warning = nb::module_::import_("numpy.exceptions").attr("RankWarning");
    nb::module_ builtins = nb::module_::import_("builtins");
    S.sum = builtins.attr("sum");
    S.zero = nb::float_(0.0);
    S.one = nb::float_(1.0);

    S.record = make_record(m, "FeatureResult", nullptr,
                           {Field::of("score", "float"), Field::with_factory("flags", "List[str]", builtins.attr("list")),
                            Field::with_factory("details", "Dict", builtins.attr("dict"))});
    S.make_record = RecordMaker(S.record);

    ClassBuilder members(m, "IntervalStatsFeature", nullptr);
    members.attr("_WEIGHTS", flag_table(det::kIntervalStatsWeights));
    add_analyze(members, analyze_interval_stats)
        .static_method("_skewness", [](nb::handle arr) { return moment(arr, 3, det::skewness); },
                       "def _skewness(arr: np.ndarray) -> float", nullptr, "arr"_a.none())
        .static_method("_kurtosis", [](nb::handle arr) { return moment(arr, 4, det::kurtosis); },
                       "def _kurtosis(arr: np.ndarray) -> float", nullptr, "arr"_a.none());
    finish_feature_class(S, members);
    S.skewness = S.cls.attr("_skewness");
    S.kurtosis = S.cls.attr("_kurtosis");
    S.skewness_entry = S.cls.attr("__dict__")["_skewness"];
    S.kurtosis_entry = S.cls.attr("__dict__")["_kurtosis"];
}

}  // namespace velmora::binding
