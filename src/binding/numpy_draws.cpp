#include "binding/numpy_draws.hpp"

#include "binding/arrays.hpp"
#include "binding/host.hpp"

namespace velmora::binding {

namespace {

// gen.<method>(*args, **{kwname: last arg}) with the arguments made here
// (new references, or null when making one failed).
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

PyObject* kwnames(nb::handle name) { return PyTuple_Pack(1, name.ptr()); }

}  // namespace

GeneratorDraws module_draws() {
    // Held for the interpreter's life, as sys.modules holds it.
    static PyObject* module = nb::module_::import_("numpy.random").release().ptr();
    return GeneratorDraws(nb::handle(module));
}

nb::handle GeneratorDraws::generator() {
    if (!gen_) gen_ = fetch_();
    return gen_;
}

double GeneratorDraws::normal(double loc, double scale) {
    return host::to_double(call(generator(), name<"normal">(), {host::new_float(loc), host::new_float(scale)}));
}

void GeneratorDraws::normal(double loc, double scale, std::span<double> out) {
    static PyObject* size = kwnames(name<"size">());
    nb::object r = call(generator(), name<"normal">(),
                        {host::new_float(loc), host::new_float(scale), PyLong_FromSize_t(out.size())}, size);
    copy_doubles(r, out);
}

double GeneratorDraws::uniform(double low, double high) {
    return host::to_double(call(generator(), name<"uniform">(), {host::new_float(low), host::new_float(high)}));
}

double GeneratorDraws::random() { return host::to_double(call(generator(), name<"random">(), {})); }

double GeneratorDraws::choice(std::span<const double> options) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(options.size()));
    if (list)
        for (std::size_t i = 0; i < options.size(); ++i)
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), host::new_float(options[i]));
    return host::to_double(call(generator(), name<"choice">(), {list}));
}

std::int64_t GeneratorDraws::choice(std::int64_t n, std::span<const double> p) {
    static PyObject* p_kw = kwnames(name<"p">());
    nb::object r = call(generator(), name<"choice">(), {PyLong_FromLongLong(n), new_array(p).release().ptr()}, p_kw);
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
    nb::object r = call(generator(), name<"standard_normal">(), {PyLong_FromSize_t(out.size())});
    copy_doubles(r, out);
}

}  // namespace velmora::binding
