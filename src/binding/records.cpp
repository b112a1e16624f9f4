/*
 * Makes record classes with dataclasses.make_dataclass, and makes their instances either directly
 * or by calling the class. RecordMaker reads the class's field names once and interns them. It
 * keeps them as a keyword tuple and watches the class's dict for those names and for the special
 * methods that construction consults. call() builds an instance directly only while builds(cls)
 * holds; otherwise it calls the class by keyword. Each road taken is reported through took().
 */
#include "binding/records.hpp"

#include "binding/function.hpp"
#include "binding/roads.hpp"

#include <array>


namespace velmora::binding {

nb::object make_record(nb::module_& m, const char* name, const char* doc,
                       const std::vector<Field>& fields, RecordOptions options) {
    nb::module_ dataclasses = nb::module_::import_("dataclasses");
    nb::list field_list = host::new_list();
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
    // ns is a handle to the options' own dict, not a copy, so the __doc__ entry is written into
    // that dict too.
    nb::dict ns = options.namespace_;
    if (doc) ns["__doc__"] = nb::str(doc);
    nb::object cls = dataclasses.attr("make_dataclass")(
        nb::str(name), field_list, nb::arg("namespace") = ns, nb::arg("frozen") = options.frozen,
        nb::arg("module") = m.attr("__name__"));
    own_class(cls);
    m.attr(name) = cls;
    return cls;
}

RecordMaker::RecordMaker(nb::handle cls) : cls_(nb::borrow(cls)) {
    nb::object fields = nb::module_::import_("dataclasses").attr("fields")(cls);
    for (nb::handle f : fields) {
        PyObject* name = PyObject_GetAttrString(f.ptr(), "name");
        if (!name) throw nb::python_error();
        // Interned, so each name is the single shared string object for its text when used as an
        // attribute key.
        PyUnicode_InternInPlace(&name);
        names_.push_back(nb::steal(name));
    }
    keywords_ = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(names_.size())));
    if (!keywords_) throw nb::python_error();
    for (std::size_t i = 0; i < names_.size(); ++i)
        PyTuple_SET_ITEM(keywords_.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(names_[i].ptr()));
    // What building an instance here stands for depends on: the special
    // methods that calling the class, its __init__'s stores and reading a
    // field consult, and a descriptor put over a field's name.
    std::vector<nb::object> watched(names_);
    // Besides the field names, any rebinding of these special methods in the class dict makes
    // stands() false.
    for (const char* special : {"__new__", "__init__", "__setattr__", "__getattribute__", "__getattr__"})
        watched.push_back(nb::borrow(intern(special)));
    namespace_ = std::make_shared<host::WatchedTable>();
    namespace_->watch_namespace(nb::handle(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict), std::move(watched));
}

nb::object RecordMaker::operator()(std::initializer_list<PyObject*> values) const {
    return build(std::span<PyObject* const>(values.begin(), values.size()));
}

nb::object RecordMaker::build(std::span<PyObject* const> values) const {
    if (values.size() != names_.size()) {
        // build owns its values, so on a count mismatch every one is released before raising;
        // three values for a four-field class drops all three.
        for (PyObject* v : values) Py_XDECREF(v);
        PyErr_Format(PyExc_SystemError, "%R takes %zu field values, not %zu", cls_.ptr(), names_.size(),
                     values.size());
        throw nb::python_error();
    }
    auto* tp = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    // tp_alloc runs neither __new__ nor __init__; a null result leaves ok false with the
    // allocation error already set.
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
    took(Road::built_directly);
    return obj;
}

nb::object RecordMaker::call(nb::handle cls, std::initializer_list<nb::handle> values) const {
    std::array<PyObject*, kMostFields> args;
    // args has room for kMostFields pointers, so a record with more than eight fields is refused
    // here even when the count matches.
    if (values.size() != names_.size() || values.size() > args.size()) {
        PyErr_Format(PyExc_SystemError, "%R takes %zu field values, not %zu", cls_.ptr(), names_.size(),
                     values.size());
        throw nb::python_error();
    }
    std::size_t n = 0;
    for (nb::handle v : values) args[n++] = v.ptr();
    if (builds(cls)) {
        // build steals its references, while call's values are borrowed, so each one gains a
        // reference first.
        for (std::size_t i = 0; i < n; ++i) Py_INCREF(args[i]);
        return build(std::span<PyObject* const>(args.data(), n));
    }
    took(Road::built_by_calling_the_class);
    // No positional arguments: every value goes by keyword, named in field order by keywords_.
    nb::object r = nb::steal(PyObject_Vectorcall(cls.ptr(), args.data(), 0, keywords_.ptr()));
    if (!r) throw nb::python_error();
    return r;
}

}  // namespace velmora::binding
