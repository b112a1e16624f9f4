// The statistics helpers, for the bindings that ask them directly.
#pragma once

#include <nanobind/nanobind.h>

namespace velmora::binding {

namespace nb = nanobind;

// coefficient_of_variation(values), calling fit_gaussian through the
// module's attribute when a caller replaced it.
double coefficient_of_variation(nb::handle values);

}  // namespace velmora::binding
