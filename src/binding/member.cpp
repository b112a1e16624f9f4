// Pickling the library's functions, and velmora._member, through which a
// pickle reaches a function that one of the library's classes holds.
#include "binding/function_object.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "binding/host.hpp"

namespace velmora::binding::function_object {

namespace {

// velmora._member, once the root module has made it.
PyObject* loader = nullptr;

// The classes the library made, held for the process (as their modules
// hold them).
std::vector<PyObject*>& own_classes() {
    static std::vector<PyObject*> classes;
    return classes;
}

bool is_own_class(PyObject* cls) {
    const auto& classes = own_classes();
    return std::find(classes.begin(), classes.end(), cls) != classes.end();
}


// What an entry of a class namespace holds as a function: a classmethod's
// or staticmethod's function, a property's getter, or else the entry itself
// (a new reference; null where reading failed). Only the host's own
// wrapper types are unwrapped, through their own members: reading them
// runs nothing of a caller's.
PyObject* held_function(PyObject* entry) {
    PyObject* attr = nullptr;
    if (Py_IS_TYPE(entry, &PyClassMethod_Type) || Py_IS_TYPE(entry, &PyStaticMethod_Type))
        attr = name<"__func__">().ptr();
    else if (Py_IS_TYPE(entry, &PyProperty_Type))
        attr = name<"fget">().ptr();
    if (!attr) return Py_NewRef(entry);
    return PyObject_GetAttr(entry, attr);
}

// What a class holds under `key` in its own namespace, where reading it
// runs nothing of a caller's (an exact str key in a namespace of str keys);
// empty where it holds nothing, or can hold nothing so read.
nb::object own_entry(PyObject* cls, PyObject* key) {
    nb::object ns = nb::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(cls)));
    if (!ns || !PyUnicode_CheckExact(key) || !PyDict_CheckExact(ns.ptr()) || !host::str_keys_only(ns.ptr()))
        return {};
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(ns.ptr(), key, &found) < 0) throw nb::python_error();
    return nb::steal(found);
}

// velmora._member(owner, name)
PyObject* member_of(PyObject* cls, PyObject* key) {
    if (!PyType_Check(cls) || !is_own_class(cls)) {
        PyErr_Format(PyExc_TypeError, "_member() takes a class of the library's, not %s",
                     PyType_Check(cls) ? reinterpret_cast<PyTypeObject*>(cls)->tp_name : Py_TYPE(cls)->tp_name);
        return nullptr;
    }
    if (!PyUnicode_CheckExact(key)) {
        PyErr_Format(PyExc_TypeError, "_member() takes a name of type str, not %s", Py_TYPE(key)->tp_name);
        return nullptr;
    }
    try {
        if (nb::object entry = own_entry(cls, key)) {
            PyObject* fn = held_function(entry.ptr());
            if (!fn) return nullptr;
            if (is_function(fn)) return fn;
            Py_DECREF(fn);
        }
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    PyErr_Format(PyExc_AttributeError, "type object '%s' holds no function of the library's under '%U'",
                 reinterpret_cast<PyTypeObject*>(cls)->tp_name, key);
    return nullptr;
}

// Where pickle looks a global up: the module imported by its name, then
// each dotted part of the qualified name but the last as an attribute.
// Returns that owner and the last part.
std::pair<nb::object, nb::object> owner_of(nb::handle module, nb::handle qualname) {
    nb::object at = nb::steal(PyImport_Import(module.ptr()));
    nb::object parts = nb::steal(PyUnicode_Split(qualname.ptr(), name<".">().ptr(), -1));
    if (!at || !parts) throw nb::python_error();
    const Py_ssize_t last = PyList_GET_SIZE(parts.ptr()) - 1;
    for (Py_ssize_t i = 0; i < last; ++i) at = host::get(at, PyList_GET_ITEM(parts.ptr(), i));
    return {std::move(at), nb::borrow(PyList_GET_ITEM(parts.ptr(), last))};
}

}  // namespace

// Pickled, copied and deep-copied by reference, as a Python function is:
// a name string makes pickle store the object as a global (its __module__
// and this qualname, both as they stand now) and makes copy and deepcopy
// hand back the object itself. A function that one of the library's classes
// holds in its namespace (a method, a classmethod's or staticmethod's
// function, a property's getter) is stored instead as velmora._member of
// that class and its name, where that lookup finds the class and the class
// holds it: the class travels as any global does, and the qualified name
// need not reach the function (for a classmethod it reaches the method
// bound to the class, which cloudpickle and dill pickle as its function and
// its class; for a getter, the property), nor does pickle reach it through
// builtins.getattr, as it reaches a dotted name below protocol 4. Any other
// lookup is left to pickle, which refuses one that misses with its own
// message.
PyObject* function_reduce(PyObject* self, PyObject*) {
    auto* f = reinterpret_cast<Function*>(self);
    if (loader && PyUnicode_Check(f->module)) {
        try {
            auto [owner, last] = owner_of(f->module, f->qualname);
            if (PyType_Check(owner.ptr()) && is_own_class(owner.ptr())) {
                if (nb::object entry = own_entry(owner.ptr(), last.ptr())) {
                    nb::object held = nb::steal(held_function(entry.ptr()));
                    if (!held) throw nb::python_error();
                    if (held.ptr() == self) {
                        nb::tuple args = nb::make_tuple(owner, last);
                        return nb::make_tuple(nb::handle(loader), args).release().ptr();
                    }
                }
            }
        } catch (nb::python_error& e) {
            // An interrupt is not a miss, nor is running out of memory: the
            // lookup might have found the class.
            if (!e.matches(PyExc_Exception) || e.matches(PyExc_MemoryError)) {
                e.restore();
                return nullptr;
            }
        }
    }
    return Py_NewRef(f->qualname);
}

}  // namespace velmora::binding::function_object

namespace velmora::binding {

using namespace function_object;

void def_member_loader(nb::module_& root) {
    nb::object fn = def(root, "_member",
                        [](nb::handle owner, nb::handle name) {
                            PyObject* fn = member_of(owner.ptr(), name.ptr());
                            if (!fn) throw nb::python_error();
                            return nb::steal(fn);
                        },
                        "def _member(owner: type, name: str)",
                        "The function of the library's that one of its classes holds under `name`, "
                        "as pickle stores it.",
                        nb::arg("owner"), nb::arg("name"));
    loader = fn.release().ptr();  // kept for the process, as the module is
}

void own_class(nb::handle cls) { own_classes().push_back(nb::borrow(cls).release().ptr()); }

}  // namespace velmora::binding
