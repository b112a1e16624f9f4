// velmora.typing.models: re-exports the keystroke records and the profile.
#include "binding/registry.hpp"

namespace velmora::binding {

void init::typing_models(nb::module_ m) {
    for (const char* name : {"CorrectionSequence", "KeystrokeEvent", "TypingSession"})
        m.attr(name) = import_from("velmora.typing.models.events", name);
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    set_all(m, {"KeystrokeEvent", "CorrectionSequence", "TypingSession", "TypistProfile"});
}

}  // namespace velmora::binding
