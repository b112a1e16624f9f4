// velmora.typing.detection.features.interval_stats: what every feature
// analyzer returns and shares, and the regularity and speed of the flight
// and dwell times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "../../../numeric.hpp"
#include "../analyzer.hpp"

namespace velmora::typing::detection {

// A flag name, always one of the analyzers' own constants below.
using Flag = std::string_view;

// An analyzer's result: its score, the flags it raised in the order it tested
// them, and the numbers behind its details map, in an analyzer's own record.
template <class Details>
struct FeatureResult {
    double score = 0.0;
    std::vector<Flag> flags;
    Details details{};
};

struct FlagValue {
    Flag flag;
    double value;
};

// An analyzer's weight or score table as the analyzer reads it:
// table.get(flag, 0.0). The default reads a fixed table; a caller whose
// table was replaced answers from that one.
class FlagTable {
public:
    explicit FlagTable(std::span<const FlagValue> rows = {}) : rows_(rows) {}
    virtual ~FlagTable() = default;
    virtual double get(Flag flag);

private:
    std::span<const FlagValue> rows_;
};

// min(1.0, max(0.0, x)), as the host picks: NaN gives 0.0.
inline double unit_clamp(double x) { return num::py_min(1.0, num::py_max(0.0, x)); }

// min(1.0, max(0.0, the host's sum of the raised flags' weights)): the
// weights are asked for in flag order. No flag scores 0.0.
double weighted_flag_score(std::span<const Flag> flags, FlagTable& weights);

inline constexpr Flag kLowFlightSd = "LOW_FLIGHT_SD";
inline constexpr Flag kLowDwellSd = "LOW_DWELL_SD";
inline constexpr Flag kLowCv = "LOW_CV";
inline constexpr Flag kImpossibleSpeed = "IMPOSSIBLE_SPEED";
inline constexpr Flag kPerfectRhythm = "PERFECT_RHYTHM";

// IntervalStatsFeature._WEIGHTS, in its order.
inline constexpr FlagValue kIntervalStatsWeights[] = {
    {kLowFlightSd, 0.35}, {kLowDwellSd, 0.2}, {kLowCv, 0.25}, {kImpossibleSpeed, 0.4}, {kPerfectRhythm, 0.15},
};

// The details, in key order.
struct IntervalStats {
    double flight_mean_ms = 0.0;
    double flight_sd_ms = 0.0;
    double flight_skewness = 0.0;
    double flight_kurtosis = 0.0;
    double flight_cv = 0.0;
    double dwell_mean_ms = 0.0;
    double dwell_sd_ms = 0.0;
};

// The fewest values the skewness and the kurtosis are measured on.
inline constexpr std::size_t kSkewnessLeast = 3;
inline constexpr std::size_t kKurtosisLeast = 4;

// Population skewness, numpy's mean of ((x - mu) / sigma) ** 3 with sigma
// the divisor-n deviation; 0.0 below kSkewnessLeast values or for zero
// spread.
double skewness(std::span<const double> arr);

// Population excess kurtosis, the same with the fourth power, minus 3.0;
// 0.0 below kKurtosisLeast values or for zero spread.
double kurtosis(std::span<const double> arr);

// Whether the analysis compares the flight times' coefficient of variation
// (LOW_CV), and their kurtosis (PERFECT_RHYTHM), for `n` flight times: a
// value it never compares is only reported.
inline bool compares_cv(std::size_t n) { return n > 1; }
inline bool compares_kurtosis(std::size_t n) { return n > 3; }

// The calls the analysis makes that a caller can replace: the analyzer's
// two static methods as its instance finds them, and the module's
// coefficient of variation, each given the flight times.
class IntervalStatsHooks {
public:
    virtual ~IntervalStatsHooks() = default;
    virtual double skewness(std::span<const double> flight) { return detection::skewness(flight); }
    virtual double kurtosis(std::span<const double> flight) { return detection::kurtosis(flight); }
    virtual double coefficient_of_variation(std::span<const double> flight);
};

// IntervalStatsFeature.analyze: asks the session for its flight times and
// then its dwell times; the hooks are asked for skewness, kurtosis and the
// coefficient of variation (only with flight times, the last only for a
// non-zero mean), then the table for the raised flags' weights.
FeatureResult<IntervalStats> interval_stats(SessionSeries& session, IntervalStatsHooks& hooks, FlagTable& weights);
FeatureResult<IntervalStats> interval_stats(SessionSeries& session);

}  // namespace velmora::typing::detection
