// velmora.typing: the typing domain's public names.
#include "binding/registry.hpp"

namespace velmora::binding {

// Names from the models, simulation and detection modules are gathered into one namespace, so
// importing velmora.typing loads each of those modules.
void init::typing(nb::module_ m) {
    for (const char* name : {"KeystrokeEvent", "CorrectionSequence", "TypingSession"})
        m.attr(name) = import_from("velmora.typing.models.events", name);
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    // SimulationEngine is the only name taken from the simulation package.
    m.attr("SimulationEngine") = import_from("velmora.typing.simulation.engine", "SimulationEngine");
    for (const char* name : {"BotClassifier", "DetectionResult"})
        m.attr(name) = import_from("velmora.typing.detection.classifier", name);
    // __all__ lists seven names, and CorrectionSequence is exported alongside the session records.
    set_all(m, {"KeystrokeEvent", "CorrectionSequence", "TypingSession", "TypistProfile", "SimulationEngine",
                "BotClassifier", "DetectionResult"});
}

}  // namespace velmora::binding
