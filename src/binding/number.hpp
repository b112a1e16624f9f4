// A number of the models and the classifier, as Python computes with it:
// while a value is a float the arithmetic stays in doubles, which is
// exactly the host's float arithmetic; any other object (an int, a numpy
// scalar, a caller's own type) is computed with by the host's own
// operators, as the Python expression would be, with its errors.
#pragma once

#include <nanobind/nanobind.h>

#include "binding/host.hpp"

namespace velmora::binding {

namespace nb = nanobind;

class Number {
public:
    Number(double v) : value_(v) {}
    // The object as it is; a float is held as its double.
    static Number of(nb::handle obj);

    bool is_float() const { return !other_; }
    double value() const { return value_; }  // when is_float()
    // The host's object: the one it came as, else a new float.
    nb::object object() const;
    // float(x), as a draw's argument and the simulated clock take a value.
    double to_double() const;

private:
    double value_;
    nb::object float_;  // the float object it came as, if any
    nb::object other_;  // anything but a float
};

Number operator+(const Number& a, const Number& b);
Number operator*(const Number& a, const Number& b);
// a += b and a *= b, the host's in-place operators where a value is not a float.
Number& operator+=(Number& a, const Number& b);
Number& operator*=(Number& a, const Number& b);

// The host's max(a, b) and min(a, b): the second wins only when it compares
// strictly greater (less), and the winner is returned itself.
nb::object max_of(nb::handle a, nb::handle b);
nb::object min_of(nb::handle a, nb::handle b);
Number max_of(const Number& a, const Number& b);
Number min_of(const Number& a, const Number& b);

}  // namespace velmora::binding
