/*
 * Moves float64 data and numpy scalars across the Python boundary through numpy's C API, which
 * require_numpy loads before any function here touches it. Incoming objects are first tried as a
 * one-dimensional C-contiguous float64 buffer and copied straight out; anything else goes through
 * PyArray_FromAny and is copied from the resulting array. Outgoing arrays are either fresh numpy
 * storage filled by memcpy or a vector adopted as the array's memory through a capsule base. The
 * scalar helpers match numpy scalar types exactly and read or build their values without calling
 * into Python.
 */
#include "binding/arrays.hpp"

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "binding/host.hpp"

namespace velmora::binding {

namespace {

// numpy's C API, loaded once (numpy itself is a dependency of the library).
// numpy's own import_array prints what failed and raises an ImportError in
// its place: the failure itself (a MemoryError, say) is raised here.
void require_numpy() {
    // A static whose initializer throws is left uninitialized, so a failed import is tried again
    // on the next call instead of being remembered.
    static const bool loaded = [] {
        if (!PyArray_API && _import_array() < 0) throw nb::python_error();
        return true;
    }();
    (void)loaded;
}

// Only these four spellings of a native-width double pass; any other format (a float32 "f", say)
// sends the caller to its fallback.
bool is_f64_format(const char* f) {
    return f && (std::strcmp(f, "d") == 0 || std::strcmp(f, "<d") == 0 || std::strcmp(f, "=d") == 0 ||
                 std::strcmp(f, "@d") == 0);
}

// Hands the values of a one-dimensional, C-contiguous float64 buffer of
// `obj` to `use` while the buffer is held (nothing else runs meanwhile);
// false, and no error, when the object offers no such buffer.
template <class F>
bool with_f64_buffer(nb::handle obj, F&& use) {
    Py_buffer view;
    // An exporter that cannot give a C-contiguous view fails here; its error is cleared because
    // the caller falls back to conversion rather than raising.
    if (PyObject_GetBuffer(obj.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        return false;
    }
    // The byte count must equal eight per item: five items need len 40, so a buffer of mismatched
    // length is not read.
    const bool f64 = view.itemsize == 8 && is_f64_format(view.format) && view.ndim == 1 &&
                     view.len == view.shape[0] * 8;
    // The span points into the exporter's memory and is valid only until the release below, so
    // `use` must copy rather than keep it.
    if (f64) use(std::span<const double>(static_cast<const double*>(view.buf), static_cast<std::size_t>(view.shape[0])));
    PyBuffer_Release(&view);
    return f64;
}

// numpy.asarray(obj, dtype=float64, order="C"), checked to be one-dimensional.
nb::object float64_array(nb::handle obj, void (*dimension_error)(int)) {
    require_numpy();
    // The descriptor reference is handed to PyArray_FromAny; the flags make numpy copy only when
    // the input is not already C-contiguous and aligned, and any dimension is accepted here and
    // checked below.
    PyObject* arr = PyArray_FromAny(obj.ptr(), PyArray_DescrFromType(NPY_DOUBLE), 0, 0,
                                    NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr);
    if (!arr) throw nb::python_error();
    // Owning the array before the dimension check means a throwing dimension_error still releases
    // it.
    nb::object held = nb::steal(arr);
    const int ndim = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(arr));
    if (ndim != 1) dimension_error(ndim);
    return held;
}

// Assumes a one-dimensional C-contiguous float64 array, as float64_array returns.
std::span<const double> values_of(nb::handle array) {
    auto* a = reinterpret_cast<PyArrayObject*>(array.ptr());
    return {static_cast<const double*>(PyArray_DATA(a)), static_cast<std::size_t>(PyArray_DIM(a, 0))};
}

// A zero-dimensional result comes from a scalar input and gets the TypeError that len() gives;
// otherwise the count is named, as in "got 2 dimensions".
[[noreturn]] void dimension_error(int ndim) {
    if (ndim == 0) throw nb::type_error("len() of unsized object");
    throw nb::value_error(("expected a one-dimensional array, got " + std::to_string(ndim) + " dimensions").c_str());
}

}  // namespace

// On the buffer path converted_ stays empty, so object() answers the caller's own object.
DoubleArray::DoubleArray(nb::handle obj) : source_(nb::borrow(obj)) {
    if (with_f64_buffer(obj, [&](std::span<const double> v) { values_.assign(v.begin(), v.end()); })) return;
    converted_ = float64_array(obj, dimension_error);
    const std::span<const double> v = values_of(converted_);
    values_.assign(v.begin(), v.end());
}

std::vector<double> float_values(nb::handle values) {
    // Only exact lists and tuples, whose item arrays PySequence_Fast_ITEMS exposes directly; one
    // item that is not an exact float, as in [1.0, 2], abandons the partial copy and converts the
    // whole sequence with numpy.
    if (PyList_CheckExact(values.ptr()) || PyTuple_CheckExact(values.ptr())) {
        // Plain floats need no numpy round trip (reading them runs no code).
        Py_ssize_t n = PySequence_Fast_GET_SIZE(values.ptr());
        PyObject** items = PySequence_Fast_ITEMS(values.ptr());
        std::vector<double> out(static_cast<std::size_t>(n));
        bool plain = true;
        for (Py_ssize_t i = 0; i < n && plain; ++i) {
            plain = PyFloat_CheckExact(items[i]);
            if (plain) out[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(items[i]);
        }
        if (plain) return out;
    }
    // Here every wrong dimension, zero or several, gets the same TypeError.
    nb::object arr = float64_array(values, [](int) {
        throw nb::type_error("expected a one-dimensional sequence of numbers");
    });
    const std::span<const double> v = values_of(arr);
    return {v.begin(), v.end()};
}

nb::object new_array(std::span<const double> values) {
    require_numpy();
    npy_intp n = static_cast<npy_intp>(values.size());
    PyObject* arr = PyArray_SimpleNew(1, &n, NPY_DOUBLE);
    if (!arr) throw nb::python_error();
    // An empty array has nothing to copy.
    if (n) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr)), values.data(), values.size_bytes());
    return nb::steal(arr);
}

nb::object new_array(std::vector<double>&& values) {
    require_numpy();
    // The vector stays owned by unique_ptr until the capsule exists, so a failure before release()
    // frees it; afterwards its storage must never be reallocated, since the array points into it.
    auto owned = std::make_unique<std::vector<double>>(std::move(values));
    npy_intp n = static_cast<npy_intp>(owned->size());
    nb::object arr = nb::steal(PyArray_SimpleNewFromData(1, &n, NPY_DOUBLE, owned->data()));
    if (!arr) throw nb::python_error();
    nb::object base = nb::steal(PyCapsule_New(owned.get(), nullptr, [](PyObject* capsule) {
        delete static_cast<std::vector<double>*>(PyCapsule_GetPointer(capsule, nullptr));
    }));
    if (!base) throw nb::python_error();
    owned.release();
    // The array owns the vector through its base from here on.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arr.ptr()), base.release().ptr()) < 0)
        throw nb::python_error();
    return arr;
}

nb::object as_array(nb::handle obj) {
    require_numpy();
    PyObject* arr = PyArray_FromAny(obj.ptr(), nullptr, 0, 0, 0, nullptr);
    if (!arr) throw nb::python_error();
    return nb::steal(arr);
}

std::optional<std::vector<double>> float64_values(nb::handle arr) {
    require_numpy();
    // Subclasses of ndarray are refused, as are arrays that are not one-dimensional, float64,
    // C-contiguous and aligned, or whose bytes are in the opposite order.
    if (!PyArray_CheckExact(arr.ptr())) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(arr.ptr());
    if (PyArray_NDIM(a) != 1 || PyArray_TYPE(a) != NPY_DOUBLE || !PyArray_ISCARRAY_RO(a) || PyArray_ISBYTESWAPPED(a))
        return std::nullopt;
    const std::span<const double> v = values_of(arr);
    return std::vector<double>(v.begin(), v.end());
}

void copy_doubles(nb::handle values, std::span<double> out) {
    // The buffer path counts only when its length already matches; a buffer of another length or
    // format falls through to the tuple path, which raises on a mismatched length.
    bool copied = false;
    with_f64_buffer(values, [&](std::span<const double> v) {
        if (v.size() == out.size()) std::copy(v.begin(), v.end(), out.begin()), copied = true;
    });
    if (copied) return;
    // Any other sequence: its items are taken into a tuple first, so an
    // item's __float__ cannot pull the others from under the reading.
    nb::object items = nb::steal(PySequence_Tuple(values.ptr()));
    if (!items) throw nb::python_error();
    // The length is checked before any item's __float__ runs.
    if (static_cast<std::size_t>(PyTuple_GET_SIZE(items.ptr())) != out.size())
        throw nb::value_error("a draw returned the wrong number of values");
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = host::to_double(PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i)));
}

std::optional<double> float64_value(nb::handle obj) {
    require_numpy();
    // Exact type only: a subclass of numpy.float64 gives empty.
    if (Py_TYPE(obj.ptr()) != &PyDoubleArrType_Type) return std::nullopt;
    return PyArrayScalar_VAL(obj.ptr(), Double);
}

std::optional<double> float_like_value(nb::handle obj) {
    PyObject* v = obj.ptr();
    if (!PyFloat_Check(v)) return std::nullopt;
    // Plain floats and float subclasses that compute as float are read directly; any other float
    // subclass is accepted only if it is exactly numpy.float64.
    if (Py_IS_TYPE(v, &PyFloat_Type) || host::computes_as(Py_TYPE(v), &PyFloat_Type)) return PyFloat_AS_DOUBLE(v);
    return float64_value(obj);
}

std::optional<double> numpy_integer_value(nb::handle obj) {
    require_numpy();
    PyObject* v = obj.ptr();
    const PyTypeObject* type = Py_TYPE(v);
    std::optional<long long> n;
    std::optional<unsigned long long> u;
    // int64 first: a recorder's column, a DataFrame's milliseconds.
    if (type == &PyLongArrType_Type) n = PyArrayScalar_VAL(v, Long);
    else if (type == &PyLongLongArrType_Type) n = PyArrayScalar_VAL(v, LongLong);
    else if (type == &PyIntArrType_Type) n = PyArrayScalar_VAL(v, Int);
    else if (type == &PyShortArrType_Type) n = PyArrayScalar_VAL(v, Short);
    else if (type == &PyByteArrType_Type) n = PyArrayScalar_VAL(v, Byte);
    else if (type == &PyUByteArrType_Type) u = PyArrayScalar_VAL(v, UByte);
    else if (type == &PyUShortArrType_Type) u = PyArrayScalar_VAL(v, UShort);
    else if (type == &PyUIntArrType_Type) u = PyArrayScalar_VAL(v, UInt);
    else if (type == &PyULongArrType_Type) u = PyArrayScalar_VAL(v, ULong);
    else if (type == &PyULongLongArrType_Type) u = PyArrayScalar_VAL(v, ULongLong);
    // Every integer up to 2**53 = 9007199254740992 in magnitude is exact as a double; 2**53 + 1
    // would round, so it gives empty, as does any non-integer scalar, which sets neither n nor u.
    constexpr long long limit = 1LL << 53;
    if (n && *n <= limit && *n >= -limit) return static_cast<double>(*n);
    if (u && *u <= static_cast<unsigned long long>(limit)) return static_cast<double>(*u);
    return std::nullopt;
}

namespace {

// Each of numpy's integer scalar types with its C type, for `use`.
template <class Use>
bool with_integer_type(const PyTypeObject* type, Use&& use) {
    // The default-constructed C value only carries its type, so `use` can be instantiated for it.
    if (type == &PyByteArrType_Type) use(npy_byte{}, &PyByteArrType_Type);
    else if (type == &PyShortArrType_Type) use(npy_short{}, &PyShortArrType_Type);
    else if (type == &PyIntArrType_Type) use(npy_int{}, &PyIntArrType_Type);
    else if (type == &PyLongArrType_Type) use(npy_long{}, &PyLongArrType_Type);
    else if (type == &PyLongLongArrType_Type) use(npy_longlong{}, &PyLongLongArrType_Type);
    else if (type == &PyUByteArrType_Type) use(npy_ubyte{}, &PyUByteArrType_Type);
    else if (type == &PyUShortArrType_Type) use(npy_ushort{}, &PyUShortArrType_Type);
    else if (type == &PyUIntArrType_Type) use(npy_uint{}, &PyUIntArrType_Type);
    else if (type == &PyULongArrType_Type) use(npy_ulong{}, &PyULongArrType_Type);
    else if (type == &PyULongLongArrType_Type) use(npy_ulonglong{}, &PyULongLongArrType_Type);
    else return false;
    return true;
}

}  // namespace

std::optional<IntegerRange> numpy_integer_range(nb::handle type) {
    require_numpy();
    std::optional<IntegerRange> range;
    with_integer_type(reinterpret_cast<const PyTypeObject*>(type.ptr()), [&]<class C>(C, PyTypeObject*) {
        using Limits = std::numeric_limits<C>;
        // The unsigned 64-bit types' maximum, 2**64 - 1, exceeds int64 and is capped to 2**63 - 1;
        // uint32 keeps 4294967295, and every unsigned type's minimum is 0.
        constexpr auto top = std::numeric_limits<std::int64_t>::max();
        range = IntegerRange{static_cast<std::int64_t>(Limits::min()),
                             static_cast<unsigned long long>(Limits::max()) > static_cast<unsigned long long>(top)
                                 ? top
                                 : static_cast<std::int64_t>(Limits::max())};
    });
    return range;
}

nb::object new_numpy_integer(nb::handle type, std::int64_t v) {
    require_numpy();
    PyObject* s = nullptr;
    const bool known = with_integer_type(reinterpret_cast<const PyTypeObject*>(type.ptr()),
                                         [&]<class C>(C, PyTypeObject* tp) {
        // The cast is exact only when v lies within the type's range, as numpy_integer_range
        // reports it.
        C value = static_cast<C>(v);
        // A failure here leaves s null, so the pending error is raised below; the new descriptor
        // reference is dropped once the scalar is made.
        PyArray_Descr* descr = PyArray_DescrFromTypeObject(reinterpret_cast<PyObject*>(tp));
        if (!descr) return;
        s = PyArray_Scalar(&value, descr, nullptr);
        Py_DECREF(descr);
    });
    // An unknown type also leaves s null, so it is told apart first, with no Python error pending.
    if (!known) throw nb::type_error("not one of numpy's integer types");
    if (!s) throw nb::python_error();
    return nb::steal(s);
}

nb::object new_float64(double v) {
    require_numpy();
    // Allocates a numpy.float64 scalar whose value is written in place before it is handed out.
    PyObject* s = PyArrayScalar_New(Double);
    if (!s) throw nb::python_error();
    PyArrayScalar_VAL(s, Double) = v;
    return nb::steal(s);
}

}  // namespace velmora::binding
