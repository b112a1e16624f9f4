#include "numpy_draws.hpp"

#include <cstring>

#include "arrays.hpp"
#include "names.hpp"

namespace velmora::binding {

namespace {

// gen.<method>(*args, **{kwname: last arg}) with the floats made here.
nb::object call(nb::handle gen, nb::handle method, std::initializer_list<PyObject*> args,
                PyObject* kwnames = nullptr) {
    PyObject* argv[4] = {gen.ptr()};
    std::size_t n = 1;
    bool ok = true;
    for (PyObject* a : args) {
        argv[n++] = a;
        ok = ok && a;
    }
    nb::object result;
    if (ok) {
        std::size_t nkw = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
        result = nb::steal(PyObject_VectorcallMethod(method.ptr(), argv,
                                                     (n - nkw) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                     kwnames));
    }
    for (std::size_t i = 1; i < n; ++i) Py_XDECREF(argv[i]);
    if (!result) throw nb::python_error();
    return result;
}

nb::handle size_kwname() {
    static PyObject* names = PyTuple_Pack(1, name<"size">().ptr());
    return names;
}

nb::handle numpy_random() {
    // Held for the interpreter's life, as sys.modules holds it.
    static PyObject* module = nb::module_::import_("numpy.random").release().ptr();
    return module;
}

}  // namespace

ModuleDraws::ModuleDraws() : gen_(numpy_random()) {}

PyObject* new_float(double v) { return PyFloat_FromDouble(v); }

double to_double(nb::handle v) {
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return d;
}

void copy_doubles(nb::handle values, std::span<double> out) {
    Py_buffer view;
    if (PyObject_GetBuffer(values.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) == 0) {
        bool f64 = view.itemsize == 8 && view.format && std::strcmp(view.format, "d") == 0;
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
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = to_double(items[i]);
}

double GeneratorDraws::normal(double loc, double scale) {
    return to_double(call(gen_, name<"normal">(), {new_float(loc), new_float(scale)}));
}

void GeneratorDraws::normal(double loc, double scale, std::span<double> out) {
    nb::object r = call(gen_, name<"normal">(),
                        {new_float(loc), new_float(scale), PyLong_FromSize_t(out.size())},
                        size_kwname().ptr());
    copy_doubles(r, out);
}

double GeneratorDraws::uniform(double low, double high) {
    return to_double(call(gen_, name<"uniform">(), {new_float(low), new_float(high)}));
}

double GeneratorDraws::random() { return to_double(call(gen_, name<"random">(), {})); }

double GeneratorDraws::choice(std::span<const double> options) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(options.size()));
    if (list)
        for (std::size_t i = 0; i < options.size(); ++i)
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), new_float(options[i]));
    return to_double(call(gen_, name<"choice">(), {list}));
}

std::int64_t GeneratorDraws::choice(std::int64_t n, std::span<const double> p) {
    static PyObject* p_kwname = PyTuple_Pack(1, name<"p">().ptr());
    nb::object r = call(gen_, name<"choice">(), {PyLong_FromLongLong(n), new_array(p).release().ptr()}, p_kwname);
    // The index is used as a list index: what a list refuses is refused alike.
    if (!PyIndex_Check(r.ptr())) {
        PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s",
                     Py_TYPE(r.ptr())->tp_name);
        throw nb::python_error();
    }
    const Py_ssize_t i = PyNumber_AsSsize_t(r.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw nb::python_error();
    return i;
}

void GeneratorDraws::standard_normal(std::span<double> out) {
    nb::object r = call(gen_, name<"standard_normal">(), {PyLong_FromSize_t(out.size())});
    copy_doubles(r, out);
}

}  // namespace velmora::binding
