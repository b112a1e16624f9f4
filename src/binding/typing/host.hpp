// Host operations on objects whose type the library does not fix (fields
// of a caller's record, entries of a table a caller may change), each
// failing with the error Python gives.
#pragma once

#include <nanobind/nanobind.h>

#include <vector>

#include "../records.hpp"

namespace velmora::binding::host {

// Names are interned once, where they are used:
//   static const nb::handle lower = intern("lower");

// obj.<name>
inline nb::object get(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// bool(obj)
inline bool truth(nb::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// obj.<name>()
inline nb::object call_method(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_CallMethodNoArgs(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// obj.lower(). An exact ASCII str is lower-cased here, which is what the
// host's Unicode rules give for ASCII (an all-lower-case one comes back as
// itself, hash included); anything else asks the object's own lower().
inline nb::object lower(nb::handle obj) {
    PyObject* s = obj.ptr();
    if (PyUnicode_CheckExact(s) && PyUnicode_IS_ASCII(s)) {
        const auto* chars = static_cast<const unsigned char*>(PyUnicode_DATA(s));
        const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        Py_ssize_t first = 0;
        while (first < n && !(chars[first] >= 'A' && chars[first] <= 'Z')) ++first;
        if (first == n) return nb::borrow(s);
        PyObject* out = PyUnicode_New(n, 127);
        if (!out) throw nb::python_error();
        auto* dst = static_cast<unsigned char*>(PyUnicode_DATA(out));
        for (Py_ssize_t i = 0; i < n; ++i) {
            unsigned char c = chars[i];
            dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
        }
        return nb::steal(out);
    }
    static const nb::handle name = intern("lower");
    return call_method(obj, name);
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
    static const nb::handle get_name = intern("get");
    nb::object v = nb::steal(PyObject_CallMethodOneArg(mapping.ptr(), get_name.ptr(), key.ptr()));
    if (!v) throw nb::python_error();
    return v.is_none() ? nb::object() : v;
}

// The numbers of a one-dimensional sequence, converted as
// numpy.asarray(values, dtype=float64) converts them (numpy's errors for
// what it cannot convert); anything of another dimension is refused.
std::vector<double> float_values(nb::handle values);

}  // namespace velmora::binding::host
