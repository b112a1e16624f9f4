/*
 * Perturbs sampled paths with random offsets and counts direction reversals. Neuromotor noise
 * scales normal draws by each sample's speed times the mean time step and the gain, smooths them,
 * then tapers them with sin² so both ends stay fixed. Micro-jitter and tremor add smoothed noise
 * or a sinusoid with drawn frequency and phases, weighted by a ramp that is zero before 70 % or 60
 * % of the samples. A perturber that declines returns nullopt before any draw, so the caller keeps
 * its own coordinates and the generator is not advanced.
 */
#include "noise.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

namespace {

constexpr double pi = std::numbers::pi;

// numpy.convolve(signal, ones(window) / window, mode="same"), in time linear
// in the samples whatever the window (the jitter's grows with the count).
std::vector<double> moving_average(std::span<const double> signal, std::int64_t window, Poll poll) {
    return num::convolve_same_uniform(signal, static_cast<std::size_t>(window),
                                      1.0 / static_cast<double>(window), poll);
}

// Zeros, then a linear ramp from 0.0 to 1.0 over the samples from
// int(share * n) on.
std::vector<double> tail_envelope(std::size_t n, double share, Poll poll) {
    std::vector<double> envelope(n, 0.0);
    // For n = 10 and share 0.7 the ramp starts at index 7 and spans three samples: 0.0, 0.5, 1.0.
    const auto start_idx = static_cast<std::size_t>(num::py_int(share * static_cast<double>(n)));
    const std::vector<double> ramp =
        num::linspace(0.0, 1.0, static_cast<std::int64_t>(n - start_idx), poll);
    std::copy(ramp.begin(), ramp.end(), envelope.begin() + static_cast<std::ptrdiff_t>(start_idx));
    return envelope;
}

// Throws numpy's broadcast error; the perturbers call it only after the x pass and all draws, so a
// mismatched ys throws with the generator already advanced.
void require_length(std::size_t got, std::size_t n) {
    if (got != n) num::broadcast_error(got, n);
}

}  // namespace

std::optional<std::vector<double>> smooth(std::span<const double> signal, std::int64_t window,
                                          Poll poll) {
    // Returning nullopt rather than a copy tells the caller to keep its original signal.
    if (window < 2) return std::nullopt;
    return moving_average(signal, window, poll);
}

std::optional<XY> add_neuromotor_noise(std::span<const double> xs, std::span<const double> ys,
                                       std::span<const double> ts, double noise_k, Draws& rng,
                                       Poll poll) {
    // Checked before any draw, so a declined call leaves the generator untouched; the gradient
    // needs at least two samples.
    if (ts.size() < 3) return std::nullopt;
    for (std::size_t len : {xs.size(), ys.size()})
        if (len != ts.size())
            throw std::invalid_argument(
                "when 1d, distances must match the length of the corresponding dimension");
    const std::size_t n = xs.size();

    const num::Gradient gradient(ts, poll);
    const std::vector<double> vx = gradient(xs), vy = gradient(ys);
    const double dt_mean = num::np_mean(num::diff(ts, poll));
    // The spread at each sample is the distance covered in one mean step at
    // that sample's speed, times the gain.
    std::vector<double> noise_std(n);
    polled_for(n, poll, [&](std::size_t i) { noise_std[i] = noise_k * std::hypot(vx[i], vy[i]) * dt_mean; });

    // n / 5 clamped to 3..25: n = 10 gives 3, n = 50 gives 10, n = 200 gives 25.
    const auto window = static_cast<std::int64_t>(std::max<std::size_t>(3, std::min<std::size_t>(25, n / 5)));
    std::vector<double> draw(n);
    // The buffer is refilled per call, and x is drawn before y, which fixes which normals each
    // axis gets.
    auto smoothed_draw = [&] {
        rng.standard_normal(draw);
        // Scaling happens before smoothing, so each smoothed value mixes neighbouring samples'
        // spreads.
        polled_for(n, poll, [&](std::size_t i) { draw[i] *= noise_std[i]; });
        return moving_average(draw, window, poll);
    };
    const std::vector<double> nx = smoothed_draw();
    const std::vector<double> ny = smoothed_draw();

    // sin²(π·i/(n−1)) is 0 at the first and last sample and 1 at the middle, so the path still
    // starts and ends exactly where it did.
    std::vector<double> taper = num::linspace(0.0, pi, static_cast<std::int64_t>(n), poll);
    polled_for(n, poll, [&](std::size_t i) {
        const double s = std::sin(taper[i]);
        taper[i] = s * s;
    });
    XY out{std::vector<double>(n), std::vector<double>(n)};
    polled_for(n, poll, [&](std::size_t i) {
        out.xs[i] = xs[i] + nx[i] * taper[i];
        out.ys[i] = ys[i] + ny[i] * taper[i];
    });
    return out;
}

std::optional<XY> add_micro_jitter(std::span<const double> xs, std::span<const double> ys,
                                   double amplitude, Draws& rng, Poll poll) {
    if (amplitude < 0.01 || xs.size() < 4) return std::nullopt;
    const std::size_t n = xs.size();
    const std::vector<double> envelope = tail_envelope(n, 0.7, poll);
    // n / 60 with a floor of 2: any count below 180 gives 2, and 300 samples give 5.
    const auto window = static_cast<std::int64_t>(std::max<std::size_t>(2, n / 60));
    std::vector<double> draw(n);
    auto jitter = [&] {
        rng.standard_normal(draw);
        std::vector<double> j = moving_average(draw, window, poll);
        // Here the amplitude and envelope multiply after smoothing, unlike the neuromotor noise.
        polled_for(n, poll, [&](std::size_t i) { j[i] = j[i] * amplitude * envelope[i]; });
        return j;
    };
    const std::vector<double> jx = jitter();
    const std::vector<double> jy = jitter();
    XY out{std::vector<double>(n), std::vector<double>(n)};
    polled_for(n, poll, [&](std::size_t i) { out.xs[i] = xs[i] + jx[i]; });
    require_length(ys.size(), n);
    polled_for(n, poll, [&](std::size_t i) { out.ys[i] = ys[i] + jy[i]; });
    return out;
}

std::optional<XY> add_physiological_tremor(std::span<const double> xs, std::span<const double> ys,
                                           std::span<const double> ts, double amplitude,
                                           Draws& rng, Poll poll) {
    if (amplitude < 0.01 || xs.size() < 8) return std::nullopt;
    // Frequency and both phases are drawn in this order on every accepted call, before any length
    // check.
    const double freq = rng.uniform(5.0, 10.0);
    const double phase_x = rng.uniform(0.0, 2.0 * pi);
    const double phase_y = rng.uniform(0.0, 2.0 * pi);
    const std::size_t n = xs.size();
    const std::vector<double> envelope = tail_envelope(n, 0.6, poll);
    require_length(ts.size(), n);
    const double omega = 2.0 * pi * freq;
    XY out{std::vector<double>(n), std::vector<double>(n)};
    polled_for(n, poll, [&](std::size_t i) {
        out.xs[i] = xs[i] + amplitude * std::sin(omega * ts[i] + phase_x) * envelope[i];
    });
    require_length(ys.size(), n);
    polled_for(n, poll, [&](std::size_t i) {
        out.ys[i] = ys[i] + amplitude * std::sin(omega * ts[i] + phase_y) * envelope[i];
    });
    return out;
}

std::int64_t direction_flips(std::span<const double> delta, Poll poll) {
    std::int64_t count = 0, kept = 0;
    bool last_positive = false;
    polled_for(delta.size(), poll, [&](std::size_t i) {
        const double d = delta[i];
        // Moves of 0.05 or less, and NaN, are skipped without resetting the last direction: deltas
        // 1, 0.01, −1, 2 give two flips.
        if (!(std::fabs(d) > 0.05)) return;
        const bool positive = d > 0.0;
        if (kept > 0 && positive != last_positive) ++count;
        last_positive = positive;
        ++kept;
    });
    return count;
}

std::int64_t count_direction_flips(std::span<const double> coords, Poll poll) {
    // Fewer than three coordinates give at most one step, so no flip is possible.
    if (coords.size() < 3) return 0;
    return direction_flips(num::diff(coords, poll), poll);
}

}  // namespace velmora::mouse
