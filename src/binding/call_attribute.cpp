// `__call__` of the library's functions, for unittest.mock.
//
// unittest.mock reads the signature of `f.__call__` for any callable that is
// not one of Python's own function types (its autospec, patch.object with
// autospec=True). For a method's function it then calls the mock without
// the instance: as an attribute of a class's or an instance's mock, and as
// the class's attribute that a patch puts in place (a mock binds to no
// instance). So `f.__call__` answers, for a method's function, a Call: f
// under the header without the instance; for any other, f itself, its
// header whole. Either, called, is f called with the same arguments. Read
// from the class, the attribute is the type's own __call__, and the call
// slots are untouched: calling f costs what it did.
#include "binding/function_object.hpp"

#include "binding/host.hpp"

namespace velmora::binding::function_object {

namespace {

struct Call {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* function;
};

PyTypeObject* call_type();

PyObject* call_forward(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return PyObject_Vectorcall(reinterpret_cast<Call*>(self)->function, args, nargsf, kwnames);
}

Function* called(PyObject* self) { return reinterpret_cast<Function*>(reinterpret_cast<Call*>(self)->function); }

template <PyObject* Function::*Field>
PyObject* call_field(PyObject* self, void*) {
    return Py_NewRef(called(self)->*Field);
}

template <NameLiteral Attr>
PyObject* call_header(PyObject* self, void*) {
    try {
        return PyObject_GetAttr(called(self)->method_stub, name<Attr>().ptr());
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
}

int call_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(reinterpret_cast<Call*>(self)->function);
    return 0;
}

int call_clear(PyObject* self) {
    Py_CLEAR(reinterpret_cast<Call*>(self)->function);
    return 0;
}

void call_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    call_clear(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

PyObject* call_repr(PyObject* self) {
    return PyUnicode_FromFormat("<__call__ of %R>", reinterpret_cast<Call*>(self)->function);
}

PyGetSetDef call_getset[] = {
    {"__name__", call_field<&Function::name>, nullptr, nullptr, nullptr},
    {"__qualname__", call_field<&Function::qualname>, nullptr, nullptr, nullptr},
    {"__doc__", call_field<&Function::doc>, nullptr, nullptr, nullptr},
    {"__globals__", call_field<&Function::globals>, nullptr, nullptr, nullptr},
    {"__annotations__", call_header<"__annotations__">, nullptr, nullptr, nullptr},
    {"__code__", call_header<"__code__">, nullptr, nullptr, nullptr},
    {"__defaults__", call_header<"__defaults__">, nullptr, nullptr, nullptr},
    {"__kwdefaults__", call_header<"__kwdefaults__">, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef call_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Call, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot call_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_repr, reinterpret_cast<void*>(call_repr)},
    {Py_tp_traverse, reinterpret_cast<void*>(call_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(call_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(call_dealloc)},
    {Py_tp_getset, call_getset},
    {Py_tp_members, call_members},
    {0, nullptr},
};

PyType_Spec call_spec = {
    "velmora.function_call", sizeof(Call), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION |
        Py_TPFLAGS_IMMUTABLETYPE,
    call_slots,
};

PyTypeObject* call_type() {
    static PyTypeObject* type = [] {
        PyObject* t = PyType_FromSpec(&call_spec);
        // It may fail for want of memory without saying so.
        if (!t && !PyErr_Occurred()) PyErr_NoMemory();
        if (!t) throw nb::python_error();
        return reinterpret_cast<PyTypeObject*>(t);  // held for the process
    }();
    return type;
}

// The descriptor that the function type holds as __call__.
struct CallAttribute {
    PyObject_HEAD
    PyObject* slot;  // the type's own __call__
};

PyObject* call_attribute_get(PyObject* self, PyObject* obj, PyObject*) {
    if (!obj) return Py_NewRef(reinterpret_cast<CallAttribute*>(self)->slot);
    if (!Py_IS_TYPE(obj, function_type())) {
        PyErr_Format(PyExc_TypeError,
                     "descriptor '__call__' for 'velmora.function' objects doesn't apply to a '%.100s' object",
                     Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    if (!reinterpret_cast<Function*>(obj)->method_stub) return Py_NewRef(obj);
    PyTypeObject* type;
    try {
        type = call_type();
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    auto* c = PyObject_GC_New(Call, type);
    if (!c) return nullptr;
    c->vectorcall = call_forward;
    c->function = Py_NewRef(obj);
    PyObject_GC_Track(c);
    return reinterpret_cast<PyObject*>(c);
}

PyType_Slot call_attribute_slots[] = {
    {Py_tp_descr_get, reinterpret_cast<void*>(call_attribute_get)},
    {0, nullptr},
};

PyType_Spec call_attribute_spec = {
    "velmora.function_call_attribute", sizeof(CallAttribute), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, call_attribute_slots,
};
}  // namespace

// Set in place of the type's own __call__ once the type is ready; held for
// the process, as the type is.
void set_call_attribute(PyTypeObject* function) {
    // The type of the Call objects is made now, with the module: where
    // memory runs out, making a type can crash the interpreter itself.
    call_type();
    nb::object kind = nb::steal(PyType_FromSpec(&call_attribute_spec));
    nb::object ns = nb::steal(PyType_GetDict(function));
    if (!kind || !ns) throw nb::python_error();
    PyObject* slot = nullptr;
    if (PyDict_GetItemRef(ns.ptr(), name<"__call__">().ptr(), &slot) <= 0) throw nb::python_error();
    nb::object held = nb::steal(slot);
    auto* attr = PyObject_New(CallAttribute, reinterpret_cast<PyTypeObject*>(kind.ptr()));
    if (!attr) throw nb::python_error();
    attr->slot = held.release().ptr();
    nb::object answer = nb::steal(reinterpret_cast<PyObject*>(attr));
    if (PyDict_SetItem(ns.ptr(), name<"__call__">().ptr(), answer.ptr()) < 0) throw nb::python_error();
    PyType_Modified(function);
}

}  // namespace velmora::binding::function_object
