// velmora.typing.detection.features.intraword_curve: MIN_SAMPLES and
// IntraWordCurveFeature.
//
// MIN_SAMPLES is read from the module at each call.
#include "binding/typing/detection/features/intraword_curve.hpp"

#include <optional>
#include <span>
#include <vector>

#include "binding/arrays.hpp"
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

// The per-position means of flight times whose arithmetic is the host's,
// each sum(fts) / len(fts) formed by it; np.array(all_mean_ft) then takes the
// dtype they come in. A float64 array is fitted as the core fits one; any
// other (numpy's float32, say) by numpy itself, in that dtype.
class ObjectCurve final : public det::HostCurve {
public:
    // flights_ is only a reference to the series' own vector, so an ObjectCurve must not outlive
    // the Series it was built from.
    ObjectCurve(const std::vector<nb::object>& flights, Run& run) : flights_(flights), run_(run) {}

    void fit(std::span<const double> pos_frac, std::span<const std::vector<std::size_t>> groups,
             det::IntraWordCurve& d) override {
        nb::object means = nb::steal(PyList_New(static_cast<Py_ssize_t>(groups.size())));
        if (!means) throw nb::python_error();
        // fts holds borrowed handles into flights_ and is cleared for each group, so one buffer
        // serves every position.
        std::vector<nb::handle> fts;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            fts.clear();
            for (std::size_t k : groups[g]) fts.push_back(flights_[k]);
            // host_mean's new reference is released into the slot, because PyList_SET_ITEM takes
            // it over.
            PyList_SET_ITEM(means.ptr(), static_cast<Py_ssize_t>(g), host_mean(fts, run_).release().ptr());
        }
        nb::object y = as_array(means);
        if (const std::optional<std::vector<double>> values = float64_values(y)) {
            det::fit_curve(pos_frac, *values, d);
            return;
        }
        // numpy returns the quadratic's coefficients highest power first, so items 0, 1 and 2 are
        // a, b and c.
        nb::object coeffs = numpy_polyfit(new_array(pos_frac), y, 2, run_);
        d.quadratic_a = host::to_double(host::item(coeffs, 0));
        d.quadratic_b = host::to_double(host::item(coeffs, 1));
        d.quadratic_c = host::to_double(host::item(coeffs, 2));
        d.rank = 3;  // numpy itself has warned of a lower one
        // With one group, a ddof=1 deviation would divide by zero, so 0.0 is given instead.
        d.sd_across_positions_ms = groups.size() > 1 ? host::to_double(numpy_std(y, 1, run_)) : 0.0;
    }

private:
    const std::vector<nb::object>& flights_;
    Run& run_;
};

}  // namespace

// self is unused: this analyzer has no _WEIGHTS table, and its score is the core's float as it
// stands. Only when the series gives per-position flight objects is the fit routed through
// ObjectCurve; otherwise the core gets null and fits by itself.
nb::object analyze_intraword_curve(nb::handle, Series& in, Run& run) {
    // The positions are read first: their flight times tell whose
    // arithmetic forms the means.
    in.intraword_positions();
    const std::vector<nb::object>* flights = in.position_flights();
    std::optional<ObjectCurve> objects;
    if (flights) objects.emplace(*flights, run);
    const auto r = det::intraword_curve(
        in,
        [&](std::int64_t n) {
            // MIN_SAMPLES is read from the module each time the core tests a count. count_below
            // then compares with the host's <, so a caller's bound of any type is honoured.
            return count_below(n, read_global(state->module, name<"MIN_SAMPLES">(), run), run);
        },
        objects ? &*objects : nullptr);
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
        // With too few samples the details hold only "confidence" and "n_samples", in that order.
        details.set(name<"confidence">(), name<"low">()).count(name<"n_samples">(), d.n_samples);
    }
    return feature_result(state->module, nb::float_(r.score), flag_list(r.flags), details.take(), run);
}

bool own_intraword_curve(nb::handle feature) { return own_feature(feature, *state); }

// MIN_SAMPLES starts as the core's kMinSamples, but because it is an ordinary module attribute,
// reassigning it changes what the next analyze compares against.
void init::typing_detection_intraword_curve(nb::module_ m) {
    FeatureModule& S = state.start(m);
    m.attr("defaultdict") = nb::module_::import_("collections").attr("defaultdict");
    m.attr("np") = nb::module_::import_("numpy");
    import_analyzer_and_result(m);
    m.attr("MIN_SAMPLES") = nb::int_(det::kMinSamples);

    // Unlike the weighted analyzers, no _WEIGHTS attribute is added here; the score comes straight
    // from the core.
    ClassBuilder members(m, "IntraWordCurveFeature",
                         "Judges whether flight times change with a character's place inside its word.");
    add_analyze(members, analyze_intraword_curve,
                "Fit a quadratic to the mean flight times by relative place in the word.\n"
                "Returns a new FeatureResult: score 0.7 when those means have a standard deviation under\n"
                "5 ms, 0.4 under 10 ms, else 0.0; and 0.0 with confidence \"low\" under MIN_SAMPLES\n"
                "intra-word positions.");
    finish_feature_class(S, members);
}

}  // namespace velmora::binding
