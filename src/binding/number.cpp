#include "binding/number.hpp"

namespace velmora::binding {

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

nb::object max_of(nb::handle a, nb::handle b) {
    if (PyFloat_CheckExact(a.ptr()) && PyFloat_CheckExact(b.ptr()))
        return nb::borrow(PyFloat_AS_DOUBLE(b.ptr()) > PyFloat_AS_DOUBLE(a.ptr()) ? b : a);
    return nb::borrow(host::test(b, a, Py_GT) ? b : a);
}

nb::object min_of(nb::handle a, nb::handle b) {
    if (PyFloat_CheckExact(a.ptr()) && PyFloat_CheckExact(b.ptr()))
        return nb::borrow(PyFloat_AS_DOUBLE(b.ptr()) < PyFloat_AS_DOUBLE(a.ptr()) ? b : a);
    return nb::borrow(host::test(b, a, Py_LT) ? b : a);
}

Number max_of(const Number& a, const Number& b) {
    if (a.is_float() && b.is_float()) return b.value() > a.value() ? b : a;
    return host::test(b.object(), a.object(), Py_GT) ? b : a;
}

Number min_of(const Number& a, const Number& b) {
    if (a.is_float() && b.is_float()) return b.value() < a.value() ? b : a;
    return host::test(b.object(), a.object(), Py_LT) ? b : a;
}

}  // namespace velmora::binding
