// The math the keystroke models need beside the host's and binding/number.hpp's.
#pragma once

#include <nanobind/nanobind.h>

#include "binding/host.hpp"
#include "binding/number.hpp"

namespace velmora::binding::simulation {

// math.cos(x) and math.sqrt(x): the argument taken as float(x), and the
// host's "math domain error" where the C function has no answer.
double math_cos(nb::handle x);
double math_sqrt(nb::handle x);

}  // namespace velmora::binding::simulation
