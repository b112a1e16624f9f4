#include "movement.hpp"

#include <cmath>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

namespace {

// Irregular sample times that still add up to the movement time.
void retime(Path& path, double total_duration, Draws& rng, Poll poll) {
    const std::size_t n = path.xs.size();
    // Only a substituted stage can break the path's shape.
    if (path.ys.size() != n) num::broadcast_error(n, path.ys.size());
    if (path.ts.size() < 2) num::index_error(1, path.ts.size());
    if (n == 0) throw std::invalid_argument("negative dimensions are not allowed");
    const double dt = path.ts[1] - path.ts[0];
    std::vector<double> intervals(n - 1);
    rng.normal(0.0, 0.1 * dt, intervals);
    const double floor = 0.2 * dt;
    polled_for(n - 1, poll, [&](std::size_t k) { intervals[k] = num::np_maximum(dt + intervals[k], floor); });
    const double factor = total_duration / num::np_sum(intervals);
    polled_for(n - 1, poll, [&](std::size_t k) { intervals[k] *= factor; });
    path.ts.assign(n, 0.0);
    if (n > 1) path.ts[1] = intervals[0];
    if (n > 2)
        polled_for(n - 2, poll, [&](std::size_t k) { path.ts[k + 2] = path.ts[k + 1] + intervals[k + 1]; });
    path.ts[n - 1] = total_duration;
}

}  // namespace

Path generate_core(Vec2 start, Vec2 end, const Profile& p, Draws& rng, Stages& stages, Poll poll) {
    const double dx_total = end.x - start.x, dy_total = end.y - start.y;
    const double distance = std::hypot(dx_total, dy_total);
    if (distance < 1.0) return {{start.x, end.x}, {start.y, end.y}, {0.0, 0.05}};

    const double base_duration = stages.movement_duration(distance, p);
    const double duration_jitter = rng.normal(0.0, 0.2 * base_duration);
    const double total_duration = num::py_max(0.06, base_duration + duration_jitter);

    const std::vector<Submovement> submovements =
        stages.plan_submovements(dx_total, dy_total, total_duration, p, rng);
    Path path = stages.compose_trajectory(submovements, total_duration, start.x, start.y, p);

    // The bow is at least 5 % and at most 13 % of the distance, to either side.
    constexpr double min_curv = 0.05, max_curv = 0.13;
    const double bias = p.curvature_bias();
    double raw_curv = rng.normal(bias, p.curvature_noise());
    if (std::fabs(raw_curv) < min_curv) raw_curv = raw_curv >= 0.0 ? min_curv : -min_curv;
    raw_curv = num::np_clip(raw_curv, -max_curv, max_curv);
    stages.apply_curvature(path, start, end, distance * raw_curv, rng);

    stages.add_neuromotor_noise(path, p, rng);
    stages.add_micro_jitter(path, p, rng);
    retime(path, total_duration, rng, poll);

    path.xs.back() = end.x;
    path.ys.back() = end.y;
    return path;
}

std::array<double, kProfileFieldCount> random_profile(Draws& rng) {
    auto clip = [](double v, double lo, double hi) { return num::py_min(num::py_max(v, lo), hi); };
    std::array<double, kProfileFieldCount> v;
    // Drawn in field order.
    auto set = [&](ProfileField f, double value) { v[static_cast<std::size_t>(f)] = value; };
    using enum ProfileField;
    set(fitts_a, rng.normal(0.127, 0.02));
    set(fitts_b, rng.normal(0.157, 0.025));
    set(undershoot_ratio, clip(rng.normal(0.9, 0.04), 0.78, 0.98));
    set(undershoot_noise, clip(rng.normal(0.05, 0.015), 0.02, 0.1));
    set(neuromotor_noise_k, clip(rng.normal(0.04, 0.015), 0.015, 0.09));
    set(curvature_bias, rng.normal(0.08, 0.04));
    set(curvature_noise, clip(rng.normal(0.04, 0.01), 0.01, 0.08));
    set(submovement_mean, clip(rng.normal(2.8, 0.5), 1.5, 4.5));
    set(submovement_std, clip(rng.normal(0.6, 0.15), 0.2, 1.0));
    set(correction_aggressiveness, clip(rng.normal(0.92, 0.04), 0.75, 0.99));
    set(jitter_amplitude, clip(rng.normal(0.6, 0.2), 0.1, 1.5));
    constexpr double rates[] = {60.0, 100.0, 125.0, 144.0};
    set(sample_rate, rng.choice(rates));
    set(speed_factor, clip(rng.normal(1.0, 0.12), 0.7, 1.4));
    return v;
}

void generate_batch(Chain& chain, Draws& rng) {
    const std::size_t n = chain.size();
    if (n < 2) return;
    double time_offset = 0.0;
    Vec2 a = chain.waypoint(0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Vec2 b = chain.waypoint(i + 1);
        const Endpoint from{a, static_cast<std::ptrdiff_t>(i)};
        const Endpoint to{b, static_cast<std::ptrdiff_t>(i + 1)};
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double dist = std::hypot(dx, dy);
        if (dist > 400.0 && rng.random() < 0.3) {
            // Split the leg at a mid-point pushed up to 8 px to one side.
            const double split_t = rng.uniform(0.4, 0.6);
            const double mid_x = a.x + dx * split_t;
            const double mid_y = a.y + dy * split_t;
            const double perp_x = -dy / (dist + 1e-9);
            const double perp_y = dx / (dist + 1e-9);
            const double jitter_px = rng.uniform(-8.0, 8.0);
            const Endpoint mid{{mid_x + perp_x * jitter_px, mid_y + perp_y * jitter_px}, -1};
            double last = chain.add_segment(from, mid, time_offset);
            time_offset = last + rng.uniform(0.08, 0.2);
            last = chain.add_segment(mid, to, time_offset);
            time_offset = last + rng.uniform(0.05, 0.15);
        } else {
            const double last = chain.add_segment(from, to, time_offset);
            time_offset = last + rng.uniform(0.05, 0.15);
        }
        a = b;
    }
}

}  // namespace velmora::mouse
