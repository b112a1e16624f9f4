// velmora.typing.simulation.errors.correction: the keystrokes that repair a
// typing error: a reaction pause, one backspace per wrongly pressed key,
// then the intended key once more.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "../../../draws.hpp"
#include "../../../numeric.hpp"
#include "../../models/events.hpp"

namespace velmora::typing::correction {

// CorrectionModel._clip: max(value, min_val).
inline double clip(double value, double min_val = 20.0) { return num::py_max(value, min_val); }

// Only the exact text "immediate" gets the short reaction pause.
inline bool is_immediate(std::string_view correction_style) { return correction_style == "immediate"; }

// One of the model's draws: N(mean, sd), bounded by _clip, to `floor` where
// the model passes one and to _clip's default otherwise.
struct Shape {
    double mean, sd;
    std::optional<double> floor = std::nullopt;
};
// The pause before the first backspace, for a delayed and an immediate typist.
inline constexpr Shape kDelayedReaction{800.0, 200.0, 50.0}, kImmediateReaction{150.0, 40.0, 20.0};
// Each backspace's dwell and flight, and then the retyped key's.
inline constexpr Shape kBackspaceDwell{60.0, 15.0}, kBackspaceFlight{80.0, 20.0};
inline constexpr Shape kRetypeDwell{80.0, 20.0}, kRetypeFlight{100.0, 25.0};

inline double draw(Draws& draws, const Shape& s) {
    const double v = draws.normal(s.mean, s.sd);
    return s.floor ? clip(v, *s.floor) : clip(v);
}

// The time after a key pressed at `t` and held for `dwell`: t + dwell + flight,
// summed left to right.
inline double after_key(double t, Timing timing) { return t + timing.dwell_ms + timing.flight_ms; }

// build_correction over characters: appends the correction of `n_wrong`
// wrongly pressed keys to `out` and returns the time at which the typist is
// ready for the next key; nothing and no draw when `n_wrong` is 0.
double build_correction(Draws& draws, bool immediate, std::size_t n_wrong, char32_t intended,
                        double current_time_ms, std::vector<Keystroke>& out);

}  // namespace velmora::typing::correction
