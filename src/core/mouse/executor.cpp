#include "executor.hpp"

#include <cmath>

#include "../numeric.hpp"

namespace velmora::mouse {

double due_time(double start_wall, double t, double traj_start, double speed) {
    return start_wall + num::py_div(t - traj_start, speed);
}

double wait_before(double due, double now) {
    // due > now makes due - now positive: subtraction of distinct doubles
    // never gives zero.
    return due > now ? due - now : 0.0;
}

std::optional<std::int64_t> screen_pixel(double v) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (!(std::fabs(v) < kExact)) return std::nullopt;
    return num::py_round(v);
}

}  // namespace velmora::mouse
