#include "features.hpp"

#include <algorithm>
#include <cmath>

#include "../npmath.hpp"
#include "../numeric.hpp"
#include "curves.hpp"
#include "noise.hpp"

namespace velmora::mouse {

std::vector<double> velocities(std::span<const double> xs, std::span<const double> ys,
                               std::span<const double> ts) {
    std::vector<double> speed(ts.size(), 0.0);
    if (ts.size() < 2) return speed;
    const num::Gradient gradient(ts);
    const std::vector<double> vx = gradient(xs), vy = gradient(ys);
    for (std::size_t i = 0; i < speed.size(); ++i) speed[i] = std::hypot(vx[i], vy[i]);
    return speed;
}

std::vector<double> rebase_times(std::span<const double> ts) {
    std::vector<double> out(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) out[i] = ts[i] - ts[0];
    return out;
}

double fitts_ratio(double duration, double ratio) {
    const double id = std::log2(ratio);
    const double predicted_mt = 0.127 + 0.157 * id;
    return predicted_mt > 0.0 ? duration / predicted_mt : 1.0;
}

namespace {

// Significant peaks of the speed smoothed by a moving average.
std::int64_t submovement_count(std::span<const double> speed) {
    const std::size_t n = speed.size();
    const std::size_t window = std::max<std::size_t>(3, n / 15);
    const std::vector<double> smoothed =
        num::convolve_same_uniform(speed, window, 1.0 / static_cast<double>(window));
    const double threshold = 0.2 * num::np_max(smoothed);
    std::int64_t count = 0;
    for (std::size_t j = 1; j + 1 < n; ++j)
        if (smoothed[j] > smoothed[j - 1] && smoothed[j] > smoothed[j + 1] && smoothed[j] > threshold)
            ++count;
    return std::max<std::int64_t>(1, count);
}

}  // namespace

FeatureVector extract_from(std::span<const double> xs, std::span<const double> ys,
                           std::span<const double> ts, const PathMeasures& m,
                           double target_width) {
    FeatureVector fv;
    const std::size_t n = xs.size();
    if (n < 3) return fv;

    fv.distance_pixels = std::hypot(xs[n - 1] - xs[0], ys[n - 1] - ys[0]);
    const double straight = fv.distance_pixels;
    fv.duration_seconds = ts[n - 1] - ts[0];

    fv.linearity_ratio = straight > 1e-9 ? m.arc / straight : 1.0;

    std::vector<double> a(m.deviations.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::fabs(m.deviations[i]);
    fv.max_abs_deviation = num::np_max(a);
    fv.avg_deviation = num::np_mean(a);
    fv.area_under_curve = num::trapezoid_unit(a);

    const double peak = num::np_max(m.speed);
    if (peak > 1e-9) {
        const std::size_t peak_idx = num::argmax(m.speed);
        fv.time_to_peak_velocity_ratio =
            fv.duration_seconds > 0.0 ? ts[peak_idx] / fv.duration_seconds : 0.5;
        const double mean = num::np_mean(m.speed);
        fv.velocity_peak_to_mean_ratio = peak / mean;
        fv.velocity_cv = mean > 0.0 ? num::np_std(m.speed) / mean : 0.0;
        fv.deceleration_tail_ratio = 1.0 - fv.time_to_peak_velocity_ratio;
    }

    if (n > 4) fv.estimated_submovement_count = submovement_count(m.speed);

    if (straight > 1.0) {
        const double ex = xs[n - 1] - xs[0], ey = ys[n - 1] - ys[0];
        const double straight_sq = straight * straight;
        bool any = false;
        double farthest = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double proj = ((xs[i] - xs[0]) * ex + (ys[i] - ys[0]) * ey) / straight_sq;
            if (proj > 1.02) {
                farthest = any ? std::max(farthest, proj) : proj;
                any = true;
            }
        }
        fv.has_overshoot = any;
        if (any) fv.correction_distance = farthest * straight - straight;
    }

    // One buffer serves for the x moves, the y moves and the time steps.
    std::vector<double> steps(n - 1);
    auto successive = [&](std::span<const double> v) {
        for (std::size_t i = 0; i + 1 < n; ++i) steps[i] = v[i + 1] - v[i];
        return std::span<const double>(steps);
    };
    fv.x_direction_flips = direction_flips(successive(xs));
    fv.y_direction_flips = direction_flips(successive(ys));
    fv.jitter_density =
        static_cast<double>(fv.x_direction_flips + fv.y_direction_flips) / (m.arc + 1e-9);

    const std::span<const double> intervals = successive(ts);
    if (intervals.size() > 1) {
        const double mean = num::np_mean(intervals);
        if (mean > 1e-9) fv.inter_sample_cv = num::np_std(intervals) / mean;
    }

    if (fv.distance_pixels > 1.0 && target_width > 0.0)
        fv.fitts_ratio = fitts_ratio(fv.duration_seconds, 2.0 * fv.distance_pixels / target_width);
    return fv;
}

FeatureVector extract_all(std::span<const double> xs, std::span<const double> ys,
                          std::span<const double> ts, double target_width) {
    if (xs.size() < 3) return {};
    const std::vector<double> rebased = rebase_times(ts);
    const std::vector<double> speed = velocities(xs, ys, rebased);
    const double arc = path_length(xs, ys);
    const std::vector<double> deviations = perpendicular_deviations(xs, ys);
    return extract_from(xs, ys, rebased, {speed, arc, deviations}, target_width);
}

}  // namespace velmora::mouse
