// velmora.typing.detection.features.fatigue_trend: FatigueTrendFeature.
//
// The weight table is read through the instance for each raised flag.
#include "binding/typing/detection/features/fatigue_trend.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/interval_stats.hpp"
#include "core/typing/detection/features/fatigue_trend.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

struct FatigueTrend : ModuleBase {
    nb::object cls, analyze;
    nb::object low;
};
ModuleState<FatigueTrend> state("velmora.typing.detection.features.fatigue_trend");

}  // namespace

nb::object analyze_fatigue_trend(nb::handle self, Series& in, Run& run) {
    const auto* facts = in.known_keys();
    const std::size_t n_keys = facts ? facts->size() : static_cast<std::size_t>(host::length(in.events()));
    ObjectTable weights(self, name<"_WEIGHTS">(), run);
    const auto r = det::fatigue_trend(n_keys, in, weights);
    const det::FatigueTrend& d = r.details;
    if (d.fitted && d.rank < 2) warn_poorly_conditioned(run);
    Details details;
    if (!d.enough_keys) details.set(name<"confidence">(), state->low);
    details.count(name<"n_keystrokes">(), d.n_keystrokes);
    if (d.enough_keys) details.set(name<"time_bins">(), in.bins_list());
    if (d.fitted) details.real(name<"slope_ms_per_bin">(), d.slope_ms_per_bin);
    return feature_result(state->module, weights.score(r.score, false), flag_list(r.flags), details.take());
}

bool own_fatigue_trend(nb::handle feature) { return own_feature(feature, state->cls, state->analyze); }

void init::typing_detection_fatigue_trend(nb::module_ m) {
    FatigueTrend& S = state.start(m);
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    m.attr("FeatureResult") = import_from("velmora.typing.detection.features.interval_stats", "FeatureResult");
    S.low = nb::str("low");

    nb::dict weights;
    for (const det::FlagValue& row : det::kFatigueTrendWeights) weights[flag_name(row.flag)] = row.value;
    nb::object cls = ClassBuilder(m, "FatigueTrendFeature", nullptr)
                         .attr("_WEIGHTS", weights)
                         .method("analyze",
                                 [](nb::handle self, nb::handle analyzer) {
                                     ObjectSeries in(analyzer);
                                     Run run;
                                     return analyze_fatigue_trend(self, in, run);
                                 },
                                 "def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult", nullptr,
                                 "self"_a.none(), "analyzer"_a.none())
                         .build();
    S.cls = cls;
    S.analyze = cls.attr("__dict__")["analyze"];
}

}  // namespace velmora::binding
