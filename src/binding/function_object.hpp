// The library's function object, as the files that make it up share it:
// function.cpp (the type and its call), refusal.cpp (wrong calls and the
// headers that word them), arguments.cpp (the parameters the library
// converts itself), call_attribute.cpp (`__call__`, for unittest.mock) and
// member.cpp (pickling through velmora._member). The rest of the binding
// uses function.hpp.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <string>

#include "binding/function.hpp"

namespace velmora::binding::function_object {

struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* impl;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* stub;  // the compiled header
    // For a method's function: the header without the instance, for what
    // __call__ answers. Null otherwise.
    PyObject* method_stub;
    PyObject* globals;  // the namespace of the module that defined it
    PyObject* dict;
    PyObject* weaklist;
};

PyTypeObject* function_type();
bool is_function(PyObject* obj);

// --- refusal.cpp

// Handles nanobind's NotImplemented from `f->impl` (`answer`, a new
// reference): a call it could not bind, an argument the library's own
// conversion refused, or the work's own NotImplemented.
PyObject* refused(Function* f, PyObject* answer, PyObject* const* args, size_t nargsf, PyObject* kwnames);

// Notes the argument that a parameter cannot take, for refused() to word.
void note_refusal(std::size_t index, args::Takes takes, nb::handle value);

// The compiled header of a function: a Python function whose code,
// defaults and annotations are the library function's.
nb::object compile_header(nb::handle module, const char* signature);

// A method's header without the instance.
std::string without_first(const char* signature);

// --- call_attribute.cpp

// Sets the function type's `__call__` attribute, once the type is ready.
void set_call_attribute(PyTypeObject* function);

// --- member.cpp

// f.__reduce__()
PyObject* function_reduce(PyObject* self, PyObject*);

}  // namespace velmora::binding::function_object
