// float64 vectors across the boundary: any array-like in, as numpy itself
// would convert it, and new numpy arrays out.
#pragma once

#include <nanobind/nanobind.h>

#include <span>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// A one-dimensional float64 view of `obj` after numpy.asarray(obj,
// dtype=numpy.float64), made contiguous if needed; numpy's own errors pass
// through, and anything but one dimension is a ValueError.
struct FloatArray {
    nb::object array;  // keeps the values alive
    std::span<const double> values;
};
FloatArray as_float_array(nb::handle obj);

// A new numpy float64 array that takes over `values`.
nb::object to_numpy(std::vector<double>&& values);

}  // namespace velmora::binding
