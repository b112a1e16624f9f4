#include "kinematics.hpp"

#include <algorithm>
#include <cmath>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

// numpy's tau ** k: the square is numpy's own tau * tau, exact to the bit;
// higher powers are the C library's pow, which is what numpy's scalar power
// and its plain power loop give. Where numpy's power loop is vectorised (its
// AVX-512 builds), an array's power may differ from these in the last bit.
double minimum_jerk_pos(double tau) {
    return 10.0 * std::pow(tau, 3.0) - 15.0 * std::pow(tau, 4.0) + 6.0 * std::pow(tau, 5.0);
}

double minimum_jerk_vel(double tau) {
    return 30.0 * (tau * tau) - 60.0 * std::pow(tau, 3.0) + 30.0 * std::pow(tau, 4.0);
}

std::vector<Submovement> plan_submovements(double dx_total, double dy_total,
                                           double total_duration, const Profile& profile,
                                           Draws& rng) {
    const double distance = std::hypot(dx_total, dy_total);
    if (distance < 1.0) return {{dx_total, dy_total, 0.0, total_duration}};

    const double mean = profile.submovement_mean();
    const double count = rng.normal(mean, profile.submovement_std());
    // round() refuses NaN and infinities; any finite count is then clipped.
    if (!std::isfinite(count)) num::py_round(count);
    const std::int64_t n_subs =
        static_cast<std::int64_t>(std::clamp(num::round_half_even(count), 1.0, 5.0));

    std::vector<Submovement> subs;
    double remaining_dx = dx_total, remaining_dy = dy_total;
    double current_time = 0.0;

    // Fast movements overshoot their primary target more often.
    const double effective_speed = distance / num::py_max(total_duration, 0.01);
    const double speed_bias = num::np_clip((effective_speed - 600.0) / 2000.0, -0.05, 0.1);
    const double adjusted_undershoot_mean = profile.undershoot_ratio() + speed_bias;

    for (std::int64_t i = 0; i < n_subs; ++i) {
        const bool is_last = i == n_subs - 1;
        const bool is_first = i == 0;
        double sub_dx, sub_dy;
        if (is_last) {
            sub_dx = remaining_dx;
            sub_dy = remaining_dy;
        } else if (is_first) {
            const double spread = profile.undershoot_noise();
            const double ratio = num::np_clip(rng.normal(adjusted_undershoot_mean, spread), 0.7, 1.08);
            sub_dx = dx_total * ratio;
            sub_dy = dy_total * ratio;
            const double primary_dist = distance * ratio;
            const double primary_speed = num::py_div(primary_dist, total_duration * 0.65);
            // Endpoint scatter grows with speed, split between the axes by
            // their share of the movement.
            const double noise_std = profile.neuromotor_noise_k() * primary_speed;
            sub_dx += rng.normal(0.0, noise_std * std::fabs(dx_total) / (distance + 1e-9));
            sub_dy += rng.normal(0.0, noise_std * std::fabs(dy_total) / (distance + 1e-9));
        } else {
            const double aggressiveness = profile.correction_aggressiveness();
            const double ratio = num::np_clip(rng.normal(aggressiveness, 0.06), 0.6, 0.99);
            sub_dx = remaining_dx * ratio;
            sub_dy = remaining_dy * ratio;
        }

        double sub_frac;
        if (is_first) {
            sub_frac = rng.uniform(0.55, 0.7);
        } else {
            const double remaining_frac = 1.0 - num::py_div(current_time, total_duration);
            sub_frac = rng.uniform(0.5, 0.8) * remaining_frac;
        }
        const double sub_duration = num::py_max(0.04, total_duration * sub_frac);

        if (i > 0) {
            const double overlap = rng.uniform(0.05, 0.2) * sub_duration;
            current_time = num::py_max(current_time - overlap, current_time - 0.05);
        }

        subs.push_back({sub_dx, sub_dy, current_time, sub_duration});
        current_time += sub_duration;
        remaining_dx -= sub_dx;
        remaining_dy -= sub_dy;
        // What is left under half a pixel is for the final pinning.
        if (std::fabs(remaining_dx) < 0.5 && std::fabs(remaining_dy) < 0.5) break;
    }
    return subs;
}

Path compose_trajectory(std::span<const Submovement> submovements, double total_duration,
                        double start_x, double start_y, double sample_rate, Poll poll) {
    const std::int64_t n = std::max<std::int64_t>(10, num::py_int(total_duration * sample_rate));
    Path path;
    path.ts = num::linspace(0.0, total_duration, n, poll);
    const std::vector<double>& ts = path.ts;
    path.xs.assign(ts.size(), 0.0);
    path.ys.assign(ts.size(), 0.0);
    PollMeter meter(poll);  // the submovements may be many, the samples few
    for (const Submovement& sm : submovements) {
        const double onset = sm.onset;
        const double end_t = onset + sm.duration;
        // The grid rises, but the window test is made sample by sample as
        // the mask would make it (NaN times select nothing).
        bool any = false;
        for (std::size_t i = 0; !any && i < ts.size(); ++i) {
            meter.step();
            any = ts[i] >= onset && ts[i] <= end_t;
        }
        if (!any) continue;
        polled_for(ts.size(), poll, [&](std::size_t i) {
            const double t = ts[i];
            if (t >= onset && t <= end_t) {
                const double tau = num::np_clip((t - onset) / sm.duration, 0.0, 1.0);
                const double pos = minimum_jerk_pos(tau);
                path.xs[i] += sm.dx * pos;
                path.ys[i] += sm.dy * pos;
            } else if (t > end_t) {
                path.xs[i] += sm.dx;
                path.ys[i] += sm.dy;
            }
        });
        meter.step(ts.size());
    }
    polled_for(path.xs.size(), poll, [&](std::size_t i) {
        path.xs[i] += start_x;
        path.ys[i] += start_y;
    });
    return path;
}

}  // namespace velmora::mouse
