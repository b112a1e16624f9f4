// A number of the models and the classifier, as Python computes with it:
// while a value is a float the arithmetic stays in doubles, which is
// exactly the host's float arithmetic; any other object (an int, a numpy
// scalar, a caller's own type) is computed with by the host's own
// operators, as the Python expression would be, with its errors.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>

#include "binding/host.hpp"
#include "core/numeric.hpp"

namespace velmora::binding {

namespace nb = nanobind;

// How the host computes with a number that a fast road may follow in
// doubles, as far as its value and type tell without running code.
enum class Kind : std::uint8_t {
    // A float, or a float subclass that computes as one (host::computes_as): it
    // computes as its double, and its results are floats.
    real,
    // An int, or a subclass that computes as one, of at most 2**53 in
    // magnitude: exact as a double; with an int its results are exact ints,
    // with a float floats.
    integer,
    // numpy.float64: IEEE arithmetic like a float's, but its results are
    // numpy.float64, and a result that overflows, is invalid or divides by
    // zero warns (a float's would not, or would raise).
    float64,
    // One of numpy's own integer scalars, of at most 2**53 in magnitude: with
    // a float its results are numpy.float64; with an int, its dtype's own
    // integer arithmetic.
    np_integer,
};

struct PlainNumber {
    double value;
    Kind kind;
    bool exact;  // an exact float or int, not a subclass
};

// The number `obj` is, when it is one of the kinds above; empty otherwise
// (numpy's float32 and other dtypes, a caller's number type, a subclass
// with any number operation of its own, an int too large). Asking runs
// nothing.
std::optional<PlainNumber> plain_number(nb::handle obj);

// Whether numpy's arithmetic on `v` and values of like size stays clear of
// overflow and underflow: finite, and zero or between 2**-200 and 2**200 in
// magnitude. A fast road takes numpy scalars only within this range, where
// numpy's scalar operations raise no floating-point flag, so warn nowhere
// the host's floats would not.
bool moderate(double v);

// How the host holds a number its own arithmetic made (a flight time, a
// mean): an int within 2**53, a numpy float64, or else as a float.
num::Held held_of(nb::handle v);

// A new number of the host's as it holds it: a numpy integer of the type
// `np_integer` (the one the times share).
nb::object held_object(double v, num::Held held, nb::handle np_integer = {});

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
