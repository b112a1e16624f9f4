#include "float_arrays.hpp"

#include <nanobind/ndarray.h>

#include <memory>

namespace velmora::binding {

FloatArray as_float_array(nb::handle obj) {
    static nb::object numpy = nb::module_::import_("numpy");
    nb::object array = numpy.attr("asarray")(obj, nb::arg("dtype") = numpy.attr("float64"));
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_ND) < 0) {
        // Not C-contiguous (a strided slice, say): copy it into a fresh array.
        PyErr_Clear();
        array = numpy.attr("ascontiguousarray")(array);
        if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_ND) < 0) throw nb::python_error();
    }
    const int ndim = view.ndim;
    const auto* data = static_cast<const double*>(view.buf);
    const std::size_t size = ndim == 1 ? static_cast<std::size_t>(view.shape[0]) : 0;
    // The array owns its memory; our reference keeps it from being resized.
    PyBuffer_Release(&view);
    if (ndim != 1) throw nb::value_error("expected a one-dimensional array of floats");
    return {std::move(array), {data, size}};
}

nb::object to_numpy(std::vector<double>&& values) {
    auto owned = std::make_unique<std::vector<double>>(std::move(values));
    nb::capsule owner(owned.get(), [](void* p) noexcept { delete static_cast<std::vector<double>*>(p); });
    std::vector<double>* v = owned.release();
    return nb::ndarray<nb::numpy, double, nb::ndim<1>>(v->data(), {v->size()}, owner).cast();
}

}  // namespace velmora::binding
