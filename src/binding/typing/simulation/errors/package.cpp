// velmora.typing.simulation.errors: the three error models.
#include "binding/registry.hpp"

namespace velmora::binding {

// Re-exports the three model classes from their own modules, which must therefore import, and
// lists them in __all__.
void init::typing_simulation_errors(nb::module_ m) {
    m.attr("KeyboardLayout") = import_from("velmora.typing.simulation.errors.keyboard_layout", "KeyboardLayout");
    m.attr("ErrorInjector") = import_from("velmora.typing.simulation.errors.injector", "ErrorInjector");
    m.attr("CorrectionModel") = import_from("velmora.typing.simulation.errors.correction", "CorrectionModel");
    set_all(m, {"KeyboardLayout", "ErrorInjector", "CorrectionModel"});
}

}  // namespace velmora::binding
