#include "binding/typing/simulation/number.hpp"

#include <cmath>

#include "binding/host.hpp"

namespace velmora::binding::simulation {

Number Number::of(nb::handle obj) {
    Number n(0.0);
    if (PyFloat_CheckExact(obj.ptr())) {
        n.value_ = PyFloat_AS_DOUBLE(obj.ptr());
        n.float_ = nb::borrow(obj);
    } else {
        n.other_ = nb::borrow(obj);
    }
    return n;
}

nb::object Number::object() const {
    if (other_) return other_;
    if (float_) return float_;
    PyObject* f = PyFloat_FromDouble(value_);
    if (!f) throw nb::python_error();
    return nb::steal(f);
}

double Number::to_double() const { return other_ ? host::to_double(other_) : value_; }

Number operator+(const Number& a, const Number& b) {
    if (a.is_float() && b.is_float()) return a.value() + b.value();
    return Number::of(a.object() + b.object());
}

Number operator*(const Number& a, const Number& b) {
    if (a.is_float() && b.is_float()) return a.value() * b.value();
    return Number::of(a.object() * b.object());
}

Number& operator+=(Number& a, const Number& b) {
    if (a.is_float() && b.is_float()) return a = a.value() + b.value();
    nb::object r = nb::steal(PyNumber_InPlaceAdd(a.object().ptr(), b.object().ptr()));
    if (!r) throw nb::python_error();
    return a = Number::of(r);
}

Number& operator*=(Number& a, const Number& b) {
    if (a.is_float() && b.is_float()) return a = a.value() * b.value();
    nb::object r = nb::steal(PyNumber_InPlaceMultiply(a.object().ptr(), b.object().ptr()));
    if (!r) throw nb::python_error();
    return a = Number::of(r);
}

nb::object compare(nb::handle a, nb::handle b, int op) {
    PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

bool equals(nb::handle a, nb::handle b) { return host::truth(compare(a, b, Py_EQ)); }

nb::object max_of(nb::handle a, nb::handle b) {
    if (PyFloat_CheckExact(a.ptr()) && PyFloat_CheckExact(b.ptr()))
        return nb::borrow(PyFloat_AS_DOUBLE(b.ptr()) > PyFloat_AS_DOUBLE(a.ptr()) ? b : a);
    return nb::borrow(host::truth(compare(b, a, Py_GT)) ? b : a);
}

nb::object min_of(nb::handle a, nb::handle b) {
    if (PyFloat_CheckExact(a.ptr()) && PyFloat_CheckExact(b.ptr()))
        return nb::borrow(PyFloat_AS_DOUBLE(b.ptr()) < PyFloat_AS_DOUBLE(a.ptr()) ? b : a);
    return nb::borrow(host::truth(compare(b, a, Py_LT)) ? b : a);
}

std::optional<std::int64_t> small_int(nb::handle obj) {
    if (!PyLong_CheckExact(obj.ptr())) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
    if (overflow) return std::nullopt;
    return v;
}

namespace {

// CPython's math_1: a NaN from a number that was not NaN is a domain error.
double math_1(nb::handle x, double (*f)(double)) {
    const double v = host::to_double(x);
    const double r = f(v);
    if (std::isnan(r) && !std::isnan(v)) {
        PyErr_SetString(PyExc_ValueError, "math domain error");
        throw nb::python_error();
    }
    return r;
}

}  // namespace

double math_cos(nb::handle x) { return math_1(x, [](double v) { return std::cos(v); }); }
double math_sqrt(nb::handle x) { return math_1(x, [](double v) { return std::sqrt(v); }); }

nb::object int_object(std::int64_t v) {
    PyObject* i = PyLong_FromLongLong(v);
    if (!i) throw nb::python_error();
    return nb::steal(i);
}

}  // namespace velmora::binding::simulation
