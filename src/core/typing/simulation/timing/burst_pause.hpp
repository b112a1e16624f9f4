// velmora.typing.simulation.timing.burst_pause: the pause after a typed
// character: long after a sentence end, medium after mid-sentence
// punctuation, short after a space.
#pragma once

#include <optional>

#include "../../../draws.hpp"
#include "../../../numeric.hpp"

namespace velmora::typing::burst_pause {

// BurstPauseModel._clip: max(value, min_val).
inline double clip(double value, double min_val) { return num::py_max(value, min_val); }

enum class Pause { none, sentence, punctuation, space };

// Which pause follows `c`, the first test that holds deciding. `next` is the
// character typed after it (nothing at the end of the text, which stands for
// the empty string); `is_upper` is the host's isupper() of one character.
Pause pause_kind(char32_t c, std::optional<char32_t> next, bool (*is_upper)(char32_t));

// The draw of a pause: N(mean * scale, sd), raised to `floor`.
struct Shape {
    double mean, sd, floor;
};
Shape shape(Pause kind);  // for a kind other than Pause::none

// The pause of its kind: one draw, its mean scaled by `scale`; none and no
// draw for Pause::none.
double pause(Draws& draws, Pause kind, double scale);

}  // namespace velmora::typing::burst_pause
