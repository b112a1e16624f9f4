// velmora.typing.detection.features: the six feature analyzers and their
// result record.
#include "binding/registry.hpp"

namespace velmora::binding {

// The package binds no classes of its own. Each exported name is fetched from its submodule with
// import_from and set as an attribute here.
void init::typing_detection_features(nb::module_ m) {
    m.attr("__doc__") = nb::str(
        "The keystroke feature analyzers: each scores one aspect of a keystroke list and returns a FeatureResult.");
    // FeatureResult comes from interval_stats, whose init builds it through init_feature_common.
    for (const char* name : {"FeatureResult", "IntervalStatsFeature"})
        m.attr(name) = import_from("velmora.typing.detection.features.interval_stats", name);
    m.attr("AlternationBiasFeature") =
        import_from("velmora.typing.detection.features.alternation_bias", "AlternationBiasFeature");
    m.attr("IntraWordCurveFeature") =
        import_from("velmora.typing.detection.features.intraword_curve", "IntraWordCurveFeature");
    m.attr("ErrorProfileFeature") = import_from("velmora.typing.detection.features.error_profile", "ErrorProfileFeature");
    m.attr("PasteDetector") = import_from("velmora.typing.detection.features.paste_detector", "PasteDetector");
    m.attr("FatigueTrendFeature") = import_from("velmora.typing.detection.features.fatigue_trend", "FatigueTrendFeature");
    // The list given to set_all is the same seven names bound above.
    set_all(m, {"FeatureResult", "IntervalStatsFeature", "AlternationBiasFeature", "IntraWordCurveFeature",
                "ErrorProfileFeature", "PasteDetector", "FatigueTrendFeature"});
}

}  // namespace velmora::binding
