// numpy arrays across the boundary. Arrays the library makes come from
// numpy's C API, never from a numpy function looked up at run time (which a
// caller may have replaced); arrays and sequences it receives are copied
// into storage of its own once their layout is checked, before anything is
// read, so nothing a callback does to the caller's object can reach the
// values being worked on.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// The values of a one-dimensional float64 array-like: a C-contiguous float64
// buffer (a numpy array, a memoryview) is copied as it stands; anything else
// is converted as numpy.asarray(x, dtype=float64) converts it, with numpy's
// errors.
class DoubleArray {
public:
    explicit DoubleArray(nb::handle obj);

    std::span<const double> span() const { return values_; }
    operator std::span<const double>() const { return span(); }
    std::size_t size() const { return values_.size(); }
    // The float64 array the values came from: the object itself, or numpy's
    // conversion of it (handed on unchanged to a caller's replaced stage).
    nb::handle object() const { return converted_ ? converted_ : source_; }
    std::vector<double> take() && { return std::move(values_); }

private:
    nb::object source_;
    nb::object converted_;
    std::vector<double> values_;
};

// The numbers of a one-dimensional sequence, converted as
// numpy.asarray(values, dtype=float64) converts them (numpy's errors for
// what it cannot convert); anything of another dimension is refused.
std::vector<double> float_values(nb::handle values);

// The values of a one-dimensional array-like, copied.
inline std::vector<double> to_vector(nb::handle obj) { return DoubleArray(obj).take(); }

// A new one-dimensional float64 numpy array holding `values`: a copy, or
// the vector's own storage, taken over without copying.
nb::object new_array(std::span<const double> values);
nb::object new_array(std::vector<double>&& values);

// numpy.asarray(obj) as numpy's C API makes it (no dtype forced).
nb::object as_array(nb::handle obj);

// The values of `arr` when it is a one-dimensional float64 ndarray (as
// numpy.array makes one of a list of floats); empty for any other dtype.
std::optional<std::vector<double>> float64_values(nb::handle arr);

// numpy's scalars: the value of an exact numpy.float64; that of one of
// numpy's own integer scalars (of any width or sign) while it lies within
// 2**53 in magnitude, read before any rounding; a new numpy.float64.
std::optional<double> float64_value(nb::handle obj);
std::optional<double> numpy_integer_value(nb::handle obj);
nb::object new_float64(double v);

// The double of a float, a numpy.float64, or a float subclass that computes
// as a float (host::computes_as): a number whose comparisons, arithmetic
// and formatting give the double's values. Empty for anything else.
std::optional<double> float_like_value(nb::handle obj);

// One of numpy's integer scalar types: the least and greatest value it
// holds, the unsigned types' greatest capped at the int64 range; empty for
// any other type.
struct IntegerRange {
    std::int64_t min, max;
};
std::optional<IntegerRange> numpy_integer_range(nb::handle type);

// A new scalar of numpy's integer type `type` holding `v`, which it must
// hold.
nb::object new_numpy_integer(nb::handle type, std::int64_t v);

// Copies a float sequence returned by a draw (a float64 array, or any
// sequence of numbers from a look-alike generator) into `out`; the lengths
// must agree.
void copy_doubles(nb::handle values, std::span<double> out);

}  // namespace velmora::binding
