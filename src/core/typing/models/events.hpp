// velmora.typing.models.events: one key press and its release, as the
// simulation lays it out on its clock.
#pragma once

namespace velmora::typing {

// The key a correction presses to remove a wrongly typed one.
inline constexpr char32_t kBackspace = U'\u0008';

struct Keystroke {
    char32_t key;  // one character of the typed text, a grid neighbour, or kBackspace
    double press_time_ms;
    double release_time_ms;
};

// The two times of one keystroke: how long the key is held, and the gap
// after its release.
struct Timing {
    double dwell_ms;
    double flight_ms;
};

}  // namespace velmora::typing
