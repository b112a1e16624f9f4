// What a module keeps for its functions: its own objects (against which a
// caller's replacements are recognised), the records it builds, interned
// names. One holder per module, filled first thing in the module's init.
#pragma once

#include "binding/registry.hpp"

namespace velmora::binding {

template <class T>
class ModuleState {
public:
    explicit constexpr ModuleState(const char* module) : module_(module) {}

    // Starts the state of a module whose init is running; the init fills it
    // in. It lives as long as the interpreter's modules, as the module does.
    T& start(nb::module_ m) {
        state_ = new T{};
        state_->module = m;
        return *state_;
    }

    // The state, loading the module when nothing has imported it yet.
    T& operator*() {
        if (!state_) import(module_);
        if (!state_) {
            PyErr_Format(PyExc_ImportError, "cannot use module '%s' before it is loaded", module_);
            throw nb::python_error();
        }
        return *state_;
    }
    T* operator->() { return &**this; }

private:
    const char* module_;
    T* state_ = nullptr;
};

// The base of every module's state: the module itself.
struct ModuleBase {
    nb::object module;
};

}  // namespace velmora::binding
