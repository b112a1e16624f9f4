// The binding's one set of host operations on Python objects whose type the
// library does not fix (a caller's records, tables and look-alikes). Each
// fails exactly as the same Python expression would, with the host's own
// exception and message.
#pragma once

#include <nanobind/nanobind.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// An interned attribute name, made once. `name` must outlive the process
// (a string literal): the cache is keyed by its address. Where memory runs
// out it raises the host's MemoryError and keeps nothing, so that a later
// call makes the name afresh.
nb::handle intern(const char* name);

template <std::size_t N>
struct NameLiteral {
    char text[N];
    constexpr NameLiteral(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// An attribute name used on every call, interned once per name: name<"x">().
// A failed intern leaves the static unmade (its initialiser threw), to be
// made at the next call.
template <NameLiteral L>
nb::handle name() {
    static const nb::handle h = intern(L.text);
    return h;
}

namespace host {

// obj.<name>
inline nb::object get(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// obj.<name> = value
inline void set(nb::handle obj, nb::handle name, nb::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name.ptr(), value.ptr()) < 0) throw nb::python_error();
}

// bool(obj)
inline bool truth(nb::handle obj) {
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// obj.<name>()
inline nb::object call_method(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_CallMethodNoArgs(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// a <op> b (op one of Py_LT, Py_LE, Py_EQ, Py_NE, Py_GT, Py_GE) as the
// expression gives it: the object whose truth decides.
inline nb::object compare(nb::handle a, nb::handle b, int op) {
    nb::object r = nb::steal(PyObject_RichCompare(a.ptr(), b.ptr(), op));
    if (!r) throw nb::python_error();
    return r;
}

// bool(a <op> b), as an `if` takes it. Unlike a container's lookup, the
// expression has no identity shortcut: `a == a` asks a's own __eq__.
inline bool test(nb::handle a, nb::handle b, int op) { return truth(compare(a, b, op)); }

// bool(a == b)
inline bool equals(nb::handle a, nb::handle b) { return test(a, b, Py_EQ); }

// The value of an exact int (not a bool or another subclass, whose arithmetic
// may be its own) that fits in 64 bits. For an exact int that does not,
// `*overflow`, when asked for, tells which way: 1 above, -1 below (0 for any
// other answer). Asking runs nothing.
inline std::optional<std::int64_t> small_int(nb::handle obj, int* overflow = nullptr) {
    if (overflow) *overflow = 0;
    if (!PyLong_CheckExact(obj.ptr())) return std::nullopt;
    // Most ints are compact (a single digit): their value is at hand.
    auto* v = reinterpret_cast<PyLongObject*>(obj.ptr());
    if (PyUnstable_Long_IsCompact(v)) return PyUnstable_Long_CompactValue(v);
    int over = 0;
    const long long n = PyLong_AsLongLongAndOverflow(obj.ptr(), &over);
    if (overflow) *overflow = over;
    if (over) return std::nullopt;
    return n;
}

// operator.index(obj): an exact int, or the host's TypeError.
inline nb::object index(nb::handle obj) {
    nb::object i = nb::steal(PyNumber_Index(obj.ptr()));
    if (!i) throw nb::python_error();
    return i;
}

// A new int object.
inline nb::object int_object(std::int64_t v) {
    nb::object i = nb::steal(PyLong_FromLongLong(v));
    if (!i) throw nb::python_error();
    return i;
}

// float(v) as arithmetic takes it: floats, ints and anything with __float__
// or __index__; strings and None are refused.
inline double to_double(nb::handle v) {
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return d;
}

// A new float object (a new reference; null with the host's error set when
// memory runs out, for building argument lists).
inline PyObject* new_float(double v) { return PyFloat_FromDouble(v); }

// A new empty dict and a new empty list. nanobind's nb::dict() and
// nb::list() hand on the null where memory runs out; these raise the host's
// MemoryError.
inline nb::dict new_dict() {
    PyObject* d = PyDict_New();
    if (!d) throw nb::python_error();
    return nb::steal<nb::dict>(d);
}
inline nb::list new_list() {
    PyObject* l = PyList_New(0);
    if (!l) throw nb::python_error();
    return nb::steal<nb::list>(l);
}

// obj.<name> as a double (duck typing: any numeric attribute serves).
double float_attr(nb::handle obj, nb::handle name);

// obj[index] as a number: `float(obj[index])` when `as_float`, otherwise the
// value as arithmetic would take it.
double float_item(nb::handle obj, Py_ssize_t index, bool as_float = false);

// obj.lower(). An exact ASCII str is lower-cased here, which is what the
// host's Unicode rules give for ASCII (an all-lower-case one comes back as
// itself, hash included); anything else asks the object's own lower().
nb::object lower(nb::handle obj);

// obj[i]
nb::object item(nb::handle obj, Py_ssize_t i);

// len(obj)
inline Py_ssize_t length(nb::handle obj) {
    Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) throw nb::python_error();
    return n;
}

// mapping.get(key): the value, or an empty object when the key is missing
// (or maps to None).
nb::object lookup(nb::handle mapping, nb::handle key);

// A global name as a function of `module` sees it when called: the module's
// namespace, then the builtins, else the host's NameError.
nb::object global(nb::handle module, nb::handle name);

// Runs `cleanup` while a call is failing: the call's error stays the one
// reported, and a failure of the cleanup itself is reported as unraisable
// (with `where` as its object).
template <class Cleanup>
void while_failing(nb::handle where, Cleanup cleanup) noexcept {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    try {
        cleanup();
    } catch (nb::python_error& e) {
        e.restore();
        PyErr_WriteUnraisable(where.ptr());
    }
    PyErr_Restore(type, value, traceback);
}

// Runs the host's signal handlers, as the interpreter does between the
// steps of a Python loop: a pending Ctrl-C becomes the KeyboardInterrupt.
inline void poll() {
    if (PyErr_CheckSignals() < 0) throw nb::python_error();
}

// A table the library made and a caller may change, and whether it still
// holds exactly the entries it was made with, in their order (its keys and
// values the very objects, or plain equal ones: str, int, float to the bit,
// and tuples of them), so that the core's copy stands for it. The answer
// is found without running code of a caller's, and found again only after
// the table changed; a table that cannot be watched never stands.
//
// A class's namespace is watched as far as a road depends on it: only the
// entries under the names it is watched for count (each present with the
// same value, or absent, as when watching began), and a key that is not an
// exact str, since looking any name up beside such a key may run its code.
// Every other entry is the caller's, or a library's cache (copyreg's
// __slotnames__, a serialiser's), and changes nothing of how an instance
// is built or read.
class WatchedTable {
public:
    WatchedTable() = default;
    WatchedTable(const WatchedTable&) = delete;  // watched where it lies
    WatchedTable& operator=(const WatchedTable&) = delete;
    // Starts watching `dict` as it is now.
    void watch(nb::handle dict);
    // Starts watching the namespace `dict` of a class as it is now, under
    // `names` (interned str).
    void watch_namespace(nb::handle dict, std::vector<nb::object> names);
    bool as_made();

private:
    friend int on_dict_event(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*);
    void start(nb::handle dict);
    bool counts(PyObject* key) const;
    bool compare() const;
    bool compare_namespace() const;
    nb::object dict_;
    // The entries as made; for a namespace, each watched name with its
    // value, empty where the namespace held none.
    std::vector<std::pair<nb::object, nb::object>> made_;
    std::uint64_t changes_ = 0, checked_ = 0;
    bool as_made_ = false, watched_ = false, namespace_ = false;
};

// Whether a value of `type`, which is `base` (float or int) or a subclass
// of it, computes as `base` does in every operation that Python or numpy
// applies to a number, the in-place forms among them: no class of its MRO
// but `base` and object defines a name of the number protocol (its
// arithmetic, conversions, comparisons, hashing and formatting, and
// numpy's array protocol). Then `base`'s own slots and methods answer
// every such operation. Asking runs nothing.
bool computes_as(PyTypeObject* type, PyTypeObject* base);

// --- Reads that run no code of a caller's
//
// A fast road may skip what Python would do only where the difference
// cannot be seen: where nothing of a caller's runs. Looking a key up in a
// dict compares it with every stored key of the same hash, and a stored key
// of a caller's own type compares with its own __eq__; only a dict whose
// keys are all exact str compares none. These reads answer only where that
// holds, and never raise: an empty answer sends the caller down the road
// that reads as Python does.

// Whether every key of `dict` is an exact str. Large dicts (module and class
// namespaces) are asked often and change seldom: their answer is kept until
// the dict changes (and so is every class namespace's, for quiet_type).
bool str_keys_only(PyObject* dict);

// Whether looking a name up in the namespaces of `type`'s MRO runs nothing of
// a caller's: each (the interpreter's own static types aside) is an exact
// dict of str keys. Asking runs nothing either.
bool quiet_type(PyTypeObject* type);

// The instance dict of `obj` (made, for a type that keeps it lazily, as
// reading obj.__dict__ would), when looking a str up in it runs nothing of a
// caller's: an exact dict of str keys. `*quiet` is false when the object has
// a dict but a lookup in it could run code; empty with `*quiet` true when the
// object has no dict.
nb::object quiet_instance_dict(nb::handle obj, bool* quiet);

// What the instance dict of `obj` holds for each of `names` (empty where it
// holds none, or where `obj` has no dict), when looking them up runs nothing
// of a caller's: the dict's keys are all exact str, which one pass over them
// tells while it finds the names. False (`out` undefined) otherwise; at most
// eight names.
bool quiet_instance_values(nb::handle obj, std::span<const nb::handle> names, std::span<nb::object> out);
// The same, borrowed from the dict (valid while nothing runs that could
// change it) into `out`, which comes null; at most eight names.
bool quiet_instance_values(nb::handle obj, std::span<const nb::handle> names, std::span<PyObject*> out);
// The same for one name, asked of many instances of a class in turn:
// `hint` (-1 at first) keeps where it was found, which is where it stands
// again in an instance whose dict the class shares its keys with.
bool quiet_instance_value(nb::handle obj, nb::handle name, PyObject*& out, Py_ssize_t& hint);

// obj.<name> when the read runs nothing of a caller's: the generic lookup on
// a type whose namespaces hold only str keys, no descriptor of that name in
// the class (so that writing it runs nothing either), and an instance dict
// of str keys. Empty when reading could run code, or finds nothing.
nb::object quiet_attr(nb::handle obj, nb::handle name);

// A global of `module`, found in its namespace when that lookup runs nothing
// of a caller's. Empty otherwise, or when the namespace lacks it.
nb::object quiet_global(nb::handle module, nb::handle name);

// Whether attribute reads on an instance of `type` are the generic lookup
// through class namespaces that hold only str keys: then what the class
// holds for a name is found without running code of a caller's.
inline bool quiet_generic_type(PyTypeObject* type) {
    return type->tp_getattro == PyObject_GenericGetAttr && quiet_type(type);
}

// obj.<name> as Python reads it: quietly where that runs nothing of a
// caller's, otherwise through the host's own lookup, and then `ran` is set:
// code of a caller's may have run (a property, a __getattr__, an instance
// dict key's own __eq__).
nb::object read(nb::handle obj, nb::handle name, bool& ran);

// A global of `module` as its functions see it when called (as `global`),
// setting `ran` where the lookup may have run code of a caller's.
nb::object read_global(nb::handle module, nb::handle name, bool& ran);

// Whether the module's global `name` is still `own`, asked quietly: false
// also where the lookup could run code of a caller's.
inline bool holds_global(nb::handle module, nb::handle name, nb::handle own) {
    return quiet_global(module, name).is(own);
}

// Whether `obj.<name>` quietly resolves to `own`, a function in its class's
// namespace: the class lookup finds it and the instance dict (of str keys)
// does not shadow it. False also where finding out could run code.
bool quiet_own_method(nb::handle obj, nb::handle name, nb::handle own);

// A new str from UTF-8 text.
nb::object str(std::string_view text);

// The UTF-8 text of a str (of the object itself, not of its __str__); the
// host's UnicodeEncodeError for one that has none (a lone surrogate), and
// its TypeError for an object that is no str. The view lives as long as
// the str does.
inline std::string_view utf8(nb::handle s) {
    if (!PyUnicode_Check(s.ptr())) {
        PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(s.ptr())->tp_name);
        throw nb::python_error();
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
    if (!text) throw nb::python_error();
    return {text, static_cast<std::size_t>(size)};
}

// `a, b, c = value`, with the host's errors for a value that is not
// iterable or holds another number of items.
template <std::size_t N>
std::array<nb::object, N> unpack(nb::handle value) {
    std::array<nb::object, N> out;
    // A tuple of the right size unpacks as its items, with nothing to run.
    if (PyTuple_CheckExact(value.ptr()) && PyTuple_GET_SIZE(value.ptr()) == static_cast<Py_ssize_t>(N)) {
        for (std::size_t i = 0; i < N; ++i) out[i] = nb::borrow(PyTuple_GET_ITEM(value.ptr(), i));
        return out;
    }
    nb::object it = nb::steal(PyObject_GetIter(value.ptr()));
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(value.ptr())->tp_name);
        throw nb::python_error();
    }
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = nb::steal(PyIter_Next(it.ptr()));
        if (!out[i]) {
            if (PyErr_Occurred()) throw nb::python_error();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", N, i);
            throw nb::python_error();
        }
    }
    nb::object extra = nb::steal(PyIter_Next(it.ptr()));
    if (extra) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", N);
        throw nb::python_error();
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

}  // namespace host
}  // namespace velmora::binding
