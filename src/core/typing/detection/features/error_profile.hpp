// velmora.typing.detection.features.error_profile: backspace use, keystrokes
// per character and the regularity of correction latencies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "../analyzer.hpp"
#include "interval_stats.hpp"

namespace velmora::typing::detection {

inline constexpr Flag kZeroErrors = "ZERO_ERRORS";
inline constexpr Flag kKpcTooPerfect = "KPC_TOO_PERFECT";
inline constexpr Flag kImpossiblyHighAccuracy = "IMPOSSIBLY_HIGH_ACCURACY";
inline constexpr Flag kBotCorrectionTiming = "BOT_CORRECTION_TIMING";

// ErrorProfileFeature._WEIGHTS, in its order.
inline constexpr FlagValue kErrorProfileWeights[] = {
    {kZeroErrors, 0.3}, {kKpcTooPerfect, 0.3}, {kImpossiblyHighAccuracy, 0.25}, {kBotCorrectionTiming, 0.2},
};

// The details, in key order. "correction_latency_sd_ms" is present only
// with a backspace (`corrected`), and null unless three or more latencies
// were measured (`latency_measured`).
struct ErrorProfile {
    std::int64_t total_keystrokes = 0;
    std::int64_t backspace_count = 0;
    double kpc = 1.0;
    double error_rate = 0.0;
    bool corrected = false;
    bool latency_measured = false;
    double correction_latency_sd_ms = 0.0;
};

// The indices of the events whose key the word split takes for a backspace;
// for string keys the same events that the module's BACKSPACE_KEYS picks.
std::vector<std::size_t> backspace_indices(std::span<const KeyFacts> keys);

// The sd of the correction latencies where the host computes it, from flight
// times whose arithmetic is its own: handed the indices of the latencies'
// flight times, in order, it gives float(numpy.std(latencies, ddof=1)), or
// nothing where the core's doubles stand for the latencies.
using HostLatencySd = std::function<std::optional<double>(std::span<const std::size_t> flights)>;

// ErrorProfileFeature.analyze over the event count and the backspace indices
// it found in the event list (in order); asks the session for its flight
// times only when there is a backspace, then the table for the raised flags'
// weights.
FeatureResult<ErrorProfile> error_profile(std::size_t total, std::span<const std::size_t> backspaces,
                                          SessionSeries& session, FlagTable& weights,
                                          const HostLatencySd& host_sd = {});
FeatureResult<ErrorProfile> error_profile(Session& session);

}  // namespace velmora::typing::detection
