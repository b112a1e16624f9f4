#include "features.hpp"

#include <algorithm>
#include <cmath>

#include "../npmath.hpp"
#include "../numeric.hpp"
#include "curves.hpp"

namespace velmora::mouse {

std::vector<double> velocities(std::span<const double> xs, std::span<const double> ys,
                               std::span<const double> ts) {
    if (ts.size() < 2) return std::vector<double>(ts.size(), 0.0);
    std::vector<double> speed = num::gradient(xs, ts);
    const std::vector<double> vy = num::gradient(ys, ts);
    for (std::size_t i = 0; i < speed.size(); ++i) speed[i] = std::hypot(speed[i], vy[i]);
    return speed;
}

std::vector<double> rebase_times(std::span<const double> ts) {
    std::vector<double> out(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) out[i] = ts[i] - ts[0];
    return out;
}

std::int64_t flips(std::span<const double> delta) {
    std::int64_t count = 0, kept = 0;
    bool last_positive = false;
    for (double d : delta) {
        if (!(std::fabs(d) > 0.05)) continue;
        const bool positive = d > 0.0;
        if (kept > 0 && positive != last_positive) ++count;
        last_positive = positive;
        ++kept;
    }
    return count;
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
    const std::vector<double> kernel(window, 1.0 / static_cast<double>(window));
    const std::vector<double> smoothed = num::convolve_same(speed, kernel);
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
    fv.area_under_curve = num::trapezoid(a, num::linspace(0.0, 1.0, n));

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

    fv.x_direction_flips = flips(num::diff(xs));
    fv.y_direction_flips = flips(num::diff(ys));
    fv.jitter_density =
        static_cast<double>(fv.x_direction_flips + fv.y_direction_flips) / (m.arc + 1e-9);

    const std::vector<double> intervals = num::diff(ts);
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
