// velmora.mouse._internal.noise: neuromotor noise, micro-jitter and tremor.
// Every loop over the samples polls with `poll`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "../draws.hpp"
#include "../poll.hpp"
#include "shared_types.hpp"

namespace velmora::mouse {

// Moving average of `window` equal weights, numpy.convolve(..., "same"); a
// window under 2 leaves the signal as it is (nullopt: use the signal itself).
std::optional<std::vector<double>> smooth(std::span<const double> signal, std::int64_t window,
                                          Poll poll = nullptr);

// Speed-dependent, smoothed noise, tapered to zero at both ends. Declines,
// drawing nothing, for fewer than 3 times; xs and ys must match ts.
std::optional<XY> add_neuromotor_noise(std::span<const double> xs, std::span<const double> ys,
                                       std::span<const double> ts, double noise_k, Draws& rng,
                                       Poll poll = nullptr);

// Smoothed offsets ramping in over the last 30 % of the samples. Declines,
// drawing nothing, for an amplitude under 0.01 or fewer than 4 samples.
std::optional<XY> add_micro_jitter(std::span<const double> xs, std::span<const double> ys,
                                   double amplitude, Draws& rng, Poll poll = nullptr);

// A 5-10 Hz sinusoid ramping in over the last 40 % of the samples. Declines,
// drawing nothing, for an amplitude under 0.01 or fewer than 8 samples.
std::optional<XY> add_physiological_tremor(std::span<const double> xs, std::span<const double> ys,
                                           std::span<const double> ts, double amplitude,
                                           Draws& rng, Poll poll = nullptr);

// Reversals of direction among the moves `delta` larger than 0.05.
std::int64_t direction_flips(std::span<const double> delta, Poll poll = nullptr);

// The same over the steps between successive coordinates.
std::int64_t count_direction_flips(std::span<const double> coords, Poll poll = nullptr);

}  // namespace velmora::mouse
