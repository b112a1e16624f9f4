/*
 * Holds the shared pieces of the feature analyzers, namely the flag-weight lookup and the clamped
 * weighted flag score, along with population skewness and kurtosis. It also runs the interval
 * analysis. That analysis takes flight then dwell times from the session, computes their means and
 * spreads, and asks the hooks for flight skewness, kurtosis and coefficient of variation. It then
 * tests five flags in a fixed order and scores them through the FlagTable.
 */
#include "interval_stats.hpp"

#include <cmath>

#include "../../../npmath.hpp"
#include "../../../numeric.hpp"
#include "../../utils/distributions.hpp"

namespace velmora::typing::detection {

// Linear scan where the first matching row wins; a flag absent from the table weighs 0.0.
double FlagTable::get(Flag flag) {
    for (const FlagValue& row : rows_)
        if (row.flag == flag) return row.value;
    return 0.0;
}

double weighted_flag_score(std::span<const Flag> flags, FlagTable& weights) {
    std::vector<double> values;
    values.reserve(flags.size());
    for (Flag flag : flags) values.push_back(weights.get(flag));
    // The clamp caps stacked flags. For example, 0.35 + 0.4 + 0.25 + 0.15 = 1.15 scores 1.0.
    return unit_clamp(num::py_sum(values));
}

namespace {

// numpy's mean of ((arr - mean) / std) ** power, shifted by `offset`; 0.0
// when the divisor-n deviation is zero.
double standardised_moment(std::span<const double> arr, double power, double offset) {
    const double mu = num::np_mean(arr);
    const double sigma = num::np_std(arr);
    // Zero spread would divide by zero, so it reports 0.0 instead.
    if (sigma == 0.0) return 0.0;
    // The mean of the powered z-scores minus `offset`; kurtosis passes 3.0 so that normal data
    // comes out near zero.
    return num::np_sum_of(arr.size(), [&](std::size_t i) { return std::pow((arr[i] - mu) / sigma, power); }) /
               static_cast<double>(arr.size()) -
           offset;
}

}  // namespace

double skewness(std::span<const double> arr) {
    if (arr.size() < kSkewnessLeast) return 0.0;
    return standardised_moment(arr, 3.0, 0.0);
}

double kurtosis(std::span<const double> arr) {
    if (arr.size() < kKurtosisLeast) return 0.0;
    return standardised_moment(arr, 4.0, 3.0);
}

double IntervalStatsHooks::coefficient_of_variation(std::span<const double> flight) {
    return typing::coefficient_of_variation(fit_gaussian(flight));
}

FeatureResult<IntervalStats> interval_stats(SessionSeries& session, IntervalStatsHooks& hooks, FlagTable& weights) {
    const std::span<const double> flight = session.flight_times();
    const std::span<const double> dwell = session.dwell_times();
    FeatureResult<IntervalStats> result;
    IntervalStats& d = result.details;
    if (!flight.empty()) {
        d.flight_mean_ms = num::np_mean(flight);
        // The sample deviation (ddof 1) needs two values, so a single flight time reports 0.0.
        d.flight_sd_ms = flight.size() > 1 ? num::np_std(flight, 1) : 0.0;
        d.flight_skewness = hooks.skewness(flight);
        d.flight_kurtosis = hooks.kurtosis(flight);
        // A zero mean skips the hook and reports a coefficient of variation of 0.0.
        d.flight_cv = d.flight_mean_ms != 0.0 ? hooks.coefficient_of_variation(flight) : 0.0;
    }
    if (!dwell.empty()) {
        d.dwell_mean_ms = num::np_mean(dwell);
        d.dwell_sd_ms = dwell.size() > 1 ? num::np_std(dwell, 1) : 0.0;
    }
    auto& flags = result.flags;
    // The length guards keep the 0.0 reported for one value from tripping the low-spread flags.
    if (flight.size() > 1 && d.flight_sd_ms < 15.0) flags.push_back(kLowFlightSd);
    if (dwell.size() > 1 && d.dwell_sd_ms < 8.0) flags.push_back(kLowDwellSd);
    if (compares_cv(flight.size()) && d.flight_cv < 0.05) flags.push_back(kLowCv);
    // Any single flight time under 20 ms raises IMPOSSIBLE_SPEED.
    if (!flight.empty() && num::np_min(flight) < 20.0) flags.push_back(kImpossibleSpeed);
    if (compares_kurtosis(flight.size()) && d.flight_kurtosis > 10.0) flags.push_back(kPerfectRhythm);
    result.score = weighted_flag_score(flags, weights);
    return result;
}

FeatureResult<IntervalStats> interval_stats(SessionSeries& session) {
    IntervalStatsHooks hooks;
    FlagTable weights(kIntervalStatsWeights);
    return interval_stats(session, hooks, weights);
}

}  // namespace velmora::typing::detection
