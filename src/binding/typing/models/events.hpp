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

inline nb::object make_keystroke(nb::handle key, double press_time_ms, double release_time_ms) {
    return typing_events->keystroke({nb::borrow(key).release().ptr(),
                                      PyFloat_FromDouble(press_time_ms),
                                      PyFloat_FromDouble(release_time_ms)});
}

}  // namespace velmora::binding
