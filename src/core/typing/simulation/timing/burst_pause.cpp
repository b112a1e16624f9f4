#include "burst_pause.hpp"

#include "../../utils/text_metrics.hpp"

namespace velmora::typing::burst_pause {

Pause pause_kind(char32_t c, std::optional<char32_t> next, bool (*is_upper)(char32_t)) {
    // A sentence ends only before whitespace or an upper-case letter, so the
    // end of the text (the empty string) never ends one.
    if (is_sentence_ender(c) && next && (is_sentence_break_space(*next) || is_upper(*next)))
        return Pause::sentence;
    if (is_pause_punctuation(c)) return Pause::punctuation;
    if (c == U' ') return Pause::space;
    return Pause::none;
}

Shape shape(Pause kind) {
    switch (kind) {
        case Pause::sentence: return {400.0, 100.0, 50.0};
        case Pause::punctuation: return {150.0, 50.0, 20.0};
        case Pause::space: break;
        case Pause::none: break;
    }
    return {60.0, 20.0, 10.0};
}

double pause(Draws& draws, Pause kind, double scale) {
    if (kind == Pause::none) return 0.0;
    const Shape s = shape(kind);
    return clip(draws.normal(s.mean * scale, s.sd), s.floor);
}

}  // namespace velmora::typing::burst_pause
