// velmora.typing.simulation.timing.fatigue: every stretched value slows the
// next one a little more.
#pragma once

#include <cstdint>

namespace velmora::typing::fatigue {

// base_ms stretched by the factor of the `count`-th value since the last
// reset: base_ms * (1.0 + coefficient * count).
double stretch(double coefficient, std::int64_t count, double base_ms);

// The model's state: the coefficient copied from the profile once, and the
// number of values stretched since construction or the last reset.
struct Counter {
    double coefficient;
    std::int64_t keystroke_count = 0;

    double apply(double base_ms) { return stretch(coefficient, keystroke_count++, base_ms); }
    void reset() { keystroke_count = 0; }
};

}  // namespace velmora::typing::fatigue
