/*
 * Provides the sampling and statistics helpers: rejection-sampled bounded normals, Bernoulli
 * draws, a mean-and-deviation fit with its coefficient of variation, and a Kolmogorov-Smirnov
 * uniformity test. The test takes its p-value from a distribution function the caller passes in,
 * and kolmogorov_cdf is a series that can serve as that function. The two loops pass their index
 * to poll_at on every iteration.
 */
#include "distributions.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../npmath.hpp"
#include "../../numeric.hpp"

namespace velmora::typing {

double truncated_gaussian(Draws& draws, double mean, double sd, double lo, double hi,
                          std::int64_t max_iter, Poll poll) {
    if (sd <= 0.0) return num::np_clip(mean, lo, hi);
    for (std::int64_t i = 0; i < max_iter; ++i) {
        poll_at(i, poll);
        double sample = draws.normal(mean, sd);
        // A NaN sample fails both comparisons, so it is rejected like any out-of-range draw.
        if (lo <= sample && sample <= hi) return sample;
    }
    // Every draw fell outside: the fallback ignores them.
    return num::np_clip(mean, lo, hi);
}

bool bernoulli(Draws& draws, double p) {
    // Certain outcomes take no draw, which leaves the draw sequence unchanged for the caller.
    if (p <= 0.0) return false;
    if (p >= 1.0) return true;
    return draws.random() < p;
}

Gaussian fit_gaussian(std::span<const double> values) {
    if (values.empty()) return {0.0, 0.0};
    double mean = num::np_mean(values);
    double sd = values.size() > 1 ? num::np_std(values, 1) : 0.0;
    return {mean, sd};
}

double coefficient_of_variation(Gaussian fit) {
    if (fit.mean == 0.0) return 0.0;
    return fit.sd / fit.mean;
}

double kolmogorov_cdf(double t, std::int64_t n_terms, Poll poll) {
    if (t <= 0.0) return 0.0;
    double total = 0.0;
    double sign = 1.0;
    for (std::int64_t k = 1; k <= n_terms; ++k) {
        poll_at(k, poll);
        const double kf = static_cast<double>(k);
        // The terms are (-1)^(k-1) exp(-2 k^2 t^2), and the series stops once a term drops below
        // 1e-15. At t = 1 the sum is about 0.1353 - 0.0003 = 0.1350, which gives a CDF of about
        // 0.730.
        double term = sign * std::exp(-2.0 * kf * kf * t * t);
        total = total + term;
        sign = -sign;
        if (std::fabs(term) < 1e-15) break;
    }
    return num::py_min(num::py_max(1.0 - 2.0 * total, 0.0), 1.0);
}

namespace {

// numpy.sort's order: ascending, NaN last.
bool sorts_before(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

double ks_test_uniformity(std::span<const double> values,
                          const std::function<double(double)>& cdf) {
    const std::size_t n = values.size();
    if (n < 2) return 1.0;
    std::vector<double> arr(values.begin(), values.end());
    std::sort(arr.begin(), arr.end(), sorts_before);
    const double lo = arr.front(), hi = arr.back();
    // All-equal values leave no range to normalise by and give p = 0.
    if (lo == hi) return 0.0;

    const double nf = static_cast<double>(n);
    const double range = hi - lo;
    std::vector<double> above(n), below(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each sorted value is mapped onto [0, 1] and compared with the empirical step on either
        // side of it. For the values 0, 1 and 4, the normed values are 0, 0.25 and 1, so D = 2/3 -
        // 0.25 ≈ 0.417.
        double normed = (arr[i] - lo) / range;
        above[i] = static_cast<double>(i + 1) / nf - normed;
        below[i] = normed - static_cast<double>(i) / nf;
    }
    const double d_plus = num::np_max(above);
    const double d_minus = num::np_max(below);
    const double d_stat = num::py_max(d_plus, d_minus);
    const double root = std::sqrt(nf);
    // Scales D by sqrt(n) + 0.12 + 0.11/sqrt(n). For n = 3 the factor is about 1.916, so D = 0.417
    // gives t ≈ 0.80.
    const double t = d_stat * ((root + 0.12) + 0.11 / root);
    const double p_value = 1.0 - cdf(t);
    return num::np_clip(p_value, 0.0, 1.0);
}

}  // namespace velmora::typing
