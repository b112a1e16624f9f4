// velmora.typing.detection.classifier: the six analyses combined into a bot
// probability, a verdict and a confidence band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analyzer.hpp"
#include "features/alternation_bias.hpp"
#include "features/error_profile.hpp"
#include "features/fatigue_trend.hpp"
#include "features/interval_stats.hpp"
#include "features/intraword_curve.hpp"
#include "features/paste_detector.hpp"

namespace velmora::typing::detection {

inline constexpr std::size_t kFeatureCount = 6;

// The feature names in feature order, the order every step uses.
inline constexpr std::string_view kFeatureNames[kFeatureCount] = {
    "interval_stats", "alternation_bias", "intraword_curve", "error_profile", "paste_detector", "fatigue_trend",
};

// _DEFAULT_WEIGHTS, in feature order.
inline constexpr double kDefaultWeights[kFeatureCount] = {0.3, 0.25, 0.15, 0.2, 0.25, 0.1};

// _PASTE_HARD_CAP_MIN: the floor when the paste detector raised a flag of
// _PASTE_HARD_CAP_FLAGS (by default only "BLOCK_INSERT_PATTERN").
inline constexpr double kPasteHardCapMin = 0.7;

// Each raw weight divided by their total, the host's sum of them in order;
// a zero total throws ZeroDivision("float division by zero").
std::vector<double> normalise_weights(std::span<const double> raw);

// The host's sum of weight * score in feature order, raised to
// `paste_hard_cap_min` when `paste_hard_cap` (the paste flags met the hard
// cap set), then to 0.65 when three or more scores exceed 0.4, then clamped
// into [0, 1]. Weights and scores are in feature order.
double bot_probability(std::span<const double> weights, std::span<const double> scores, bool paste_hard_cap,
                       double paste_hard_cap_min = kPasteHardCapMin);

// "human" below 0.2, "likely_human" below 0.4, "suspicious" below 0.6,
// "likely_bot" below 0.8, otherwise "bot" (NaN too).
std::string_view verdict(double prob);

// "low" below 50 events, "medium" up to 200, "high" beyond.
std::string_view confidence(std::int64_t n_keys);

struct Detection {
    FeatureResult<IntervalStats> interval_stats;
    FeatureResult<AlternationBias> alternation_bias;
    FeatureResult<IntraWordCurve> intraword_curve;
    FeatureResult<ErrorProfile> error_profile;
    FeatureResult<PasteRuns> paste_detector;
    FeatureResult<FatigueTrend> fatigue_trend;
    double bot_probability = 0.0;
    std::string_view verdict;
    std::vector<Flag> triggered_flags;  // every analyzer's flags, in feature order
    std::string_view confidence;

    // The six scores in feature order.
    std::vector<double> scores() const;
};

// BotClassifier.classify with the library's own analyzers and tables over
// one session: `hands` answers the alternation analysis, and `weights` are
// the normalised weights in feature order.
Detection classify(Session& session, HandQuery& hands, std::span<const double> weights);

}  // namespace velmora::typing::detection
