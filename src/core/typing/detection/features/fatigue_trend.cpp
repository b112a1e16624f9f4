/*
 * Checks whether a long session slows down. It fits a straight line to the session's ten time bins
 * against their index and flags the slope. Sessions under 100 events, or with fewer than two bins,
 * stop early with no flags and a score of 0.0.
 */
#include "fatigue_trend.hpp"

#include <cmath>

#include "../../../npmath.hpp"

namespace velmora::typing::detection {

std::vector<Flag> fatigue_flags(std::size_t n_keys, double slope) {
    std::vector<Flag> flags;
    // The flags are not exclusive. For example, a slope of 0.05 over 300 events raises both
    // NO_FATIGUE_TREND and PERFECTLY_FLAT.
    if (n_keys > 200 && slope < 0.5) flags.push_back(kNoFatigueTrend);
    if (std::fabs(slope) < 0.1) flags.push_back(kPerfectlyFlat);
    if (slope < -2.0) flags.push_back(kNegativeFatigue);
    return flags;
}

FeatureResult<FatigueTrend> fatigue_trend(std::size_t n_keys, SessionSeries& session, FlagTable& weights) {
    FeatureResult<FatigueTrend> result;
    FatigueTrend& d = result.details;
    d.n_keystrokes = static_cast<std::int64_t>(n_keys);
    if (n_keys < 100) return result;
    d.enough_keys = true;
    d.time_bins = session.time_bins(10);
    // A line needs two points; with fewer bins, `fitted` stays false.
    if (d.time_bins.size() < 2) return result;

    std::vector<double> index(d.time_bins.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<double>(i);
    constexpr int kDegree = 1;
    const num::PolyFit fit = num::polyfit(index, d.time_bins, kDegree);
    d.fitted = true;
    // With degree 1 the first coefficient is taken as the slope, in ms per bin.
    d.slope_ms_per_bin = fit.coefficients[0];
    d.rank = fit.rank;
    // A rank below two, the coefficient count, marks the fit as poorly conditioned; the flags are
    // still raised from its slope.
    d.poorly_conditioned = fit.rank < kDegree + 1;
    result.flags = fatigue_flags(n_keys, d.slope_ms_per_bin);
    result.score = weighted_flag_score(result.flags, weights);
    return result;
}

FeatureResult<FatigueTrend> fatigue_trend(Session& session) {
    FlagTable weights(kFatigueTrendWeights);
    return fatigue_trend(session.size(), session, weights);
}

}  // namespace velmora::typing::detection
