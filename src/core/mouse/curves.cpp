#include "curves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

namespace {

// Element i of an operand that may be a single broadcast element.
double at(std::span<const double> a, std::size_t i) { return a[a.size() == 1 ? 0 : i]; }

}  // namespace

std::pair<double, double> perpendicular_unit(double dx, double dy) {
    const double length = std::hypot(dx, dy);
    if (length < 1e-9) return {0.0, 0.0};
    return {-dy / length, dx / length};
}

std::vector<double> curvature_offset_profile(std::int64_t n, double peak_at, Poll poll) {
    constexpr double pi = std::numbers::pi;
    std::vector<double> t = num::linspace(0.0, 1.0, n, poll);
    // numpy evaluates both sides everywhere and picks one; each sample
    // needs only the side it takes.
    polled_for(t.size(), poll, [&](std::size_t i) {
        double& v = t[i];
        if (v <= peak_at) {
            const double s = std::sin(pi * v / (2.0 * peak_at));
            v = s * s;
        } else {
            const double c = std::cos(pi * (v - peak_at) / (2.0 * (1.0 - peak_at)));
            v = c * c;
        }
    });
    return t;
}

std::optional<XY> apply_curvature(std::span<const double> xs, std::span<const double> ys,
                                  Vec2 start, Vec2 end, double curvature_amount, Draws& rng,
                                  Poll poll) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double distance = std::hypot(dx, dy);
    if (distance < 2.0) return std::nullopt;
    if (std::fabs(curvature_amount) < 0.1) return std::nullopt;
    const auto [px, py] = perpendicular_unit(dx, dy);
    const double peak_at = num::np_clip(rng.normal(0.35, 0.07), 0.15, 0.6);
    const std::vector<double> profile =
        curvature_offset_profile(static_cast<std::int64_t>(xs.size()), peak_at, poll);
    const double ax = px * curvature_amount, ay = py * curvature_amount;
    XY out;
    out.xs.resize(xs.size());
    polled_for(xs.size(), poll, [&](std::size_t i) { out.xs[i] = xs[i] + ax * profile[i]; });
    out.ys.resize(num::broadcast_length(ys.size(), profile.size()));
    polled_for(out.ys.size(), poll, [&](std::size_t i) { out.ys[i] = at(ys, i) + ay * at(profile, i); });
    return out;
}

double path_length(std::span<const double> xs, std::span<const double> ys, Poll poll) {
    const std::size_t nx = xs.size() < 2 ? 0 : xs.size() - 1;
    const std::size_t ny = ys.size() < 2 ? 0 : ys.size() - 1;
    const std::size_t n = num::broadcast_length(nx, ny);
    if (n == 0) return 0.0;
    std::vector<double> steps(n);
    polled_for(n, poll, [&](std::size_t i) {
        const std::size_t ix = nx == 1 ? 0 : i, iy = ny == 1 ? 0 : i;
        steps[i] = std::hypot(xs[ix + 1] - xs[ix], ys[iy + 1] - ys[iy]);
    });
    return num::np_sum(steps);
}

double linearity_ratio(std::span<const double> xs, std::span<const double> ys, Poll poll) {
    if (xs.empty()) num::index_error(-1, 0);
    if (ys.empty()) num::index_error(-1, 0);
    const double straight = std::hypot(xs.back() - xs.front(), ys.back() - ys.front());
    if (straight < 1e-9) return 1.0;
    return path_length(xs, ys, poll) / straight;
}

std::vector<double> perpendicular_deviations(std::span<const double> xs,
                                             std::span<const double> ys, Poll poll) {
    if (xs.empty()) num::index_error(0, 0);
    if (ys.empty()) num::index_error(0, 0);
    const double x0 = xs.front(), y0 = ys.front();
    const double dx = xs.back() - x0, dy = ys.back() - y0;
    const double length = std::hypot(dx, dy);
    if (length < 1e-9) return std::vector<double>(xs.size(), 0.0);
    std::vector<double> out(num::broadcast_length(xs.size(), ys.size()));
    polled_for(out.size(), poll, [&](std::size_t i) {
        out[i] = ((at(xs, i) - x0) * dy - (at(ys, i) - y0) * dx) / length;
    });
    return out;
}

}  // namespace velmora::mouse
