// velmora.typing.detection.features.fatigue_trend: FatigueTrendFeature.
//
// The weight table is read through the instance for each raised flag.
#include "binding/typing/detection/features/fatigue_trend.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "core/typing/detection/features/fatigue_trend.hpp"

namespace velmora::binding {

namespace det = typing::detection;

namespace {

ModuleState<FeatureModule> state("velmora.typing.detection.features.fatigue_trend");

}  // namespace

// The key count comes from the series' known key facts when it has them; otherwise it is the
// length of the events list. ObjectTable reads self._WEIGHTS afresh for each flag the core raises.
// score(r.score, false) keeps the core's score only while every weight read was a float; otherwise
// the weighted sum is clamped into [0.0, 1.0].
nb::object analyze_fatigue_trend(nb::handle self, Series& in, Run& run) {
    const auto* facts = in.known_keys();
    const std::size_t n_keys = facts ? facts->size() : static_cast<std::size_t>(host::length(in.events()));
    ObjectTable weights(self, name<"_WEIGHTS">(), run);
    const auto r = det::fatigue_trend(n_keys, in, weights);
    const det::FatigueTrend& d = r.details;
    // The warning is given before the result is built, so a caller's warning filters run first.
    if (d.poorly_conditioned) warn_poorly_conditioned(run);
    Details details;
    // Details fills keys in call order, so "confidence" leads only on a short list, "time_bins"
    // appears only with enough keys, and the slope appears only once a line was fitted.
    if (!d.enough_keys) details.set(name<"confidence">(), name<"low">());
    details.count(name<"n_keystrokes">(), d.n_keystrokes);
    if (d.enough_keys) details.set(name<"time_bins">(), in.bins_list());
    if (d.fitted) details.real(name<"slope_ms_per_bin">(), d.slope_ms_per_bin);
    return feature_result(state->module, weights.score(r.score, false), flag_list(r.flags), details.take(), run);
}

bool own_fatigue_trend(nb::handle feature) { return own_feature(feature, *state); }

// state.start(m) must come first: finish_feature_class then stores the class and its analyze in
// that state, and own_fatigue_trend compares against them.
void init::typing_detection_fatigue_trend(nb::module_ m) {
    FeatureModule& S = state.start(m);
    m.attr("np") = nb::module_::import_("numpy");
    import_analyzer_and_result(m);

    ClassBuilder members(m, "FatigueTrendFeature",
                         "Judges whether a long keystroke list slows down over time, as a tiring typist does.");
    members.attr("_WEIGHTS", flag_table(det::kFatigueTrendWeights));
    add_analyze(members, analyze_fatigue_trend,
                "Fit a straight line through the mean flight times of ten consecutive bins.\n"
                "Returns a new FeatureResult. Its flags mark a slope that is not clearly positive (over 200\n"
                "events), a flat one and a clearly negative one; the score is their weights summed. Under 100\n"
                "events the score is 0.0 with confidence \"low\".");
    finish_feature_class(S, members);
}

}  // namespace velmora::binding
