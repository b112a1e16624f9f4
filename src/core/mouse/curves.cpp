#include "curves.hpp"

#include <algorithm>
#include <cmath>

#include "../numeric.hpp"

namespace velmora::mouse {

double path_length(std::span<const double> xs, std::span<const double> ys) {
    std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2) return 0.0;
    std::vector<double> steps(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        steps[i] = std::hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]);
    return num::np_sum(steps);
}

std::vector<double> perpendicular_deviations(std::span<const double> xs,
                                             std::span<const double> ys) {
    const double x0 = xs.front(), y0 = ys.front();
    const double dx = xs.back() - x0, dy = ys.back() - y0;
    const double length = std::hypot(dx, dy);
    std::vector<double> out(xs.size(), 0.0);
    if (length < 1e-9) return out;
    for (std::size_t i = 0; i < xs.size(); ++i)
        out[i] = ((xs[i] - x0) * dy - (ys[i] - y0) * dx) / length;
    return out;
}

}  // namespace velmora::mouse
