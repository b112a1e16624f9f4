// Host operations on objects whose type the library does not fix (fields
// of a caller's record, entries of a table a caller may change), each
// failing with the error Python gives.
#pragma once

#include <nanobind/nanobind.h>

#include <vector>

#include "../records.hpp"

namespace velmora::binding::host {

// obj.<name>
inline nb::object get(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    return v;
}
inline nb::object get(nb::handle obj, const char* name) { return get(obj, intern(name)); }

// bool(obj)
inline bool truth(nb::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// obj.<name>()
inline nb::object call_method(nb::handle obj, const char* name) {
    nb::object v = nb::steal(PyObject_CallMethodNoArgs(obj.ptr(), intern(name).ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// obj[i]
inline nb::object item(nb::handle obj, Py_ssize_t i) {
    if (PyTuple_CheckExact(obj.ptr()) && i >= 0 && i < PyTuple_GET_SIZE(obj.ptr()))
        return nb::borrow(PyTuple_GET_ITEM(obj.ptr(), i));
    nb::object index = nb::steal(PyLong_FromSsize_t(i));
    nb::object v = nb::steal(PyObject_GetItem(obj.ptr(), index.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// len(obj)
inline Py_ssize_t length(nb::handle obj) {
    Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) throw nb::python_error();
    return n;
}

// mapping.get(key): the value, or an empty object when the key is missing
// (or maps to None).
inline nb::object lookup(nb::handle mapping, nb::handle key) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* v = PyDict_GetItemWithError(mapping.ptr(), key.ptr());
        if (!v) {
            if (PyErr_Occurred()) throw nb::python_error();
            return {};
        }
        return v == Py_None ? nb::object() : nb::borrow(v);
    }
    nb::object v = nb::steal(PyObject_CallMethodOneArg(mapping.ptr(), intern("get").ptr(), key.ptr()));
    if (!v) throw nb::python_error();
    return v.is_none() ? nb::object() : v;
}

// The numbers of a one-dimensional sequence, converted as
// numpy.asarray(values, dtype=float64) converts them (numpy's errors for
// what it cannot convert); anything of another dimension is refused.
std::vector<double> float_values(nb::handle values);

}  // namespace velmora::binding::host
