#include "records.hpp"

#include <string>
#include <unordered_map>

namespace velmora::binding {

nb::object make_record(nb::module_& m, const char* name, const char* doc,
                       const std::vector<Field>& fields, RecordOptions options) {
    nb::module_ dataclasses = nb::module_::import_("dataclasses");
    nb::list field_list;
    for (const Field& f : fields) {
        switch (f.kind) {
            case Field::required:
                field_list.append(nb::make_tuple(f.name, f.type));
                break;
            case Field::value:
                field_list.append(nb::make_tuple(f.name, f.type,
                                            dataclasses.attr("field")(nb::arg("default") = f.default_)));
                break;
            case Field::factory:
                field_list.append(nb::make_tuple(
                    f.name, f.type, dataclasses.attr("field")(nb::arg("default_factory") = f.default_)));
                break;
        }
    }
    nb::dict ns = options.namespace_;
    if (doc) ns["__doc__"] = nb::str(doc);
    nb::object cls = dataclasses.attr("make_dataclass")(
        nb::str(name), field_list, nb::arg("namespace") = ns, nb::arg("frozen") = options.frozen,
        nb::arg("module") = m.attr("__name__"));
    m.attr(name) = cls;
    return cls;
}

RecordMaker::RecordMaker(nb::handle cls, std::initializer_list<const char*> fields)
    : cls_(nb::borrow(cls)) {
    for (const char* f : fields) names_.push_back(nb::borrow(intern(f)));
}

nb::object RecordMaker::operator()(std::initializer_list<PyObject*> values) const {
    auto* tp = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    nb::object obj = nb::steal(tp->tp_alloc(tp, 0));
    std::size_t i = 0;
    bool ok = static_cast<bool>(obj);
    for (PyObject* v : values) {
        // object.__setattr__, as a frozen dataclass's own __init__ does.
        if (ok && PyObject_GenericSetAttr(obj.ptr(), names_[i].ptr(), v) < 0) ok = false;
        Py_XDECREF(v);
        ++i;
    }
    if (!ok) throw nb::python_error();
    return obj;
}

double read_double(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return d;
}

nb::handle intern(const char* name) {
    // Names are string literals: the cache is keyed by their address, so a
    // lookup costs a pointer hash. The same text at two addresses only gets
    // two references to the one interned string.
    static std::unordered_map<const char*, PyObject*> table;
    auto [it, fresh] = table.try_emplace(name, nullptr);
    if (fresh) it->second = PyUnicode_InternFromString(name);
    return it->second;
}

}  // namespace velmora::binding
