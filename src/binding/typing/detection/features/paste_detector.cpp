// velmora.typing.detection.features.paste_detector: PasteDetector.
//
// The score table is read through the instance for each raised flag.
#include "binding/typing/detection/features/paste_detector.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "core/typing/detection/features/paste_detector.hpp"

namespace velmora::binding {

namespace det = typing::detection;

namespace {

// start() in the init function fills this state. analyze_paste_detector and own_paste_detector
// both dereference it, so they need the module initialized first.
ModuleState<FeatureModule> state("velmora.typing.detection.features.paste_detector");

}  // namespace

nb::object analyze_paste_detector(nb::handle self, Series& in, Run& run) {
    // _SCORES is looked up through self on each call, so a table set on the instance or a subclass
    // is the one det::paste_detector scores with.
    ObjectTable scores(self, name<"_SCORES">(), run);
    const auto r = det::paste_detector(in, scores);
    const det::PasteRuns& d = r.details;
    Details details;
    // The four run counts go into details only when the core marks the series as measured;
    // otherwise details stay empty.
    if (d.measured) {
        details.count(name<"paste_gap_count">(), d.paste_gap_count)
            .count(name<"max_consecutive_sub5ms">(), d.max_consecutive_sub5ms)
            .count(name<"max_consecutive_sub20ms">(), d.max_consecutive_sub20ms)
            .count(name<"max_consecutive_sub10ms">(), d.max_consecutive_sub10ms);
    }
    // The result combines the module's state, the core score passed back through the score table,
    // the raised flags as a list and the details taken out of the builder.
    return feature_result(state->module, scores.score(r.score, true), flag_list(r.flags), details.take(), run);
}

bool own_paste_detector(nb::handle feature) { return own_feature(feature, *state); }

void init::typing_detection_paste_detector(nb::module_ m) {
    FeatureModule& S = state.start(m);
    import_analyzer_and_result(m);

    ClassBuilder members(m, "PasteDetector",
                         "Looks for runs of flight times too short for typing key by key, as pasted or injected\n"
                         "input leaves.");
    // _SCORES starts as a table built from the core's kPasteScores. By the order in the docstring,
    // four flights under 5 ms score 0.7 rather than 0.9, since the 10 ms case needs five.
    members.attr("_SCORES", flag_table(det::kPasteScores));
    add_analyze(members, analyze_paste_detector,
                "Find the longest runs of consecutive flight times below 5, 10 and 20 ms.\n"
                "Returns a new FeatureResult scored by the worst pattern found: 0.9 for a run of 5 or more\n"
                "under 10 ms, 0.7 for 3 or more under 5 ms, 0.4 for 3 or more under 20 ms, else 0.0.");
    // This runs after _SCORES and analyze are added, so the finished class carries both.
    finish_feature_class(S, members);
}

}  // namespace velmora::binding
