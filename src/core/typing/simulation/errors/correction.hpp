// velmora.typing.simulation.errors.correction: the keystrokes that repair a
// typing error: a reaction pause, one backspace per wrongly pressed key,
// then the intended key once more.
#pragma once

#include <cstddef>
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

// The pause before the first backspace.
double reaction_pause(Draws& draws, bool immediate);

// Each backspace's dwell and flight, and then the retyped key's.
Timing backspace_timing(Draws& draws);
Timing retype_timing(Draws& draws);

// The time after a key pressed at `t` and held for `dwell`: t + dwell + flight,
// summed left to right.
inline double after_key(double t, Timing timing) { return t + timing.dwell_ms + timing.flight_ms; }

// build_correction over characters: appends the correction of `n_wrong`
// wrongly pressed keys to `out` and returns the time at which the typist is
// ready for the next key; nothing and no draw when `n_wrong` is 0.
double build_correction(Draws& draws, bool immediate, std::size_t n_wrong, char32_t intended,
                        double current_time_ms, std::vector<Keystroke>& out);

}  // namespace velmora::typing::correction
