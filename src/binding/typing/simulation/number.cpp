#include "binding/typing/simulation/number.hpp"

#include <cmath>

namespace velmora::binding::simulation {

namespace {

// CPython's math_1: a NaN from a number that was not NaN is a domain error.
double math_1(nb::handle x, double (*f)(double)) {
    const double v = host::to_double(x);
    const double r = f(v);
    if (std::isnan(r) && !std::isnan(v)) {
        PyErr_SetString(PyExc_ValueError, "math domain error");
        throw nb::python_error();
    }
    return r;
}

}  // namespace

double math_cos(nb::handle x) { return math_1(x, [](double v) { return std::cos(v); }); }
double math_sqrt(nb::handle x) { return math_1(x, [](double v) { return std::sqrt(v); }); }

}  // namespace velmora::binding::simulation
