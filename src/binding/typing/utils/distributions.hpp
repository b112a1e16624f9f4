// The statistics helpers, for the bindings that ask them directly.
#pragma once

#include <nanobind/nanobind.h>

#include <span>

namespace velmora::binding {

namespace nb = nanobind;

// coefficient_of_variation(values), calling fit_gaussian through the
// module's attribute when a caller replaced it.
double coefficient_of_variation(nb::handle values);

// The same over float values, handed to a replaced fit_gaussian as a new
// list of floats; `called_python` is set when that happened, or where
// finding fit_gaussian may have run code of a caller's.
double coefficient_of_variation(std::span<const double> values, bool& called_python);

}  // namespace velmora::binding
