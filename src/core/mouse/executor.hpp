// velmora.mouse.executor: the replay schedule. Waiting and moving the cursor
// are the host's business; what is decided here is when each point is due,
// how long to wait for it, and which pixel it lands on.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora::mouse {

// The slowest replay a MouseExecutor is built with: 1/100 of real time.
inline constexpr double kMinSpeedMultiplier = 0.01;

// When the point stamped `t` is due on the wall clock: its offset from the
// first point's stamp, scaled by the replay speed, added to the one clock
// reading taken at the start. Measuring every point from that one origin,
// never from the point before, keeps lateness from piling up. Throws
// ZeroDivision for a speed of 0, as the host's division does.
double due_time(double start_wall, double t, double traj_start, double speed);

// How long to wait, when the clock reads `now`, for a point due at `due`:
// all of the remaining time in one wait, or 0 when the point is due or late
// (a NaN due time counts as late).
double wait_before(double due, double now);

// The integer pixel a coordinate is sent as: nearest, ties to even. Empty
// when the host's round() would not give a machine integer (NaN, infinities,
// magnitudes past 2^53), so that the caller can let the host fail or
// compute the big integer itself.
std::optional<std::int64_t> screen_pixel(double v);

}  // namespace velmora::mouse
