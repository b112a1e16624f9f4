// The library's function type and its call, the functions a module or class
// defines with it, late binding, and ClassBuilder.
#include "binding/function_object.hpp"

#include <nanobind/stl/string.h>

#include <cstring>
#include <string>

#include "binding/host.hpp"

namespace velmora::binding::function_object {

namespace {

PyObject* function_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    auto* f = reinterpret_cast<Function*>(self);
    PyObject* result = PyObject_Vectorcall(f->impl, args, nargsf, kwnames);
    if (result == Py_NotImplemented) [[unlikely]] return refused(f, result, args, nargsf, kwnames);
    return result;
}

// Like a Python function: looked up on an instance it binds to it.
PyObject* function_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* f = reinterpret_cast<Function*>(self);
    Py_VISIT(f->impl);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->stub);
    Py_VISIT(f->method_stub);
    Py_VISIT(f->globals);
    Py_VISIT(f->dict);
    return 0;
}

int function_clear(PyObject* self) {
    auto* f = reinterpret_cast<Function*>(self);
    Py_CLEAR(f->impl);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->stub);
    Py_CLEAR(f->method_stub);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->dict);
    return 0;
}

void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    // Weak references die first, while every field is still in place for
    // whatever their callbacks look at.
    if (reinterpret_cast<Function*>(self)->weaklist) PyObject_ClearWeakRefs(self);
    function_clear(self);
    PyObject_GC_Del(self);
}

PyObject* function_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", reinterpret_cast<Function*>(self)->qualname,
                                self);
}


// One of the compiled header's function attributes.
template <NameLiteral Attr>
PyObject* from_stub(PyObject* self, void*) {
    try {
        return PyObject_GetAttr(reinterpret_cast<Function*>(self)->stub, name<Attr>().ptr());
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
}

// __name__ and __qualname__ hold strings, as a Python function's do: any
// other value, and deletion, is the host's TypeError.
template <PyObject* Function::*Field>
int set_text(PyObject* self, PyObject* value, void* what) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", static_cast<const char*>(what));
        return -1;
    }
    Py_XSETREF(reinterpret_cast<Function*>(self)->*Field, Py_NewRef(value));
    return 0;
}

// __module__ and __doc__ take any value; deleting one leaves None.
template <PyObject* Function::*Field>
int set_any(PyObject* self, PyObject* value, void*) {
    Py_XSETREF(reinterpret_cast<Function*>(self)->*Field, Py_NewRef(value ? value : Py_None));
    return 0;
}

template <PyObject* Function::*Field>
PyObject* get_field(PyObject* self, void*) {
    return Py_NewRef(reinterpret_cast<Function*>(self)->*Field);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__name__", get_field<&Function::name>, set_text<&Function::name>, nullptr,
     const_cast<char*>("__name__")},
    {"__qualname__", get_field<&Function::qualname>, set_text<&Function::qualname>, nullptr,
     const_cast<char*>("__qualname__")},
    {"__module__", get_field<&Function::module>, set_any<&Function::module>, nullptr, nullptr},
    {"__doc__", get_field<&Function::doc>, set_any<&Function::doc>, nullptr, nullptr},
    {"__annotations__", from_stub<"__annotations__">, nullptr, nullptr, nullptr},
    {"__code__", from_stub<"__code__">, nullptr, nullptr, nullptr},
    {"__defaults__", from_stub<"__defaults__">, nullptr, nullptr, nullptr},
    {"__kwdefaults__", from_stub<"__kwdefaults__">, nullptr, nullptr, nullptr},
    {"__globals__", get_field<&Function::globals>, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A static type, as Python's own function type is: the instances carry
// __module__ of their own, and only a static type can still answer its own
// __module__ ("velmora", from the dotted name) beside that descriptor.
// Made only by the library: an empty instance would have nothing to call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // the slots are set below, by name
PyTypeObject function_type_object = {PyVarObject_HEAD_INIT(nullptr, 0)};
#pragma GCC diagnostic pop

}  // namespace

bool is_function(PyObject* obj) { return Py_IS_TYPE(obj, function_type()); }

PyTypeObject* function_type() {
    static PyTypeObject* type = [] {
        PyTypeObject* t = &function_type_object;
        t->tp_name = "velmora.function";
        t->tp_basicsize = sizeof(Function);
        t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                      Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_DISALLOW_INSTANTIATION;
        t->tp_vectorcall_offset = offsetof(Function, vectorcall);
        t->tp_dictoffset = offsetof(Function, dict);
        t->tp_weaklistoffset = offsetof(Function, weaklist);
        t->tp_call = PyVectorcall_Call;
        t->tp_descr_get = function_get;
        t->tp_repr = function_repr;
        t->tp_traverse = function_traverse;
        t->tp_clear = function_clear;
        t->tp_dealloc = function_dealloc;
        t->tp_free = PyObject_GC_Del;
        t->tp_methods = function_methods;
        t->tp_getset = function_getset;
        if (PyType_Ready(t) < 0) throw nb::python_error();
        set_call_attribute(t);
        return t;
    }();
    return type;
}


}  // namespace velmora::binding::function_object

namespace velmora::binding {

using namespace function_object;

nb::object wrap_function(nb::object impl, nb::handle module, const char* qualname,
                         const char* signature, const char* doc, Role role) {
    PyTypeObject* tp = function_type();
    auto* f = PyObject_GC_New(Function, tp);
    if (!f) throw nb::python_error();
    f->vectorcall = function_call;
    f->impl = impl.release().ptr();
    const char* dot = std::strrchr(qualname, '.');
    f->name = PyUnicode_FromString(dot ? dot + 1 : qualname);
    f->qualname = PyUnicode_FromString(qualname);
    f->module = PyObject_GetAttrString(module.ptr(), "__name__");
    f->doc = doc ? PyUnicode_FromString(doc) : Py_NewRef(Py_None);
    f->stub = nullptr;
    f->method_stub = nullptr;
    f->globals = Py_XNewRef(PyModule_GetDict(module.ptr()));
    f->dict = nullptr;
    f->weaklist = nullptr;
    PyObject_GC_Track(f);
    nb::object fn = nb::steal(reinterpret_cast<PyObject*>(f));
    if (!f->name || !f->qualname || !f->module || !f->doc || !f->globals)
        throw nb::python_error();
    f->stub = compile_header(module, signature).release().ptr();
    if (role == Role::method)
        f->method_stub = compile_header(module, without_first(signature).c_str()).release().ptr();
    return fn;
}

nb::object replaced(nb::handle module, nb::handle name, nb::handle own) {
    nb::object now = host::get(module, name);
    if (now.ptr() == own.ptr()) return {};
    return now;
}

nb::object replaced_global(nb::handle module, nb::handle name, nb::handle own) {
    nb::object now = host::global(module, name);
    if (now.ptr() == own.ptr()) return {};
    return now;
}

bool is_own_method(nb::handle self, nb::handle name, nb::handle own) {
    PyTypeObject* type = Py_TYPE(self.ptr());
    if (_PyType_Lookup(type, name.ptr()) != own.ptr()) return false;
    // The class holds our function, a descriptor without __set__: under the
    // generic lookup only an instance attribute can shadow it, and asking the
    // instance's dict makes no bound method.
    if (type->tp_getattro == PyObject_GenericGetAttr) {
        if (!(type->tp_flags & Py_TPFLAGS_MANAGED_DICT) && type->tp_dictoffset == 0) return true;
        if (PyObject* dict = PyObject_GenericGetDict(self.ptr(), nullptr)) {
            const int shadowed = PyDict_Contains(dict, name.ptr());
            Py_DECREF(dict);
            if (shadowed < 0) throw nb::python_error();
            return !shadowed;
        }
        PyErr_Clear();
    }
    // Any other lookup: ask it.
    nb::object bound = host::get(self, name);
    return PyMethod_Check(bound.ptr()) && PyMethod_GET_FUNCTION(bound.ptr()) == own.ptr() &&
           PyMethod_GET_SELF(bound.ptr()) == self.ptr();
}

ClassBuilder::ClassBuilder(nb::module_& m, const char* name, const char* doc, nb::tuple bases)
    : m_(m), module_(host::utf8(nb::object(m.attr("__name__")))), name_(name), doc_(doc),
      bases_(bases), ns_(host::new_dict()) {}

nb::object ClassBuilder::build() {
    nb::dict ns = host::new_dict();
    ns["__module__"] = nb::str(module_.c_str());
    ns["__qualname__"] = nb::str(name_.c_str());
    ns["__doc__"] = doc_ ? nb::object(nb::str(doc_)) : nb::none();
    ns.update(ns_);
    nb::object cls = nb::module_::import_("builtins").attr("type")(nb::str(name_.c_str()), bases_, ns);
    own_class(cls);
    m_.attr(name_.c_str()) = cls;
    return cls;
}

nb::object ClassBuilder::wrap_in(const char* kind, nb::handle f) {
    return nb::module_::import_("builtins").attr(kind)(f);
}

}  // namespace velmora::binding
