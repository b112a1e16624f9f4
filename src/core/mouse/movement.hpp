// velmora.mouse.movement: the generation pipeline of HumanMouse, its random
// profiles and its waypoint chains.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "../draws.hpp"
#include "../poll.hpp"
#include "shared_types.hpp"
#include "kinematics.hpp"

namespace velmora::mouse {

// The stages the pipeline runs, each one as the module function of that
// name would run it. The library's own stages are the functions of fitts,
// kinematics, curves and noise; a host may substitute any of them. The
// perturbing stages replace the path's xs and ys, or leave them when they
// decline. Each stage reads the profile fields it needs itself.
class Stages {
public:
    // The target width is the host's to supply.
    virtual double movement_duration(double distance, const Profile& p) = 0;
    virtual std::vector<Submovement> plan_submovements(double dx_total, double dy_total,
                                                       double total_duration, const Profile& p,
                                                       Draws& rng) = 0;
    // Reads sample_rate.
    virtual Path compose_trajectory(const std::vector<Submovement>& submovements,
                                    double total_duration, double start_x, double start_y,
                                    const Profile& p) = 0;
    virtual void apply_curvature(Path& path, Vec2 start, Vec2 end, double curvature_amount,
                                 Draws& rng) = 0;
    // Reads neuromotor_noise_k.
    virtual void add_neuromotor_noise(Path& path, const Profile& p, Draws& rng) = 0;
    // Reads jitter_amplitude.
    virtual void add_micro_jitter(Path& path, const Profile& p, Draws& rng) = 0;

protected:
    ~Stages() = default;
};

// One movement from start to end: n >= 10 samples whose first is the start at
// t 0 and whose last is the end at the drawn movement time; for points under
// 1 px apart, the start at 0.0 and the end at 0.05, with no draw. The
// re-timing polls with `poll` over the samples (the stages poll themselves).
Path generate_core(Vec2 start, Vec2 end, const Profile& profile, Draws& rng, Stages& stages,
                   Poll poll = nullptr);

// The values of a random profile, in field order.
std::array<double, kProfileFieldCount> random_profile(Draws& rng);

// One end of a chained segment: a waypoint (its index) or the displaced
// mid-point of a split leg (index -1).
struct Endpoint {
    Vec2 at;
    std::ptrdiff_t waypoint;
};

// What a waypoint chain needs from its host.
class Chain {
public:
    virtual std::size_t size() = 0;
    // The coordinates of waypoint i; asked for once per index, in order.
    virtual Vec2 waypoint(std::size_t i) = 0;
    // Generates the segment from `from` to `to`, shifts it by time_offset when
    // that is positive, appends it to the result and returns its last t.
    virtual double add_segment(const Endpoint& from, const Endpoint& to, double time_offset) = 0;

protected:
    ~Chain() = default;
};

// Chains movements through the waypoints on one timeline, splitting some
// long legs at a displaced mid-point.
void generate_batch(Chain& chain, Draws& rng);

}  // namespace velmora::mouse
