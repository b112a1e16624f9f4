#include "fitts.hpp"

#include <cmath>

namespace velmora::mouse {

double index_of_difficulty(double distance, double target_width) {
    const double width = num::py_max(target_width, 0.5);
    return std::log2(2.0 * distance / width);
}

}  // namespace velmora::mouse
