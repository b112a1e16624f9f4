// velmora.typing.utils.distributions: sampling and statistics helpers.
//
// Draws come from numpy's process-wide generator. Where one helper calls
// another, it does so through this module's attribute at call time: while
// that is still the library's own function the call stays in C++.
#include "binding/typing/utils/distributions.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "core/typing/utils/distributions.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

struct Distributions : ModuleBase {
    nb::object truncated_gaussian, fit_gaussian, kolmogorov_cdf;
};
ModuleState<Distributions> state("velmora.typing.utils.distributions");

// The stop of range(stop) over an integer-like object: the host's TypeError
// for anything else; past the int64 range the loop ends on its own terms
// long before.
std::int64_t range_stop(nb::handle obj) {
    int overflow = 0;
    if (const std::optional<std::int64_t> v = host::small_int(host::index(obj), &overflow)) return *v;
    return overflow > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
}

double truncated_gaussian(double mean, double sd, double lo, double hi, nb::handle max_iter) {
    // range(max_iter) is reached only when there is something to draw.
    std::int64_t n = sd <= 0.0 ? 0 : range_stop(max_iter);
    GeneratorDraws draws = module_draws();
    return typing::truncated_gaussian(draws, mean, sd, lo, hi, n, host::poll);
}

// truncated_gaussian(mean, sd, lo=lo, hi=hi) through the module's name.
nb::object bounded(nb::handle mean, nb::handle sd, double lo, double hi) {
    if (nb::object f = replaced_global(state->module, name<"truncated_gaussian">(), state->truncated_gaussian))
        return f(mean, sd, "lo"_a = lo, "hi"_a = hi);
    GeneratorDraws draws = module_draws();
    const double m = host::to_double(mean);  // then the spread, as numpy takes them
    return nb::float_(typing::truncated_gaussian(draws, m, host::to_double(sd), lo, hi, typing::kDefaultMaxIter));
}

typing::Gaussian fit(nb::handle values) {
    if (!host::truth(values)) return {0.0, 0.0};
    std::vector<double> v = float_values(values);
    return typing::fit_gaussian(v);
}

double kolmogorov_cdf(double t, nb::handle n_terms) {
    if (t <= 0.0) return 0.0;  // n_terms is not looked at
    nb::object stop = nb::steal(PyNumber_Add(n_terms.ptr(), nb::int_(1).ptr()));
    if (!stop) throw nb::python_error();
    std::int64_t s = range_stop(stop);
    return typing::kolmogorov_cdf(t, s > 0 ? s - 1 : 0, host::poll);
}

double ks_test_uniformity(nb::handle values) {
    if (host::length(values) < 2) return 1.0;
    std::vector<double> v = float_values(values);
    return typing::ks_test_uniformity(v, [](double t) {
        if (nb::object f = replaced_global(state->module, name<"_kolmogorov_cdf">(), state->kolmogorov_cdf))
            return host::to_double(f(t));
        return typing::kolmogorov_cdf(t, typing::kDefaultKolmogorovTerms);
    });
}

}  // namespace

namespace {

// coefficient_of_variation(values) with `fit_gaussian` the global as found.
double coefficient_of_variation_with(nb::handle fit_gaussian, nb::handle values) {
    typing::Gaussian g;
    if (!fit_gaussian.is(state->fit_gaussian)) {
        auto [mean, sd] = host::unpack<2>(fit_gaussian(values));
        g = {host::to_double(mean), host::to_double(sd)};
    } else {
        g = fit(values);
    }
    return typing::coefficient_of_variation(g);
}

}  // namespace

double coefficient_of_variation(nb::handle values) {
    return coefficient_of_variation_with(host::global(state->module, name<"fit_gaussian">()), values);
}

double coefficient_of_variation(std::span<const double> values, bool& called_python) {
    Distributions& D = *state;
    // The global's lookup is itself code of a caller's where the module's
    // namespace holds a key of a caller's type.
    nb::object fit_gaussian = host::read_global(D.module, name<"fit_gaussian">(), called_python);
    if (fit_gaussian.is(D.fit_gaussian)) return typing::coefficient_of_variation(typing::fit_gaussian(values));
    called_python = true;
    nb::list list = host::new_list();
    for (double v : values) list.append(nb::float_(v));
    return coefficient_of_variation_with(fit_gaussian, list);
}

void init::typing_utils_distributions(nb::module_ m) {
    Distributions& D = state.start(m);
    import_names(m, "typing", {"List", "Tuple"});
    m.attr("math") = nb::module_::import_("math");
    m.attr("np") = nb::module_::import_("numpy");
    const double inf = std::numeric_limits<double>::infinity();

    D.truncated_gaussian =
        def(m, "truncated_gaussian",
            [](double mean, double sd, double lo, double hi, nb::handle max_iter) {
                return truncated_gaussian(mean, sd, lo, hi, max_iter);
            },
            "def truncated_gaussian(mean: float, sd: float, lo: float = 0.0, hi: float = float('inf'),"
            " max_iter: int = 1000) -> float",
            nullptr, "mean"_a, "sd"_a, "lo"_a = 0.0, "hi"_a = inf, "max_iter"_a.none() = 1000);
    def(m, "sample_dwell",
        [](nb::handle mean_ms, nb::handle sd_ms) {
            return bounded(mean_ms, sd_ms, typing::kDwellLo, typing::kDwellHi);
        },
        "def sample_dwell(mean_ms: float = 80.0, sd_ms: float = 20.0) -> float", nullptr,
        "mean_ms"_a.none() = 80.0, "sd_ms"_a.none() = 20.0);
    def(m, "sample_flight",
        [](nb::handle mean_ms, nb::handle sd_ms) {
            return bounded(mean_ms, sd_ms, typing::kFlightLo, typing::kFlightHi);
        },
        "def sample_flight(mean_ms: float = 120.0, sd_ms: float = 40.0) -> float", nullptr,
        "mean_ms"_a.none() = 120.0, "sd_ms"_a.none() = 40.0);
    def(m, "bernoulli",
        [](double p) {
            GeneratorDraws draws = module_draws();
            return typing::bernoulli(draws, p);
        },
        "def bernoulli(p: float) -> bool", nullptr, "p"_a);
    D.fit_gaussian = def(
        m, "fit_gaussian",
        [](nb::handle values) {
            typing::Gaussian g = fit(values);
            return nb::make_tuple(g.mean, g.sd);
        },
        "def fit_gaussian(values: List[float]) -> Tuple[float, float]", nullptr, "values"_a.none());
    def(m, "coefficient_of_variation", [](nb::handle values) { return coefficient_of_variation(values); },
        "def coefficient_of_variation(values: List[float]) -> float", nullptr, "values"_a.none());
    D.kolmogorov_cdf =
        def(m, "_kolmogorov_cdf", [](double t, nb::handle n_terms) { return kolmogorov_cdf(t, n_terms); },
            "def _kolmogorov_cdf(t: float, n_terms: int = 100) -> float", nullptr, "t"_a,
            "n_terms"_a.none() = 100);
    def(m, "ks_test_uniformity", [](nb::handle values) { return ks_test_uniformity(values); },
        "def ks_test_uniformity(values: List[float]) -> float", nullptr, "values"_a.none());
}

}  // namespace velmora::binding
