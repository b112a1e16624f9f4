// Loops whose length a caller sets give the host a chance to stop them every
// few thousand steps, as an interpreted loop can be stopped between any two
// steps: the host checks for a pending interrupt there and throws to abandon
// the loop. The core itself never decides to stop. No poll falls inside a
// draw, so an abandoned call has made whole draws only.
//
// PollMeter and polled_for poll after every kPollEvery steps: a loop that
// ends sooner makes no poll, which keeps short calls as fast as they were.
// A loop of short passes whose number the caller sets counts its steps
// across the passes with one PollMeter.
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

// Counts the steps done and polls each time another kPollEvery are done.
class PollMeter {
public:
    explicit PollMeter(Poll poll) : poll_(poll) {}

    void step(std::size_t steps = 1) {
        if (!poll_) return;
        done_ += steps;
        if (done_ >= static_cast<std::size_t>(kPollEvery)) {
            done_ = 0;
            poll_();
        }
    }

private:
    Poll poll_;
    std::size_t done_ = 0;
};

// body(i) for i from 0 to n - 1 in order, in runs of kPollEvery steps with a
// poll between two runs; the runs are plain loops the compiler can vectorise.
template <class Body>
void polled_for(std::size_t n, Poll poll, Body&& body) {
    constexpr auto run = static_cast<std::size_t>(kPollEvery);
    for (std::size_t lo = 0; lo < n; lo += run) {
        if (poll && lo > 0) poll();
        const std::size_t hi = std::min(n, lo + run);
        for (std::size_t i = lo; i < hi; ++i) body(i);
    }
}

}  // namespace velmora
