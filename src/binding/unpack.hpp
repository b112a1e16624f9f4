// `a, b, c = value` from C++, with the host's errors for a value that is not
// iterable or holds another number of items.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>

namespace velmora::binding {

namespace nb = nanobind;

template <std::size_t N>
std::array<nb::object, N> unpack(nb::handle value) {
    nb::object it = nb::steal(PyObject_GetIter(value.ptr()));
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(value.ptr())->tp_name);
        throw nb::python_error();
    }
    std::array<nb::object, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = nb::steal(PyIter_Next(it.ptr()));
        if (!out[i]) {
            if (PyErr_Occurred()) throw nb::python_error();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", N, i);
            throw nb::python_error();
        }
    }
    nb::object extra = nb::steal(PyIter_Next(it.ptr()));
    if (extra) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", N);
        throw nb::python_error();
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

}  // namespace velmora::binding
