/*
 * Builds the pause before a word. A base pause is always drawn first. The word's length and
 * frequency rank then decide whether a second, bounded extra draw is added to it.
 */
#include "hesitation.hpp"

#include "../../utils/text_metrics.hpp"

namespace velmora::typing::hesitation {

double base_pause(Draws& draws) {
    const BaseShape& s = kBasePause;
    return clip(draws.normal(s.mean, s.sd), s.floor);
}

double extra_pause(Draws& draws, std::int64_t length, std::int64_t rank) {
    const ExtraShape& s = kExtraPause;
    return clip(draws.normal(extra_mean(length, rank), s.sd), s.floor, s.ceiling);
}

double pause_before_word(Draws& draws, std::u32string_view word, std::int64_t length_threshold,
                         std::int64_t frequency_threshold) {
    const double base = base_pause(draws);
    const auto length = static_cast<std::int64_t>(word.size());
    const std::int64_t rank = word_frequency_rank(word);
    // For example, a hesitating word of 9 characters at rank 200 has an extra mean of 100 + 180 +
    // 10 = 290 ms, and the extra draw is kept within 50 to 600 ms.
    if (!hesitates(length, rank, length_threshold, frequency_threshold)) return base;
    return base + extra_pause(draws, length, rank);
}

}  // namespace velmora::typing::hesitation
