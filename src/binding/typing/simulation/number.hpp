// The values the keystroke models hand on to one another. While a value is
// a float the arithmetic stays in doubles, which is exactly the host's float
// arithmetic; any other object (an int, a numpy scalar, a caller's own
// type) is computed with by the host's own operators, as the Python
// expression would be, with its errors.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>

namespace velmora::binding::simulation {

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

// a <op> b as the expression gives it (an object whose truth decides).
nb::object compare(nb::handle a, nb::handle b, int op);
// bool(a == b): the host's ==, without the identity shortcut of a lookup.
bool equals(nb::handle a, nb::handle b);
// The host's max(a, b) and min(a, b): the second wins only when it compares
// strictly greater (less), and the winner is returned itself.
nb::object max_of(nb::handle a, nb::handle b);
nb::object min_of(nb::handle a, nb::handle b);

// The value of an int that fits in 64 bits (not a bool or another subclass,
// whose arithmetic may be its own).
std::optional<std::int64_t> small_int(nb::handle obj);

// math.cos(x) and math.sqrt(x): the argument taken as float(x), and the
// host's "math domain error" where the C function has no answer.
double math_cos(nb::handle x);
double math_sqrt(nb::handle x);

// A new int object.
nb::object int_object(std::int64_t v);

}  // namespace velmora::binding::simulation
