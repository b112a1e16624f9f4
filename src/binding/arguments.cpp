// The parameters that the library converts itself (float, int, str), as a
// Python C function converts its arguments; one that cannot convert at all
// is noted for the refusal to word.
#include "binding/function_object.hpp"

#include "binding/host.hpp"

namespace velmora::binding::args {

void refuse(std::size_t index, Takes takes, nb::handle value) {
    function_object::note_refusal(index, takes, value);
    throw nb::next_overload();
}

// PyFloat_AsDouble, which nanobind's caster called: an int as int.__float__
// gives it, anything else through its __float__ or __index__.
double to_float_slow(nb::handle value, std::size_t index) {
    PyObject* v = value.ptr();
    if (PyLong_CheckExact(v)) {
        const double d = PyLong_AsDouble(v);
        if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return d;
    }
    const PyNumberMethods* number = Py_TYPE(v)->tp_as_number;
    if (!PyFloat_Check(v) && !(number && (number->nb_float || number->nb_index)))
        refuse(index, Takes::real, value);
    return host::to_double(value);
}

// An int (its subclasses as their value, with no __index__ asked, as
// nanobind's caster read them) or operator.index of the object, within
// 64 bits, else the host's OverflowError.
std::int64_t to_int(nb::handle value, std::size_t index) {
    static_assert(sizeof(long long) == sizeof(std::int64_t));
    if (auto small = host::small_int(value)) return *small;
    nb::object integer;
    if (!PyLong_Check(value.ptr())) {
        const PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
        if (!number || !number->nb_index) refuse(index, Takes::integer, value);
        integer = host::index(value);
        if (auto small = host::small_int(integer)) return *small;
        value = integer;
    }
    const long long n = PyLong_AsLongLong(value.ptr());
    if (n == -1 && PyErr_Occurred()) throw nb::python_error();
    return n;
}

nb::str to_str(nb::handle value, std::size_t index) {
    if (!PyUnicode_Check(value.ptr())) refuse(index, Takes::text, value);
    return nb::borrow<nb::str>(value);
}

}  // namespace velmora::binding::args

namespace velmora::binding {

const char* HeaderArgs::text(nb::handle value) {
    nb::object text = nb::steal(PyObject_Repr(value.ptr()));
    if (!text) throw nb::python_error();
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), nullptr);
    if (!utf8) throw nb::python_error();
    texts_.push_back(std::move(text));
    return utf8;
}
}  // namespace velmora::binding
