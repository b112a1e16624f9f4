// velmora.typing.simulation.timing: the five timing models.
#include "binding/registry.hpp"

namespace velmora::binding {

// Each class is imported from its submodule, which loads that module, so the package attribute and
// the submodule attribute are the same class object; an isinstance test passes whichever path a
// caller imports it by.
void init::typing_simulation_timing(nb::module_ m) {
    m.attr("DigraphTimingModel") = import_from("velmora.typing.simulation.timing.digraph", "DigraphTimingModel");
    m.attr("IntraWordCurve") = import_from("velmora.typing.simulation.timing.intraword", "IntraWordCurve");
    m.attr("HesitationModel") = import_from("velmora.typing.simulation.timing.hesitation", "HesitationModel");
    m.attr("FatigueModel") = import_from("velmora.typing.simulation.timing.fatigue", "FatigueModel");
    m.attr("BurstPauseModel") = import_from("velmora.typing.simulation.timing.burst_pause", "BurstPauseModel");
    set_all(m, {"DigraphTimingModel", "IntraWordCurve", "HesitationModel", "FatigueModel", "BurstPauseModel"});
}

}  // namespace velmora::binding
