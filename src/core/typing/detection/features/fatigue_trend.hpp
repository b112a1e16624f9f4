// velmora.typing.detection.features.fatigue_trend: whether a long keystroke
// list slows down over time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../analyzer.hpp"
#include "interval_stats.hpp"

namespace velmora::typing::detection {

inline constexpr Flag kNoFatigueTrend = "NO_FATIGUE_TREND";
inline constexpr Flag kPerfectlyFlat = "PERFECTLY_FLAT";
inline constexpr Flag kNegativeFatigue = "NEGATIVE_FATIGUE";

// FatigueTrendFeature._WEIGHTS, in its order.
inline constexpr FlagValue kFatigueTrendWeights[] = {
    {kNoFatigueTrend, 0.2}, {kPerfectlyFlat, 0.3}, {kNegativeFatigue, 0.1},
};

// The details. Below 100 events: "confidence" "low" and "n_keystrokes"
// (`enough_keys` false). Otherwise "n_keystrokes" and "time_bins" (the
// session's list), and "slope_ms_per_bin" when at least two bins allowed a
// fit (`fitted`). `rank` is the fit's rank; below the fit's order numpy
// warns that the fit may be poorly conditioned.
struct FatigueTrend {
    std::int64_t n_keystrokes = 0;
    bool enough_keys = false;
    std::vector<double> time_bins;
    bool fitted = false;
    double slope_ms_per_bin = 0.0;
    std::int64_t rank = 0;
    bool poorly_conditioned = false;
};

// The flags of a fitted slope, each bound strict: "NO_FATIGUE_TREND" beyond
// 200 events below 0.5 ms per bin, "PERFECTLY_FLAT" within 0.1 of zero,
// "NEGATIVE_FATIGUE" below -2.0.
std::vector<Flag> fatigue_flags(std::size_t n_keys, double slope);

// FatigueTrendFeature.analyze over the number of events; asks the session
// for time_bins(10) only from 100 events on, then the table for the raised
// flags' weights.
FeatureResult<FatigueTrend> fatigue_trend(std::size_t n_keys, SessionSeries& session, FlagTable& weights);
FeatureResult<FatigueTrend> fatigue_trend(Session& session);

}  // namespace velmora::typing::detection
