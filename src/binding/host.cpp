#include "binding/host.hpp"

#include <unordered_map>
#include <vector>


namespace velmora::binding {

nb::handle intern(const char* name) {
    // Names are string literals: the cache is keyed by their address, so a
    // lookup costs a pointer hash. The same text at two addresses only gets
    // two references to the one interned string.
    static std::unordered_map<const char*, PyObject*> table;
    auto [it, fresh] = table.try_emplace(name, nullptr);
    if (fresh) it->second = PyUnicode_InternFromString(name);
    return it->second;
}

namespace host {

double float_attr(nb::handle obj, nb::handle name) {
    // Records and most look-alikes use the generic lookup: call it directly.
    getattrofunc getattro = Py_TYPE(obj.ptr())->tp_getattro;
    PyObject* v = getattro == PyObject_GenericGetAttr ? PyObject_GenericGetAttr(obj.ptr(), name.ptr())
                                                      : PyObject_GetAttr(obj.ptr(), name.ptr());
    if (!v) throw nb::python_error();
    if (PyFloat_CheckExact(v)) {
        const double d = PyFloat_AS_DOUBLE(v);
        Py_DECREF(v);
        return d;
    }
    nb::object held = nb::steal(v);
    return to_double(held);
}

double float_item(nb::handle obj, Py_ssize_t index, bool as_float) {
    nb::object key = nb::steal(PyLong_FromSsize_t(index));
    if (!key) throw nb::python_error();
    nb::object value = nb::steal(PyObject_GetItem(obj.ptr(), key.ptr()));
    if (!value) throw nb::python_error();
    if (!as_float) return to_double(value);
    nb::object f = nb::steal(PyNumber_Float(value.ptr()));
    if (!f) throw nb::python_error();
    return PyFloat_AS_DOUBLE(f.ptr());
}

nb::object lower(nb::handle obj) {
    PyObject* s = obj.ptr();
    if (PyUnicode_CheckExact(s) && PyUnicode_IS_ASCII(s)) {
        const auto* chars = static_cast<const unsigned char*>(PyUnicode_DATA(s));
        const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        Py_ssize_t first = 0;
        while (first < n && !(chars[first] >= 'A' && chars[first] <= 'Z')) ++first;
        if (first == n) return nb::borrow(s);
        PyObject* out = PyUnicode_New(n, 127);
        if (!out) throw nb::python_error();
        auto* dst = static_cast<unsigned char*>(PyUnicode_DATA(out));
        for (Py_ssize_t i = 0; i < n; ++i) {
            unsigned char c = chars[i];
            dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
        }
        return nb::steal(out);
    }
    return call_method(obj, name<"lower">());
}

nb::object item(nb::handle obj, Py_ssize_t i) {
    if (PyTuple_CheckExact(obj.ptr()) && i >= 0 && i < PyTuple_GET_SIZE(obj.ptr()))
        return nb::borrow(PyTuple_GET_ITEM(obj.ptr(), i));
    nb::object index = nb::steal(PyLong_FromSsize_t(i));
    if (!index) throw nb::python_error();
    nb::object v = nb::steal(PyObject_GetItem(obj.ptr(), index.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

nb::object lookup(nb::handle mapping, nb::handle key) {
    if (PyDict_CheckExact(mapping.ptr())) {
        PyObject* v = nullptr;
        if (PyDict_GetItemRef(mapping.ptr(), key.ptr(), &v) < 0) throw nb::python_error();
        nb::object found = nb::steal(v);
        return !found || found.is_none() ? nb::object() : found;
    }
    nb::object v = nb::steal(PyObject_CallMethodOneArg(mapping.ptr(), name<"get">().ptr(), key.ptr()));
    if (!v) throw nb::python_error();
    return v.is_none() ? nb::object() : v;
}

nb::object global(nb::handle module, nb::handle name) {
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(PyModule_GetDict(module.ptr()), name.ptr(), &found) < 0)
        throw nb::python_error();
    if (!found && PyDict_GetItemRef(PyEval_GetBuiltins(), name.ptr(), &found) < 0)
        throw nb::python_error();
    if (!found) {
        nb::object message = nb::str("name '{}' is not defined").format(name);
        nb::dict kwargs;
        kwargs["name"] = name;
        PyObject* error = PyObject_Call(PyExc_NameError, nb::make_tuple(message).ptr(), kwargs.ptr());
        if (error) {
            PyErr_SetObject(PyExc_NameError, error);
            Py_DECREF(error);
        }
        throw nb::python_error();
    }
    return nb::steal(found);
}

namespace {

struct Watched {
    PyObject* dict;
    bool* changed;
};
std::vector<Watched>& watched() {
    static std::vector<Watched> tables;
    return tables;
}
int on_table_change(PyDict_WatchEvent, PyObject* dict, PyObject*, PyObject*) {
    for (const Watched& w : watched())
        if (w.dict == dict) *w.changed = true;
    return 0;
}

}  // namespace

void watch_table(nb::handle dict, bool* changed) {
    // One watcher serves every table (the interpreter has few to give).
    static const int watcher = PyDict_AddWatcher(on_table_change);
    if (watcher < 0 || PyDict_Watch(watcher, dict.ptr()) < 0) {
        PyErr_Clear();
        *changed = true;
        return;
    }
    watched().push_back({dict.ptr(), changed});
}

nb::object str(std::string_view text) {
    PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!s) throw nb::python_error();
    return nb::steal(s);
}

}  // namespace host
}  // namespace velmora::binding
