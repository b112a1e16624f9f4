#include "binding/number.hpp"

#include <cmath>

#include "binding/arrays.hpp"

namespace velmora::binding {

std::optional<PlainNumber> plain_number(nb::handle obj) {
    PyObject* v = obj.ptr();
    PyTypeObject* type = Py_TYPE(v);
    if (type == &PyFloat_Type) return PlainNumber{PyFloat_AS_DOUBLE(v), Kind::real, true};
    if (PyLong_Check(v)) {
        if (!host::computes_as(type, &PyLong_Type)) return std::nullopt;
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow || n > (1LL << 53) || n < -(1LL << 53)) return std::nullopt;
        return PlainNumber{static_cast<double>(n), Kind::integer, type == &PyLong_Type};
    }
    if (std::optional<double> d = float64_value(obj)) return PlainNumber{*d, Kind::float64, false};
    if (std::optional<double> d = numpy_integer_value(obj)) return PlainNumber{*d, Kind::np_integer, false};
    if (PyFloat_Check(v)) {
        if (!host::computes_as(type, &PyFloat_Type)) return std::nullopt;
        return PlainNumber{PyFloat_AS_DOUBLE(v), Kind::real, false};
    }
    return std::nullopt;
}

bool moderate(double v) {
    const double a = std::fabs(v);
    return a == 0.0 || (a >= 0x1p-200 && a <= 0x1p200);
}

num::Held held_of(nb::handle v) {
    if (float64_value(v)) return num::Held::float64;
    if (PyLong_CheckExact(v.ptr())) {
        const std::optional<std::int64_t> n = host::small_int(v);
        if (n && *n <= (std::int64_t{1} << 53) && *n >= -(std::int64_t{1} << 53)) return num::Held::integer;
    }
    return num::Held::real;
}

nb::object held_object(double v, num::Held held, nb::handle np_integer) {
    switch (held) {
        case num::Held::integer: return host::int_object(static_cast<std::int64_t>(v));
        case num::Held::float64: return new_float64(v);
        case num::Held::np_integer: return new_numpy_integer(np_integer, static_cast<std::int64_t>(v));
        case num::Held::real: break;
    }
    PyObject* f = PyFloat_FromDouble(v);
    if (!f) throw nb::python_error();
    return nb::steal(f);
}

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
