// The keystroke models' numbers (binding/number.hpp) and the host helpers
// they compute with, under the names the models use, with the math the
// models need besides.
#pragma once

#include <nanobind/nanobind.h>

#include "binding/host.hpp"
#include "binding/number.hpp"

namespace velmora::binding::simulation {

using binding::max_of;
using binding::min_of;
using binding::Number;
using host::compare;
using host::equals;
using host::int_object;
using host::small_int;

// math.cos(x) and math.sqrt(x): the argument taken as float(x), and the
// host's "math domain error" where the C function has no answer.
double math_cos(nb::handle x);
double math_sqrt(nb::handle x);

}  // namespace velmora::binding::simulation
