// velmora.typing.simulation: the keystroke simulation's public name.
#include "binding/registry.hpp"

namespace velmora::binding {

void init::typing_simulation(nb::module_ m) {
    m.attr("SimulationEngine") = import_from("velmora.typing.simulation.engine", "SimulationEngine");
    set_all(m, {"SimulationEngine"});
}

}  // namespace velmora::binding
