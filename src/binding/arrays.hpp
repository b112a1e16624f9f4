// numpy arrays across the boundary: a read-only float64 view of whatever
// numpy.asarray(x, dtype=float64) accepts, and new float64 arrays holding
// results.
#pragma once

#include <nanobind/nanobind.h>

#include <span>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// A one-dimensional float64 view. A C-contiguous float64 buffer (a numpy
// array, a memoryview) is read in place; anything else is converted by
// numpy first, with numpy's errors.
class DoubleArray {
public:
    explicit DoubleArray(nb::handle obj);
    ~DoubleArray();
    DoubleArray(const DoubleArray&) = delete;
    DoubleArray& operator=(const DoubleArray&) = delete;

    std::span<const double> span() const { return {data_, size_}; }
    operator std::span<const double>() const { return span(); }
    std::size_t size() const { return size_; }
    // The float64 array read: the object itself, or numpy's conversion of it.
    nb::handle object() const { return owner_ ? owner_ : source_; }

private:
    nb::object source_;
    nb::object owner_;  // the converted array, when one was made
    Py_buffer view_{};
    const double* data_ = nullptr;
    std::size_t size_ = 0;
};

// The values of a one-dimensional array-like, copied.
std::vector<double> to_vector(nb::handle obj);

// A new one-dimensional float64 numpy array holding `values`: a copy, or
// the vector's own storage, taken over without copying.
nb::object new_array(std::span<const double> values);
nb::object new_array(std::vector<double>&& values);

// Copies a float sequence returned by a draw (a float64 array, or any
// sequence of numbers from a look-alike generator) into `out`; the lengths
// must agree.
void copy_doubles(nb::handle values, std::span<double> out);

}  // namespace velmora::binding
