// velmora.mouse._internal.curves: path curvature and path measures. Every
// loop over the samples polls with `poll`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "../draws.hpp"
#include "../poll.hpp"
#include "shared_types.hpp"

namespace velmora::mouse {

// The unit vector to the right of travel (dx, dy) on the screen, or (0, 0)
// for a direction shorter than 1e-9.
std::pair<double, double> perpendicular_unit(double dx, double dy);

// A smooth arc over n samples: sin^2 rising to 1 at the fraction peak_at of
// the index range, cos^2 falling after it. A negative n fails as numpy's
// linspace does.
std::vector<double> curvature_offset_profile(std::int64_t n, double peak_at = 0.35,
                                             Poll poll = nullptr);

// Bows the path sideways by curvature_amount pixels at its peak (positive:
// to the right of travel from start to end). Declines, drawing nothing, for
// start and end under 2 px apart or an amount under 0.1 px; otherwise draws
// the peak position once. ys must be as long as xs, or a single sample.
std::optional<XY> apply_curvature(std::span<const double> xs, std::span<const double> ys,
                                  Vec2 start, Vec2 end, double curvature_amount, Draws& rng,
                                  Poll poll = nullptr);

// Length along the samples: numpy.sum(numpy.hypot(diff(xs), diff(ys))).
double path_length(std::span<const double> xs, std::span<const double> ys, Poll poll = nullptr);

// Path length over the straight distance between the first and the last
// sample; 1.0 when those two coincide. Needs at least one sample.
double linearity_ratio(std::span<const double> xs, std::span<const double> ys,
                       Poll poll = nullptr);

// Signed distance of every sample from the line through the first and the
// last sample, positive to the left of travel; all zeros when those two
// coincide. Needs at least one sample.
std::vector<double> perpendicular_deviations(std::span<const double> xs,
                                             std::span<const double> ys, Poll poll = nullptr);

}  // namespace velmora::mouse
