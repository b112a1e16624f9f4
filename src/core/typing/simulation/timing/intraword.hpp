// velmora.typing.simulation.timing.intraword: the slow-down towards the
// middle of a word.
#pragma once

#include <cstdint>

namespace velmora::typing::intraword {

// 1.0 for words of up to three characters; otherwise a raised cosine over
// the word, 1.0 at both ends and 1.0 + sharpness in the middle.
double scale_factor(std::int64_t char_index, std::int64_t word_length, double sharpness);

}  // namespace velmora::typing::intraword
