// velmora.mouse._internal.kinematics: submovement planning and minimum-jerk
// composition.
#pragma once

#include <span>
#include <vector>

#include "../draws.hpp"
#include "../poll.hpp"
#include "shared_types.hpp"

namespace velmora::mouse {

struct Submovement {
    double dx, dy, onset, duration;
};

// The minimum-jerk position and velocity profiles over normalised time,
// unclipped.
double minimum_jerk_pos(double tau);
double minimum_jerk_vel(double tau);

// Plans one to five overlapping submovements covering (dx_total, dy_total)
// in total_duration seconds. Draws from `rng` in this order: the count, then
// for each submovement its ratio (the first's also its endpoint scatter in x
// and y), its share of the time and, after the first, its overlap.
std::vector<Submovement> plan_submovements(double dx_total, double dy_total,
                                           double total_duration, const Profile& profile,
                                           Draws& rng);

// Sums the submovements' displacements on max(10, int(total_duration *
// sample_rate)) evenly spaced samples from 0 to total_duration, polling with
// `poll` over the samples.
Path compose_trajectory(std::span<const Submovement> submovements, double total_duration,
                        double start_x, double start_y, double sample_rate, Poll poll = nullptr);

}  // namespace velmora::mouse
