// velmora.typing.detection.features.intraword_curve: whether flight times
// depend on where a character stands inside its word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "../analyzer.hpp"
#include "interval_stats.hpp"

namespace velmora::typing::detection {

inline constexpr Flag kFlatIntrawordCurve = "FLAT_INTRAWORD_CURVE";
inline constexpr Flag kNearlyFlatIntrawordCurve = "NEARLY_FLAT_INTRAWORD_CURVE";

// The module's MIN_SAMPLES: the least number of intra-word positions.
inline constexpr std::int64_t kMinSamples = 10;

// The details. Too few positions, or fewer than three per-position means,
// give only "confidence" "low" and "n_samples"; a fit gives, in key order,
// "quadratic_a", "quadratic_b", "quadratic_c", "sd_across_positions_ms",
// "n_samples" and "n_position_means". `rank` is the fit's rank; below the
// fit's order numpy warns that the fit may be poorly conditioned.
struct IntraWordCurve {
    bool measured = false;
    double quadratic_a = 0.0;
    double quadratic_b = 0.0;
    double quadratic_c = 0.0;
    double sd_across_positions_ms = 0.0;
    std::int64_t n_samples = 0;
    std::int64_t n_position_means = 0;
    std::int64_t rank = 0;
    bool poorly_conditioned = false;
};

// Whether the number of intra-word positions falls short of the minimum.
using TooFewPositions = std::function<bool(std::int64_t n_positions)>;

// The fit where the host forms the per-position means, from flight times
// whose arithmetic is its own: handed each mean's relative place and the
// positions it averages (indices into the session's positions), in order,
// it fills in the fit's coefficients and rank and the means' sd, as numpy
// gives them for the array of those means.
class HostCurve {
public:
    virtual ~HostCurve() = default;
    virtual void fit(std::span<const double> pos_frac, std::span<const std::vector<std::size_t>> groups,
                     IntraWordCurve& d) = 0;
};

// The quadratic fit of float64 means at their relative places, and their sd
// (ddof 1): the coefficients, the rank and the sd in `d`. Throws
// num::LinAlgError where numpy's fit would: when every point stands at
// relative position 0.
void fit_curve(std::span<const double> pos_frac, std::span<const double> mean_ft, IntraWordCurve& d);

// IntraWordCurveFeature.analyze: asks the session for its intra-word
// positions, then `too_few` about their number. The positions are
// grouped by word length and then by position, each in order of first
// appearance, and each group's flight times averaged with the host's sum
// (by `host`, when given).
FeatureResult<IntraWordCurve> intraword_curve(SessionSeries& session, const TooFewPositions& too_few,
                                              HostCurve* host = nullptr);

// The same with the minimum a number (the module's MIN_SAMPLES).
FeatureResult<IntraWordCurve> intraword_curve(SessionSeries& session, double min_samples = kMinSamples);

}  // namespace velmora::typing::detection
