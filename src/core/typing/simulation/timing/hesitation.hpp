// velmora.typing.simulation.timing.hesitation: the pause before the first
// key of a word, longer for long or rare words.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "../../../draws.hpp"
#include "../../../numeric.hpp"

namespace velmora::typing::hesitation {

// HesitationModel._clip: max(min_val, min(value, max_val)); when the bounds
// cross, min_val wins.
inline double clip(double value, double min_val = 20.0,
                   double max_val = std::numeric_limits<double>::infinity()) {
    return num::py_max(min_val, num::py_min(value, max_val));
}

// The pause every word gets, drawn before anything else is looked at:
// _clip(N(mean, sd), floor).
struct BaseShape {
    double mean, sd, floor;
};
inline constexpr BaseShape kBasePause{60.0, 15.0, 20.0};
double base_pause(Draws& draws);

// The extra pause of a hesitating word: _clip(N(mean, sd), floor, ceiling),
// its mean (base + per_char * length) + per_rank * rank.
struct ExtraShape {
    double base, per_char, per_rank, sd, floor, ceiling;
};
inline constexpr ExtraShape kExtraPause{100.0, 20.0, 0.05, 80.0, 50.0, 600.0};

// Whether a word of `length` characters and rank `rank` gets the extra
// pause. The rank is compared only when the length alone does not decide.
inline bool hesitates(std::int64_t length, std::int64_t rank, std::int64_t length_threshold,
                      std::int64_t frequency_threshold) {
    return length >= length_threshold || rank >= frequency_threshold;
}

// The mean of the extra pause.
inline double extra_mean(std::int64_t length, std::int64_t rank) {
    const ExtraShape& s = kExtraPause;
    return (s.base + s.per_char * static_cast<double>(length)) + s.per_rank * static_cast<double>(rank);
}

// The extra pause of a hesitating word.
double extra_pause(Draws& draws, std::int64_t length, std::int64_t rank);

// pause_before_word over the default word table.
double pause_before_word(Draws& draws, std::u32string_view word, std::int64_t length_threshold,
                         std::int64_t frequency_threshold);

}  // namespace velmora::typing::hesitation
