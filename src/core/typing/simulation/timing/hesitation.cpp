#include "hesitation.hpp"

#include "../../utils/text_metrics.hpp"

namespace velmora::typing::hesitation {

double base_pause(Draws& draws) { return clip(draws.normal(60.0, 15.0), 20.0); }

double extra_pause(Draws& draws, std::int64_t length, std::int64_t rank) {
    return clip(draws.normal(extra_mean(length, rank), 80.0), 50.0, 600.0);
}

double pause_before_word(Draws& draws, std::u32string_view word, std::int64_t length_threshold,
                         std::int64_t frequency_threshold) {
    const double base = base_pause(draws);
    const auto length = static_cast<std::int64_t>(word.size());
    const std::int64_t rank = word_frequency_rank(word);
    if (!hesitates(length, rank, length_threshold, frequency_threshold)) return base;
    return base + extra_pause(draws, length, rank);
}

}  // namespace velmora::typing::hesitation
