// The keystroke records, for the bindings that build or read them.
#pragma once

#include "binding/records.hpp"
#include "binding/state.hpp"

namespace velmora::binding {

struct TypingEvents : ModuleBase {
    nb::object KeystrokeEvent, CorrectionSequence, TypingSession;
    RecordMaker keystroke;  // KeystrokeEvent(key, press, release) without the Python __init__
    nb::object dwell_ms;    // KeystrokeEvent's own dwell_ms property, as the class was made
};

// velmora.typing.models.events, loaded on first use.
extern ModuleState<TypingEvents> typing_events;

// KeystrokeEvent(key=..., press_time_ms=..., release_time_ms=...) as a
// function of `module` builds it (build_through).
nb::object keystroke_through(nb::handle module, nb::handle key, nb::object press_time_ms,
                             nb::object release_time_ms);

inline nb::object make_keystroke(nb::handle key, double press_time_ms, double release_time_ms) {
    return typing_events->keystroke({nb::borrow(key).release().ptr(),
                                      PyFloat_FromDouble(press_time_ms),
                                      PyFloat_FromDouble(release_time_ms)});
}

}  // namespace velmora::binding
