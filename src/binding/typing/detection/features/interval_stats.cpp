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
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "binding/typing/utils/distributions.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

struct IntervalStats : FeatureModule {
    nb::object skewness, kurtosis;              // the static methods' functions
    nb::object skewness_entry, kurtosis_entry;  // and the staticmethods in the class
    nb::object coefficient_of_variation;        // as imported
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
        return det::compares_kurtosis(flight.size()) ? host::to_double(kurt) : 0.0;
    }
    double coefficient_of_variation(std::span<const double> flight) override {
        const IntervalStats& S = *state;
        nb::object fn = read_global(S.module, name<"coefficient_of_variation">(), run_);
        if (fn.is(S.coefficient_of_variation)) return binding::coefficient_of_variation(flight, run_.caller_code);
        run_.caller_code = true;
        cv = fn(float_list(flight));  // flight.tolist()
        return det::compares_cv(flight.size()) ? host::to_double(cv) : 0.0;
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
    import_names(m, "dataclasses", {"dataclass", "field"});
    import_names(m, "typing", {"Dict", "List"});
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    S.coefficient_of_variation = import_from("velmora.typing.utils.distributions", "coefficient_of_variation");
    m.attr("coefficient_of_variation") = S.coefficient_of_variation;
    init_feature_common(m);

    ClassBuilder members(m, "IntervalStatsFeature",
                         "Judges how regular and how fast the flight and dwell times of a keystroke list are.");
    members.attr("_WEIGHTS", flag_table(det::kIntervalStatsWeights));
    add_analyze(members, analyze_interval_stats,
                "Score the regularity and speed of the flight and dwell times.\n"
                "Returns a new FeatureResult. Its flags mark a low spread of flight or dwell times, a low\n"
                "coefficient of variation, a flight time under 20 ms and a sharply peaked rhythm; the score\n"
                "is their weights summed, at most 1.0.")
        .static_method("_skewness", [](nb::handle arr) { return moment(arr, det::kSkewnessLeast, det::skewness); },
                       "def _skewness(arr: np.ndarray) -> float", nullptr, "arr"_a.none())
        .static_method("_kurtosis", [](nb::handle arr) { return moment(arr, det::kKurtosisLeast, det::kurtosis); },
                       "def _kurtosis(arr: np.ndarray) -> float", nullptr, "arr"_a.none());
    finish_feature_class(S, members);
    S.skewness = S.cls.attr("_skewness");
    S.kurtosis = S.cls.attr("_kurtosis");
    S.skewness_entry = S.cls.attr("__dict__")["_skewness"];
    S.kurtosis_entry = S.cls.attr("__dict__")["_kurtosis"];
}

}  // namespace velmora::binding
