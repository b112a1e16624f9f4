// velmora.typing.
#include "../registry.hpp"

namespace velmora::binding {

void init::typing(nb::module_) {}

}  // namespace velmora::binding
