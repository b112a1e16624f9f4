// velmora.mouse._internal.curves: path curvature and path measures.
#pragma once

#include <span>
#include <vector>

namespace velmora::mouse {

// Length along the samples: numpy.sum(numpy.hypot(diff(xs), diff(ys))).
double path_length(std::span<const double> xs, std::span<const double> ys);

// Signed distance of every sample from the line through the first and the
// last sample, positive to the left of travel; all zeros when those two
// coincide. Needs at least one sample.
std::vector<double> perpendicular_deviations(std::span<const double> xs,
                                             std::span<const double> ys);

}  // namespace velmora::mouse
