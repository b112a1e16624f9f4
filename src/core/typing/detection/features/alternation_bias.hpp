// velmora.typing.detection.features.alternation_bias: whether letter pairs
// typed by alternating hands come faster than same-hand pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "../analyzer.hpp"
#include "interval_stats.hpp"

namespace velmora::typing::detection {

inline constexpr Flag kReversedAlternationBias = "REVERSED_ALTERNATION_BIAS";
inline constexpr Flag kNoAlternationBias = "NO_ALTERNATION_BIAS";
inline constexpr Flag kWeakAlternationBias = "WEAK_ALTERNATION_BIAS";

// AlternationBiasFeature.MIN_SAMPLE: the least number of pairs of each kind.
inline constexpr std::int64_t kMinSample = 5;

// The details, in key order. Without enough pairs only the two counts are
// reported and "confidence" is "low"; otherwise the means and their
// difference follow and "confidence" is "high".
struct AlternationBias {
    std::int64_t n_alternating = 0;
    std::int64_t n_same_hand = 0;
    bool measured = false;
    double alternating_mean_ms = 0.0;
    double same_hand_mean_ms = 0.0;
    double difference_ms = 0.0;
    // How the host holds each of the three (a float64 from float64 times).
    Held alternating_held = Held::real, same_hand_held = Held::real, difference_held = Held::real;
};

// The hand map's answer for one letter pair (pair `index` of the session's
// digraphs): whether its keys are typed by different hands, or nothing when
// the pair is to be skipped (the map failed with a lookup or missing-attribute
// error). Any other failure is thrown and ends the analysis. Asked only for
// pairs of two letters, in pair order. The default answers from the QWERTY
// table, as the library's HandMap does for letters.
class HandQuery {
public:
    virtual ~HandQuery() = default;
    virtual std::optional<bool> is_alternating(std::size_t index, const Digraph& pair);
};

// Whether the counts of alternating and same-hand pairs fall short of the
// minimum, asked once, after every pair has been sorted.
using TooFewPairs = std::function<bool(std::int64_t n_alternating, std::int64_t n_same_hand)>;

// The two means and their difference where the host forms them, from flight
// times whose arithmetic is its own: handed the digraph indices of each
// side, it forms sum(side) / len(side), alternating side first, and then the
// difference, same-hand minus alternating; then tells, for each bound the
// analysis tests, whether the difference compares below it.
class HostMeans {
public:
    virtual ~HostMeans() = default;
    virtual void form(std::span<const std::size_t> alternating, std::span<const std::size_t> same_hand) = 0;
    virtual bool difference_below(double bound) = 0;
};

// AlternationBiasFeature.analyze: asks the session for its digraphs, then
// the hand query for each letter pair in order, then `too_few`. With
// `host`, the means are the host's and the details hold none of them.
FeatureResult<AlternationBias> alternation_bias(SessionSeries& session, HandQuery& hands,
                                                const TooFewPairs& too_few, HostMeans* host = nullptr);

// The same with the minimum a number (the instance's MIN_SAMPLE): too few
// when either count is below it.
FeatureResult<AlternationBias> alternation_bias(SessionSeries& session, HandQuery& hands,
                                                double min_sample = kMinSample);

}  // namespace velmora::typing::detection
