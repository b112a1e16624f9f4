/*
 * Turns a one-dimensional sequence of numbers into a vector of doubles. Exact lists and tuples
 * that hold only exact floats are read directly, and everything else goes through numpy.asarray
 * with dtype float64.
 */
#include "host.hpp"

#include "../numpy_draws.hpp"

namespace velmora::binding::host {

using namespace nb::literals;

std::vector<double> float_values(nb::handle values) {
    // Only exact list and tuple types take the direct path. Their subclasses, and any other
    // iterable, go to numpy.
    if (PyList_CheckExact(values.ptr()) || PyTuple_CheckExact(values.ptr())) {
        // Plain floats need no numpy round trip.
        Py_ssize_t n = PySequence_Fast_GET_SIZE(values.ptr());
        PyObject** items = PySequence_Fast_ITEMS(values.ptr());
        std::vector<double> out(static_cast<std::size_t>(n));
        bool plain = true;
        // The loop stops at the first item that is not an exact float, so [1.0, 2] falls through
        // to numpy because 2 is an int. The partly filled vector is then dropped.
        for (Py_ssize_t i = 0; i < n && plain; ++i) {
            plain = PyFloat_CheckExact(items[i]);
            if (plain) out[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(items[i]);
        }
        if (plain) return out;
    }
    // numpy is imported once and the reference is kept in this static for the rest of the process.
    static PyObject* numpy = nb::module_::import_("numpy").release().ptr();
    nb::handle np(numpy);
    nb::object arr = np.attr("asarray")(values, "dtype"_a = np.attr("float64"));
    // A scalar (ndim 0) or a nested sequence (ndim 2) is refused here after numpy has converted
    // it.
    if (nb::cast<int>(arr.attr("ndim")) != 1)
        throw nb::type_error("expected a one-dimensional sequence of numbers");
    std::vector<double> out(static_cast<std::size_t>(length(arr)));
    copy_doubles(arr, out);
    return out;
}

}  // namespace velmora::binding::host
