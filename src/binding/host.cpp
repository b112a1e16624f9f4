#include "binding/host.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>


namespace velmora::binding {

nb::handle intern(const char* name) {
    // Names are string literals: the cache is keyed by their address, so a
    // lookup costs a pointer hash. The same text at two addresses only gets
    // two references to the one interned string.
    static std::unordered_map<const char*, PyObject*> table;
    if (auto it = table.find(name); it != table.end()) return it->second;
    // Interning may fail quietly and hand back a plain copy: only an
    // interned string is kept.
    nb::object s = nb::steal(PyUnicode_InternFromString(name));
    if (s && !PyUnicode_CHECK_INTERNED(s.ptr())) {
        s.reset();
        PyErr_NoMemory();
    }
    if (!s) throw nb::python_error();
    table.emplace(name, s.ptr());
    return s.release();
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
        nb::object message = host::str("name '{}' is not defined").attr("format")(name);
        nb::dict kwargs = new_dict();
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

// One dict watcher serves the library (the interpreter has few to give): it
// notes each change to a watched table, and forgets what is known of a
// namespace's keys.
std::vector<WatchedTable*>& tables() {
    static std::vector<WatchedTable*> t;
    return t;
}
std::unordered_map<PyObject*, bool>& key_verdicts() {
    static std::unordered_map<PyObject*, bool> v;
    return v;
}

}  // namespace

int on_dict_event(PyDict_WatchEvent, PyObject* dict, PyObject* key, PyObject*) {
    // A clear, a copy into the dict or its end comes without a key: a change.
    for (WatchedTable* t : tables())
        if (t->dict_.ptr() == dict && (!key || t->counts(key))) ++t->changes_;
    key_verdicts().erase(dict);
    return 0;
}

namespace {

bool watch_dict(PyObject* dict) {
    static const int watcher = [] {
        const int w = PyDict_AddWatcher(on_dict_event);
        if (w < 0) PyErr_Clear();
        return w;
    }();
    if (watcher >= 0 && PyDict_Watch(watcher, dict) == 0) return true;
    PyErr_Clear();
    return false;
}

bool scan_str_keys(PyObject* dict) {
    Py_ssize_t pos = 0;
    PyObject* key;
    while (PyDict_Next(dict, &pos, &key, nullptr))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

// Whether every key of `dict` is an exact str, the answer kept until the
// dict changes: for dicts asked often that change seldom (namespaces).
bool remembered_str_keys_only(PyObject* dict) {
    auto& verdicts = key_verdicts();
    if (auto it = verdicts.find(dict); it != verdicts.end()) return it->second;
    const bool only = scan_str_keys(dict);
    if (watch_dict(dict)) verdicts.emplace(dict, only);
    return only;
}

// The instance dict of `obj`, made if the type keeps it lazily; empty when
// the object has none, or when making it failed (then `*failed` is set and
// the error cleared: the object may hold attributes all the same).
nb::object instance_dict(PyObject* obj, bool* failed) {
    *failed = false;
    PyTypeObject* type = Py_TYPE(obj);
    if (!(type->tp_flags & Py_TPFLAGS_MANAGED_DICT) && type->tp_dictoffset == 0) return {};
    PyObject* dict = PyObject_GenericGetDict(obj, nullptr);
    if (!dict) {
        PyErr_Clear();
        *failed = true;
    }
    return nb::steal(dict);
}

}  // namespace

void WatchedTable::watch(nb::handle dict) { start(dict); }

void WatchedTable::watch_namespace(nb::handle dict, std::vector<nb::object> names) {
    namespace_ = true;
    for (nb::object& n : names) {
        PyObject* v = PyDict_GetItemWithError(dict.ptr(), n.ptr());
        if (!v && PyErr_Occurred()) throw nb::python_error();
        made_.emplace_back(std::move(n), nb::borrow(v));
    }
    start(dict);
}

void WatchedTable::start(nb::handle dict) {
    dict_ = nb::borrow(dict);
    if (!namespace_) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(dict.ptr(), &pos, &key, &value)) made_.emplace_back(nb::borrow(key), nb::borrow(value));
    }
    watched_ = watch_dict(dict.ptr());
    if (watched_) tables().push_back(this);
    // A namespace may hold a key of a caller's already.
    as_made_ = watched_ && (!namespace_ || compare_namespace());
    checked_ = changes_;
}

bool WatchedTable::counts(PyObject* key) const {
    if (!namespace_ || !PyUnicode_CheckExact(key)) return true;
    // Names set through a class are interned, as the watched names are;
    // any other equal str is the same key.
    for (const auto& entry : made_)
        if (entry.first.ptr() == key || PyUnicode_Compare(entry.first.ptr(), key) == 0) return true;
    return false;
}

namespace {

// Whether two values are equal as the library reads them, asked without
// running code: the same object, or exact str, int, float (to the bit) or
// tuples of such, alike.
bool plain_equal(PyObject* a, PyObject* b) {
    if (a == b) return true;
    if (Py_TYPE(a) != Py_TYPE(b)) return false;
    if (PyUnicode_CheckExact(a)) return PyUnicode_Compare(a, b) == 0;
    if (PyLong_CheckExact(a)) return PyObject_RichCompareBool(a, b, Py_EQ) == 1;
    if (PyFloat_CheckExact(a)) {
        const double x = PyFloat_AS_DOUBLE(a), y = PyFloat_AS_DOUBLE(b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (PyTuple_CheckExact(a)) {
        if (PyTuple_GET_SIZE(a) != PyTuple_GET_SIZE(b)) return false;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(a); ++i)
            if (!plain_equal(PyTuple_GET_ITEM(a, i), PyTuple_GET_ITEM(b, i))) return false;
        return true;
    }
    return false;
}

}  // namespace

bool WatchedTable::compare_namespace() const {
    // Looking a str up runs nothing of a caller's only among str keys.
    if (!scan_str_keys(dict_.ptr())) return false;
    for (const auto& [name, made] : made_) {
        PyObject* now = PyDict_GetItemWithError(dict_.ptr(), name.ptr());
        if (!now && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (!now != !made || (now && !plain_equal(now, made.ptr()))) return false;
    }
    return true;
}

bool WatchedTable::compare() const {
    if (namespace_) return compare_namespace();
    if (PyDict_GET_SIZE(dict_.ptr()) != static_cast<Py_ssize_t>(made_.size())) return false;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    for (const auto& [k, v] : made_)
        if (!PyDict_Next(dict_.ptr(), &pos, &key, &value) || !plain_equal(key, k.ptr()) ||
            !plain_equal(value, v.ptr()))
            return false;
    return true;
}

bool WatchedTable::as_made() {
    if (!watched_) return false;
    if (checked_ != changes_) {
        checked_ = changes_;
        as_made_ = compare();
    }
    return as_made_;
}

bool quiet_type(PyTypeObject* type) {
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_CheckExact(mro)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!PyType_Check(base)) return false;
        PyObject* ns = reinterpret_cast<PyTypeObject*>(base)->tp_dict;
        // Static types' namespaces are the interpreter's own.
        if (!(reinterpret_cast<PyTypeObject*>(base)->tp_flags & Py_TPFLAGS_HEAPTYPE)) continue;
        if (!ns || !PyDict_CheckExact(ns) || !remembered_str_keys_only(ns)) return false;
    }
    return true;
}

nb::object quiet_instance_dict(nb::handle obj, bool* quiet) {
    bool failed = false;
    nb::object dict = instance_dict(obj.ptr(), &failed);
    *quiet = !failed && (!dict || (PyDict_CheckExact(dict.ptr()) && str_keys_only(dict.ptr())));
    return *quiet ? dict : nb::object();
}

bool str_keys_only(PyObject* dict) {
    // Scanning a few keys costs less than remembering them.
    if (PyDict_GET_SIZE(dict) <= 16) return scan_str_keys(dict);
    return remembered_str_keys_only(dict);
}

namespace {

// One pass over the entries of the instance dict, which both checks its
// keys and finds the names.
bool scan_instance_values(nb::handle obj, std::span<const nb::handle> names, std::span<PyObject*> out) {
    bool failed = false;
    nb::object dict = instance_dict(obj.ptr(), &failed);
    if (failed) return false;
    if (!dict) return true;
    if (!PyDict_CheckExact(dict.ptr())) return false;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict.ptr(), &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
        // Attribute names are mostly the one interned str; any other equal
        // str is the same key.
        std::size_t k = 0;
        while (k < names.size() && key != names[k].ptr()) ++k;
        for (std::size_t j = 0; k == names.size() && j < names.size(); ++j)
            if (PyUnicode_GET_LENGTH(key) == PyUnicode_GET_LENGTH(names[j].ptr()) &&
                PyUnicode_Compare(key, names[j].ptr()) == 0)
                k = j;
        if (k < names.size()) out[k] = value;
    }
    return true;
}

}  // namespace

bool quiet_instance_value(nb::handle obj, nb::handle name, PyObject*& out, Py_ssize_t& hint) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    if (!(type->tp_flags & Py_TPFLAGS_MANAGED_DICT) && type->tp_dictoffset == 0) return true;
    PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
    if (!dict) {
        PyErr_Clear();  // not made: what it would hold is not known
        return false;
    }
    PyObject *key, *value;
    // A split table (its keys shared by the class's instances, in one order)
    // holds exact str keys only: the interpreter turns it into a combined one
    // before storing any other key. The name then stands where it stood in
    // the last instance, unless that instance lacked it.
    if (hint >= 0 && PyDict_CheckExact(dict) && reinterpret_cast<PyDictObject*>(dict)->ma_values) {
        Py_ssize_t pos = hint;
        if (PyDict_Next(dict, &pos, &key, &value) && key == name.ptr()) {
            out = value;
            Py_DECREF(dict);  // the object holds it still
            return true;
        }
    }
    bool quiet = PyDict_CheckExact(dict);
    for (Py_ssize_t pos = 0, before = 0; quiet && PyDict_Next(dict, &pos, &key, &value); before = pos) {
        quiet = PyUnicode_CheckExact(key);
        if (quiet && (key == name.ptr() || (PyUnicode_GET_LENGTH(key) == PyUnicode_GET_LENGTH(name.ptr()) &&
                                            PyUnicode_Compare(key, name.ptr()) == 0))) {
            out = value;
            hint = before;
        }
    }
    Py_DECREF(dict);
    return quiet;
}

bool quiet_instance_values(nb::handle obj, std::span<const nb::handle> names, std::span<PyObject*> out) {
    return scan_instance_values(obj, names, out);
}

bool quiet_instance_values(nb::handle obj, std::span<const nb::handle> names, std::span<nb::object> out) {
    std::array<PyObject*, 8> found{};
    if (names.size() > found.size()) return false;
    const std::span<PyObject*> borrowed(found.data(), names.size());
    if (!quiet_instance_values(obj, names, borrowed)) return false;
    for (std::size_t k = 0; k < names.size(); ++k) out[k] = nb::borrow(borrowed[k]);
    return true;
}

nb::object quiet_attr(nb::handle obj, nb::handle name) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    if (!quiet_generic_type(type)) return {};
    PyObject* in_class = _PyType_Lookup(type, name.ptr());
    if (in_class && (Py_TYPE(in_class)->tp_descr_get || Py_TYPE(in_class)->tp_descr_set)) return {};
    bool quiet = false;
    nb::object dict = quiet_instance_dict(obj, &quiet);
    if (!quiet) return {};
    if (dict) {
        if (PyObject* v = PyDict_GetItemWithError(dict.ptr(), name.ptr())) return nb::borrow(v);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return {};
        }
    }
    return in_class ? nb::borrow(in_class) : nb::object();
}

nb::object quiet_global(nb::handle module, nb::handle name) {
    if (!PyModule_CheckExact(module.ptr())) return {};
    PyObject* ns = PyModule_GetDict(module.ptr());
    if (!ns || !PyDict_CheckExact(ns) || !str_keys_only(ns)) return {};
    PyObject* v = PyDict_GetItemWithError(ns, name.ptr());
    if (!v) PyErr_Clear();
    return nb::borrow(v);
}

nb::object read(nb::handle obj, nb::handle name, bool& ran) {
    if (nb::object v = quiet_attr(obj, name)) return v;
    ran = true;
    return get(obj, name);
}

nb::object read_global(nb::handle module, nb::handle name, bool& ran) {
    if (nb::object v = quiet_global(module, name)) return v;
    ran = true;
    return global(module, name);
}

bool quiet_own_method(nb::handle obj, nb::handle name, nb::handle own) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    if (!quiet_generic_type(type)) return false;
    if (_PyType_Lookup(type, name.ptr()) != own.ptr()) return false;
    bool quiet = false;
    nb::object dict = quiet_instance_dict(obj, &quiet);
    if (!quiet) return false;
    if (!dict) return true;
    // A lookup among str keys raises nothing but MemoryError.
    const int shadowed = PyDict_Contains(dict.ptr(), name.ptr());
    if (shadowed < 0) PyErr_Clear();
    return shadowed == 0;
}

namespace {

// The names through which Python or numpy reach an operation on a number:
// the arithmetic in its plain, reflected and in-place forms, the unary
// operators, the conversions (those that round() and math look up as
// methods among them), comparison and hashing, formatting, and numpy's
// array protocol, which its scalars and array builders ask first. Sorted,
// for the search below.
constexpr std::string_view kNumberNames[] = {
    "__abs__", "__add__", "__and__", "__array__", "__array_function__", "__array_interface__",
    "__array_priority__", "__array_struct__", "__array_ufunc__", "__array_wrap__", "__bool__", "__ceil__",
    "__complex__", "__divmod__", "__eq__", "__float__", "__floor__", "__floordiv__", "__format__", "__ge__",
    "__gt__", "__hash__", "__iadd__", "__iand__", "__ifloordiv__", "__ilshift__", "__imatmul__", "__imod__",
    "__imul__", "__index__", "__int__", "__invert__", "__ior__", "__ipow__", "__irshift__", "__isub__",
    "__itruediv__", "__ixor__", "__le__", "__lshift__", "__lt__", "__matmul__", "__mod__", "__mul__", "__ne__",
    "__neg__", "__or__", "__pos__", "__pow__", "__radd__", "__rand__", "__rdivmod__", "__repr__", "__rfloordiv__",
    "__rlshift__", "__rmatmul__", "__rmod__", "__rmul__", "__ror__", "__round__", "__rpow__", "__rrshift__",
    "__rshift__", "__rsub__", "__rtruediv__", "__rxor__", "__str__", "__sub__", "__truediv__", "__trunc__",
    "__xor__",
};
static_assert(std::ranges::is_sorted(kNumberNames));

bool number_name(PyObject* key) {
    // Every such name is ASCII, held in the str itself.
    if (!PyUnicode_IS_COMPACT_ASCII(key)) return false;
    const std::string_view text(static_cast<const char*>(PyUnicode_DATA(key)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
    return text.starts_with("__") && std::ranges::binary_search(kNumberNames, text);
}

}  // namespace

bool computes_as(PyTypeObject* type, PyTypeObject* base) {
    if (type == base) return true;
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_CheckExact(mro)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* cls = PyTuple_GET_ITEM(mro, i);
        if (cls == reinterpret_cast<PyObject*>(base) || cls == reinterpret_cast<PyObject*>(&PyBaseObject_Type))
            continue;
        if (!PyType_Check(cls)) return false;
        PyObject* ns = reinterpret_cast<PyTypeObject*>(cls)->tp_dict;
        if (!ns || !PyDict_CheckExact(ns)) return false;
        Py_ssize_t pos = 0;
        PyObject* key;
        while (PyDict_Next(ns, &pos, &key, nullptr))
            if (!PyUnicode_CheckExact(key) || number_name(key)) return false;
    }
    return true;
}

nb::object str(std::string_view text) {
    PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!s) throw nb::python_error();
    return nb::steal(s);
}

}  // namespace host
}  // namespace velmora::binding
