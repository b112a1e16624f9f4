// Loops whose length a caller sets give the host a chance to stop them every
// few thousand steps, as an interpreted loop can be stopped between any two
// steps: the host checks for a pending interrupt there and throws to abandon
// the loop. The core itself never decides to stop.
#pragma once

#include <cstdint>

namespace velmora {

// Throws to stop the loop; null polls nothing.
using Poll = void (*)();

// Polls at step 0 and every 4096 steps after.
inline void poll_at(std::int64_t step, Poll poll) {
    if (poll && (step & 4095) == 0) poll();
}

}  // namespace velmora
