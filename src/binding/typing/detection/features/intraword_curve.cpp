// velmora.typing.detection.features.intraword_curve: MIN_SAMPLES and
// IntraWordCurveFeature.
//
// MIN_SAMPLES is read from the module at each call.
#include "binding/typing/detection/features/intraword_curve.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "core/typing/detection/features/intraword_curve.hpp"

namespace velmora::binding {

namespace det = typing::detection;

namespace {

ModuleState<FeatureModule> state("velmora.typing.detection.features.intraword_curve");

}  // namespace

nb::object analyze_intraword_curve(nb::handle, Series& in, Run& run) {
    const auto r = det::intraword_curve(in, [&](std::int64_t n) {
        return count_below(n, read_global(state->module, name<"MIN_SAMPLES">(), run), run);
    });
    const det::IntraWordCurve& d = r.details;
    if (d.poorly_conditioned) warn_poorly_conditioned(run);
    Details details;
    if (d.measured) {
        details.real(name<"quadratic_a">(), d.quadratic_a)
            .real(name<"quadratic_b">(), d.quadratic_b)
            .real(name<"quadratic_c">(), d.quadratic_c)
            .real(name<"sd_across_positions_ms">(), d.sd_across_positions_ms)
            .count(name<"n_samples">(), d.n_samples)
            .count(name<"n_position_means">(), d.n_position_means);
    } else {
        details.set(name<"confidence">(), name<"low">()).count(name<"n_samples">(), d.n_samples);
    }
    return feature_result(state->module, nb::float_(r.score), flag_list(r.flags), details.take(), run);
}

bool own_intraword_curve(nb::handle feature) { return own_feature(feature, *state); }

void init::typing_detection_intraword_curve(nb::module_ m) {
    FeatureModule& S = state.start(m);
    m.attr("defaultdict") = nb::module_::import_("collections").attr("defaultdict");
    m.attr("np") = nb::module_::import_("numpy");
    import_analyzer_and_result(m);
    m.attr("MIN_SAMPLES") = nb::int_(det::kMinSamples);

    ClassBuilder members(m, "IntraWordCurveFeature", nullptr);
    add_analyze(members, analyze_intraword_curve);
    finish_feature_class(S, members);
}

}  // namespace velmora::binding
