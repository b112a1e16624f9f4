// A benchmark-only extension: builds Points the way the library's bindings
// do, so their cost can be set against Point(x, y, t) called from Python.
#include <nanobind/nanobind.h>

#include "binding/records.hpp"

namespace nb = nanobind;
using velmora::binding::RecordMaker;

NB_MODULE(velmora_bench, m) {
    m.def("build_points", [](nb::handle cls, std::size_t n) {
        RecordMaker point(cls);
        nb::list out;
        for (std::size_t i = 0; i < n; ++i) {
            double v = static_cast<double>(i);
            out.append(point({PyFloat_FromDouble(v), PyFloat_FromDouble(v + 1), PyFloat_FromDouble(v * 1e-3)}));
        }
        return out;
    });
    // n records of three fields, the first `first` and the others floats:
    // KeystrokeEvents as the simulation builds them.
    m.def("build_records", [](nb::handle cls, std::size_t n, nb::handle first) {
        RecordMaker record(cls);
        nb::list out;
        for (std::size_t i = 0; i < n; ++i) {
            double v = static_cast<double>(i);
            out.append(record({nb::borrow(first).release().ptr(), PyFloat_FromDouble(v), PyFloat_FromDouble(v + 80.0)}));
        }
        return out;
    });
    m.def("call_points", [](nb::handle cls, std::size_t n) {
        nb::list out;
        for (std::size_t i = 0; i < n; ++i) {
            double v = static_cast<double>(i);
            out.append(cls(v, v + 1, v * 1e-3));
        }
        return out;
    });
}
