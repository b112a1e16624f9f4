/*
 * Computes the slow-down factor across a word from a raised cosine over its character positions.
 */
#include "intraword.hpp"

#include <cmath>
#include <numbers>

namespace velmora::typing::intraword {

// With length 5 and sharpness 0.4, index 2 gives theta = pi and a factor of 1.4, while indexes 0
// and 4 give 1.0.
double scale_factor(std::int64_t char_index, std::int64_t word_length, double sharpness) {
    if (word_length <= 3) return 1.0;
    const double theta =
        ((2.0 * std::numbers::pi) * static_cast<double>(char_index)) / static_cast<double>(word_length - 1);
    return 1.0 + (sharpness * (1.0 - std::cos(theta))) / 2.0;
}

}  // namespace velmora::typing::intraword
