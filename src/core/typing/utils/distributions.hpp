// velmora.typing.utils.distributions: bounded normal sampling, a Bernoulli
// draw, the mean-and-deviation fit, the coefficient of variation and a
// Kolmogorov-Smirnov test of uniformity.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "../../draws.hpp"
#include "../../poll.hpp"

namespace velmora::typing {

inline constexpr std::int64_t kDefaultMaxIter = 1000;
inline constexpr std::int64_t kDefaultKolmogorovTerms = 100;

// The bounds of the two presets, in milliseconds.
inline constexpr double kDwellLo = 20.0, kDwellHi = 300.0;
inline constexpr double kFlightLo = 20.0, kFlightHi = 800.0;

// One normal draw that lies in [lo, hi], by rejection: at most `max_iter`
// draws, then the mean clipped into the bounds. A non-positive `sd` draws
// nothing and gives the clipped mean straight away.
double truncated_gaussian(Draws& draws, double mean, double sd, double lo, double hi,
                          std::int64_t max_iter, Poll poll = nullptr);

// True with probability p; draws only when 0 < p < 1.
bool bernoulli(Draws& draws, double p);

struct Gaussian {
    double mean, sd;
};

// numpy's mean and sample deviation (divisor n - 1); (0, 0) when empty and a
// zero deviation for one value.
Gaussian fit_gaussian(std::span<const double> values);

// sd / mean, or 0 for a zero mean.
double coefficient_of_variation(Gaussian fit);

// P(K <= t) for the Kolmogorov distribution, from at most `n_terms` terms of
// its alternating series.
double kolmogorov_cdf(double t, std::int64_t n_terms, Poll poll = nullptr);

// The p-value of a one-sample Kolmogorov-Smirnov test of the values against
// the uniform distribution between their smallest and largest value. `cdf`
// is asked once for the Kolmogorov distribution function at the scaled
// statistic; it is not asked when there is nothing to test (fewer than two
// values, or all equal).
double ks_test_uniformity(std::span<const double> values, const std::function<double(double)>& cdf);

}  // namespace velmora::typing
