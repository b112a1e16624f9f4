/*
 * Tests whether an object has exactly a library class, with the named methods still its own.
 */
#include "binding/typing/simulation/models.hpp"

namespace velmora::binding::simulation {

bool is_exactly(nb::handle obj, nb::handle cls, std::initializer_list<std::pair<nb::handle, nb::handle>> methods) {
    // The type must match by identity, so a subclass fails.
    if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject*>(cls.ptr())) return false;
    for (const auto& [method, own] : methods)
        if (!host::quiet_own_method(obj, method, own)) return false;
    return true;
}

}  // namespace velmora::binding::simulation
