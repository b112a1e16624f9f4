// velmora.typing.detection.features.paste_detector: PasteDetector.
//
// The score table is read through the instance for each raised flag.
#include "binding/typing/detection/features/paste_detector.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/interval_stats.hpp"
#include "core/typing/detection/features/paste_detector.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

struct PasteDetector : ModuleBase {
    nb::object cls, analyze;
};
ModuleState<PasteDetector> state("velmora.typing.detection.features.paste_detector");

}  // namespace

nb::object analyze_paste_detector(nb::handle self, Series& in, Run& run) {
    ObjectTable scores(self, name<"_SCORES">(), run);
    const auto r = det::paste_detector(in, scores);
    const det::PasteRuns& d = r.details;
    Details details;
    if (d.measured) {
        details.count(name<"paste_gap_count">(), d.paste_gap_count)
            .count(name<"max_consecutive_sub5ms">(), d.max_consecutive_sub5ms)
            .count(name<"max_consecutive_sub20ms">(), d.max_consecutive_sub20ms)
            .count(name<"max_consecutive_sub10ms">(), d.max_consecutive_sub10ms);
    }
    return feature_result(state->module, scores.score(r.score, true), flag_list(r.flags), details.take());
}

bool own_paste_detector(nb::handle feature) { return own_feature(feature, state->cls, state->analyze); }

void init::typing_detection_paste_detector(nb::module_ m) {
    PasteDetector& S = state.start(m);
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    m.attr("FeatureResult") = import_from("velmora.typing.detection.features.interval_stats", "FeatureResult");

    nb::dict scores;
    for (const det::FlagValue& row : det::kPasteScores) scores[flag_name(row.flag)] = row.value;
    nb::object cls = ClassBuilder(m, "PasteDetector", nullptr)
                         .attr("_SCORES", scores)
                         .method("analyze",
                                 [](nb::handle self, nb::handle analyzer) {
                                     ObjectSeries in(analyzer);
                                     Run run;
                                     return analyze_paste_detector(self, in, run);
                                 },
                                 "def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult", nullptr,
                                 "self"_a.none(), "analyzer"_a.none())
                         .build();
    S.cls = cls;
    S.analyze = cls.attr("__dict__")["analyze"];
}

}  // namespace velmora::binding
