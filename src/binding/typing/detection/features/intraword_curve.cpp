// velmora.typing.detection.features.intraword_curve: MIN_SAMPLES and
// IntraWordCurveFeature.
//
// MIN_SAMPLES is read from the module at each call.
#include "binding/typing/detection/features/intraword_curve.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/interval_stats.hpp"
#include "core/typing/detection/features/intraword_curve.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

struct IntraWordCurve : ModuleBase {
    nb::object cls, analyze;
    nb::object low;
};
ModuleState<IntraWordCurve> state("velmora.typing.detection.features.intraword_curve");

}  // namespace

nb::object analyze_intraword_curve(nb::handle, Series& in, Run& run) {
    const IntraWordCurve& S = *state;
    const auto r = det::intraword_curve(in, [&](std::int64_t n) {
        return count_below(n, host::global(S.module, name<"MIN_SAMPLES">()), run);
    });
    const det::IntraWordCurve& d = r.details;
    if (d.measured && d.rank < 3) warn_poorly_conditioned(run);
    Details details;
    if (d.measured) {
        details.real(name<"quadratic_a">(), d.quadratic_a)
            .real(name<"quadratic_b">(), d.quadratic_b)
            .real(name<"quadratic_c">(), d.quadratic_c)
            .real(name<"sd_across_positions_ms">(), d.sd_across_positions_ms)
            .count(name<"n_samples">(), d.n_samples)
            .count(name<"n_position_means">(), d.n_position_means);
    } else {
        details.set(name<"confidence">(), S.low).count(name<"n_samples">(), d.n_samples);
    }
    return feature_result(S.module, nb::float_(r.score), flag_list(r.flags), details.take());
}

bool own_intraword_curve(nb::handle feature) { return own_feature(feature, state->cls, state->analyze); }

void init::typing_detection_intraword_curve(nb::module_ m) {
    IntraWordCurve& S = state.start(m);
    m.attr("defaultdict") = nb::module_::import_("collections").attr("defaultdict");
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    m.attr("FeatureResult") = import_from("velmora.typing.detection.features.interval_stats", "FeatureResult");
    m.attr("MIN_SAMPLES") = nb::int_(det::kMinSamples);
    S.low = nb::str("low");

    nb::object cls = ClassBuilder(m, "IntraWordCurveFeature", nullptr)
                         .method("analyze",
                                 [](nb::handle self, nb::handle analyzer) {
                                     ObjectSeries in(analyzer);
                                     Run run;
                                     return analyze_intraword_curve(self, in, run);
                                 },
                                 "def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult", nullptr,
                                 "self"_a.none(), "analyzer"_a.none())
                         .build();
    S.cls = cls;
    S.analyze = cls.attr("__dict__")["analyze"];
}

}  // namespace velmora::binding
