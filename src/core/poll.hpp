// Loops whose length a caller sets give the host a chance to stop them every
// few thousand steps, as an interpreted loop can be stopped between any two
// steps: the host checks for a pending interrupt there and throws to abandon
// the loop. The core itself never decides to stop. No poll falls inside a
// draw, so an abandoned call has made whole draws only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velmora {

// Throws to stop the loop; null polls nothing.
using Poll = void (*)();

inline constexpr std::int64_t kPollEvery = 4096;

// Polls at step 0 and every kPollEvery steps after.
inline void poll_at(std::int64_t step, Poll poll) {
    if (poll && (step & (kPollEvery - 1)) == 0) poll();
}

// body(i) for i from 0 to n - 1, polling before each run of kPollEvery steps;
// the runs themselves are plain loops the compiler can vectorise.
template <class Body>
void polled_for(std::size_t n, Poll poll, Body&& body) {
    constexpr auto run = static_cast<std::size_t>(kPollEvery);
    for (std::size_t lo = 0; lo < n; lo += run) {
        if (poll) poll();
        const std::size_t hi = std::min(n, lo + run);
        for (std::size_t i = lo; i < hi; ++i) body(i);
    }
}

}  // namespace velmora
