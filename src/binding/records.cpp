#include "binding/records.hpp"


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

RecordMaker::RecordMaker(nb::handle cls) : cls_(nb::borrow(cls)) {
    nb::object fields = nb::module_::import_("dataclasses").attr("fields")(cls);
    for (nb::handle f : fields) {
        PyObject* name = PyObject_GetAttrString(f.ptr(), "name");
        if (!name) throw nb::python_error();
        PyUnicode_InternInPlace(&name);
        names_.push_back(nb::steal(name));
    }
    namespace_ = std::make_shared<host::WatchedTable>();
    namespace_->watch(nb::handle(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict));
}

nb::object RecordMaker::operator()(std::initializer_list<PyObject*> values) const {
    if (values.size() != names_.size()) {
        for (PyObject* v : values) Py_XDECREF(v);
        PyErr_Format(PyExc_SystemError, "%R takes %zu field values, not %zu", cls_.ptr(), names_.size(),
                     values.size());
        throw nb::python_error();
    }
    auto* tp = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    nb::object obj = nb::steal(tp->tp_alloc(tp, 0));
    std::size_t i = 0;
    bool ok = static_cast<bool>(obj);
    for (PyObject* v : values) {
        // object.__setattr__, as a frozen dataclass's own __init__ does.
        if (ok && (!v || PyObject_GenericSetAttr(obj.ptr(), names_[i].ptr(), v) < 0)) ok = false;
        Py_XDECREF(v);
        ++i;
    }
    if (!ok) throw nb::python_error();
    return obj;
}

}  // namespace velmora::binding
