// velmora.mouse and velmora.mouse._internal.
#include "binding/registry.hpp"

namespace velmora::binding {

void init::mouse(nb::module_ m) {
    m.attr("HumanMouse") = import_from("velmora.mouse.movement", "HumanMouse");
    m.attr("MovementDetector") = import_from("velmora.mouse.detector", "MovementDetector");
    m.attr("MouseExecutor") = import_from("velmora.mouse.executor", "MouseExecutor");
    set_all(m, {"HumanMouse", "MovementDetector", "MouseExecutor"});
}

// Groups the private mouse modules; each is reached by its full path and
// none is loaded from here.
void init::mouse_internal(nb::module_) {}

}  // namespace velmora::binding
