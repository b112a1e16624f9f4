// velmora.typing.detection.classifier: how the six analyses' scores combine
// into a bot probability, a verdict and a confidence band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// An analyzer whose score is above kConfidentScore is confident; with
// kConsensusCount or more confident analyzers the bot probability is at
// least kConsensusFloor.
inline constexpr double kConfidentScore = 0.4;
inline constexpr std::int64_t kConsensusCount = 3;
inline constexpr double kConsensusFloor = 0.65;

// _verdict's bands: the first whose bound the probability is below, else
// kTopVerdict (NaN too).
struct VerdictBand {
    double below;
    std::string_view verdict;  // a NUL-terminated literal
};
inline constexpr VerdictBand kVerdictBands[] = {
    {0.2, "human"}, {0.4, "likely_human"}, {0.6, "suspicious"}, {0.8, "likely_bot"},
};
inline constexpr std::string_view kTopVerdict = "bot";

// _confidence's bands by the number of events: below kFewEvents, up to
// kManyEvents, and beyond.
inline constexpr std::int64_t kFewEvents = 50;
inline constexpr std::int64_t kManyEvents = 200;
inline constexpr std::string_view kConfidenceBands[3] = {"low", "medium", "high"};  // NUL-terminated literals

// Each raw weight divided by their total, the host's sum of them in order;
// a zero total throws ZeroDivision("float division by zero").
std::vector<double> normalise_weights(std::span<const double> raw);

// The host's sum of weight * score in feature order.
double weighted_sum(std::span<const double> weights, std::span<const double> scores);

inline bool is_confident(double score) { return score > kConfidentScore; }

// The bot probability from the weighted sum of the scores: raised to
// `paste_hard_cap_min` when `paste_hard_cap` (the paste flags met the hard
// cap set), then to kConsensusFloor when `n_confident` reaches
// kConsensusCount, then clamped into [0, 1].
double bot_probability(double weighted_sum, bool paste_hard_cap, double paste_hard_cap_min, std::int64_t n_confident);

// The verdict for a probability, by kVerdictBands.
std::string_view verdict(double prob);

// The confidence band for a number of events, by kConfidenceBands.
std::string_view confidence(std::int64_t n_keys);

}  // namespace velmora::typing::detection
