/*
 * Applies linear fatigue; for example, coefficient 0.01 at count 5 turns 100 ms into 105 ms.
 */
#include "fatigue.hpp"

namespace velmora::typing::fatigue {

double stretch(double coefficient, std::int64_t count, double base_ms) {
    return base_ms * (1.0 + coefficient * static_cast<double>(count));
}

}  // namespace velmora::typing::fatigue
