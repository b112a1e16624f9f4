// velmora.typing.detection.features.paste_detector: runs of flight times too
// short for typing key by key.
#pragma once

#include <cstdint>

#include "../analyzer.hpp"
#include "interval_stats.hpp"

namespace velmora::typing::detection {

inline constexpr Flag kPasteEventDetected = "PASTE_EVENT_DETECTED";
inline constexpr Flag kRapidBurstDetected = "RAPID_BURST_DETECTED";
inline constexpr Flag kBlockInsertPattern = "BLOCK_INSERT_PATTERN";

// PasteDetector._SCORES, in its order.
inline constexpr FlagValue kPasteScores[] = {
    {kPasteEventDetected, 0.7}, {kRapidBurstDetected, 0.4}, {kBlockInsertPattern, 0.9},
};

// The details, in key order ("sub20" before "sub10"); none without flight
// times (`measured` false).
struct PasteRuns {
    bool measured = false;
    std::int64_t paste_gap_count = 0;
    std::int64_t max_consecutive_sub5ms = 0;
    std::int64_t max_consecutive_sub20ms = 0;
    std::int64_t max_consecutive_sub10ms = 0;
};

// PasteDetector.analyze: asks the session for its flight times and then its
// paste gaps; the score is the largest table value among the raised flags,
// each asked for in flag order.
FeatureResult<PasteRuns> paste_detector(SessionSeries& session, FlagTable& scores);
FeatureResult<PasteRuns> paste_detector(SessionSeries& session);

}  // namespace velmora::typing::detection
