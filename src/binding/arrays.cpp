#include "binding/arrays.hpp"

#include <nanobind/ndarray.h>

#include <cstring>
#include <memory>
#include <string>

#include "binding/host.hpp"

namespace velmora::binding {

namespace {

struct Numpy {
    nb::object asarray, empty, float64;
    nb::object order_kw, order_c;
};

const Numpy& numpy() {
    static const Numpy* np = [] {
        nb::module_ m = nb::module_::import_("numpy");
        auto* p = new Numpy{m.attr("asarray"), m.attr("empty"), m.attr("float64"), {}, nb::str("C")};
        p->order_kw = nb::steal(PyTuple_Pack(1, nb::str("order").ptr()));
        return p;
    }();
    return *np;
}

bool is_f64_format(const char* f) {
    return f && (std::strcmp(f, "d") == 0 || std::strcmp(f, "<d") == 0 || std::strcmp(f, "=d") == 0 ||
                 std::strcmp(f, "@d") == 0);
}

}  // namespace

DoubleArray::DoubleArray(nb::handle obj) : source_(nb::borrow(obj)) {
    constexpr int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT;
    bool ok = PyObject_GetBuffer(obj.ptr(), &view_, flags) == 0;
    if (ok && !(view_.itemsize == 8 && is_f64_format(view_.format))) {
        PyBuffer_Release(&view_);
        ok = false;
    }
    if (!ok) {
        PyErr_Clear();
        const Numpy& np = numpy();
        PyObject* args[] = {obj.ptr(), np.float64.ptr(), np.order_c.ptr()};
        // numpy.asarray(obj, float64, order="C")
        owner_ = nb::steal(PyObject_Vectorcall(np.asarray.ptr(), args, 2, np.order_kw.ptr()));
        if (!owner_) throw nb::python_error();
        if (PyObject_GetBuffer(owner_.ptr(), &view_, flags) != 0) throw nb::python_error();
    }
    if (view_.ndim != 1) {
        int ndim = view_.ndim;
        PyBuffer_Release(&view_);
        view_.obj = nullptr;
        if (ndim == 0) throw nb::type_error("len() of unsized object");
        throw nb::value_error(("expected a one-dimensional array, got " + std::to_string(ndim) +
                               " dimensions").c_str());
    }
    data_ = static_cast<const double*>(view_.buf);
    size_ = static_cast<std::size_t>(view_.shape[0]);
}

DoubleArray::~DoubleArray() {
    if (view_.obj) PyBuffer_Release(&view_);
}

std::vector<double> to_vector(nb::handle obj) {
    DoubleArray a(obj);
    return {a.span().begin(), a.span().end()};
}

nb::object new_array(std::span<const double> values) {
    PyObject* n = PyLong_FromSize_t(values.size());
    if (!n) throw nb::python_error();
    nb::object arr = nb::steal(PyObject_Vectorcall(numpy().empty.ptr(), &n, 1, nullptr));
    Py_DECREF(n);
    if (!arr) throw nb::python_error();
    if (!values.empty()) {
        Py_buffer view;
        if (PyObject_GetBuffer(arr.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0)
            throw nb::python_error();
        std::memcpy(view.buf, values.data(), values.size() * sizeof(double));
        PyBuffer_Release(&view);
    }
    return arr;
}

nb::object new_array(std::vector<double>&& values) {
    auto owned = std::make_unique<std::vector<double>>(std::move(values));
    nb::capsule owner(owned.get(), [](void* p) noexcept { delete static_cast<std::vector<double>*>(p); });
    std::vector<double>* v = owned.release();
    return nb::ndarray<nb::numpy, double, nb::ndim<1>>(v->data(), {v->size()}, owner).cast();
}

void copy_doubles(nb::handle values, std::span<double> out) {
    Py_buffer view;
    if (PyObject_GetBuffer(values.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) == 0) {
        const bool f64 = view.itemsize == 8 && is_f64_format(view.format);
        if (f64 && static_cast<std::size_t>(view.len) == out.size() * sizeof(double)) {
            std::memcpy(out.data(), view.buf, static_cast<std::size_t>(view.len));
            PyBuffer_Release(&view);
            return;
        }
        PyBuffer_Release(&view);
    } else {
        PyErr_Clear();
    }
    nb::object seq = nb::steal(PySequence_Fast(values.ptr(), "a draw returned no sequence"));
    if (!seq) throw nb::python_error();
    if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq.ptr())) != out.size())
        throw nb::value_error("a draw returned the wrong number of values");
    PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = host::to_double(items[i]);
}

}  // namespace velmora::binding
