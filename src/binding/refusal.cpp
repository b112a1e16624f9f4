// Wrong calls. nanobind answers NotImplemented for a call it cannot bind,
// and for one whose argument the library's own conversion refused; then
// the function's header, compiled once from its Python text, is called with
// the same arguments, so that the call fails as a Python function's would,
// with Python's own message, or the refused argument is worded in one line.
#include "binding/function_object.hpp"

#include <cstring>
#include <string>

#include "binding/host.hpp"

namespace velmora::binding::function_object {

namespace {

// The names of a call as Python's binding compares them, by their text:
// the tuple itself while every name is an exact str, else plain copies
// (interned, as nanobind looks names up by identity). Null with no error
// where a name is no str at all, which no header takes either; null with
// the error set where a copy could not be made. `*copied` tells which.
PyObject* plain_names(PyObject* kwnames, bool* copied) {
    *copied = false;
    if (!kwnames) return nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        if (!PyUnicode_Check(key)) return nullptr;
        *copied = *copied || !PyUnicode_CheckExact(key);
    }
    if (!*copied) return Py_NewRef(kwnames);
    PyObject* copies = PyTuple_New(n);
    if (!copies) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The text alone: a str subclass's own __str__, __eq__ and __hash__
        // are not asked.
        PyObject* copy = PyUnicode_FromObject(PyTuple_GET_ITEM(kwnames, i));
        if (!copy) {
            Py_DECREF(copies);
            return nullptr;
        }
        PyUnicode_InternInPlace(&copy);
        PyTuple_SET_ITEM(copies, i, copy);
        // Interning fails quietly where memory runs out: a plain copy would
        // bind nothing.
        if (!PyUnicode_CHECK_INTERNED(copy)) {
            Py_DECREF(copies);
            PyErr_NoMemory();
            return nullptr;
        }
    }
    return copies;
}

// The argument that the work found of a type its parameter cannot take,
// noted by args::refuse just before nanobind answers NotImplemented: held
// by the thread that holds the GIL, from there to the function object's
// reading of it, with nothing run between.
struct Refusal {
    std::size_t index = 0;
    args::Takes takes = args::Takes::real;
    PyObject* value = nullptr;  // a strong reference, or null
};
Refusal noted_refusal;

Refusal take_refusal() {
    Refusal r = noted_refusal;
    noted_refusal.value = nullptr;
    return r;
}

const char* taken_type(args::Takes takes) {
    switch (takes) {
        case args::Takes::real: return "float";
        case args::Takes::integer: return "int";
        case args::Takes::text: return "str";
    }
    return "object";
}

// What a call passes for the header's parameter `index`: a positional
// argument, or one given by that name (names compared by their text: exact
// copies, or str whose text alone is read). Null for neither.
PyObject* passed_for(PyObject* varnames, std::size_t index, PyObject* const* args, size_t nargsf,
                     PyObject* names) {
    const auto nargs = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    if (index < nargs) return args[index];
    if (!names || !PyTuple_Check(names)) return nullptr;
    PyObject* name = PyTuple_GET_ITEM(varnames, static_cast<Py_ssize_t>(index));
    for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(names); ++j) {
        PyObject* key = PyTuple_GET_ITEM(names, j);
        if (PyUnicode_Check(key) && PyUnicode_Compare(key, name) == 0)
            return args[nargs + static_cast<std::size_t>(j)];
    }
    return nullptr;
}

// "f() argument 'x' must be float, not str", where the refusal noted is
// this call's own: the value it names is what this call passes there.
// False where it is not (a NotImplemented that the work returned).
bool word_refusal(Function* f, const Refusal& r, PyObject* const* args, size_t nargsf, PyObject* names) {
    if (!r.value) return false;
    nb::object varnames = nb::steal(PyCode_GetVarnames(reinterpret_cast<PyCodeObject*>(
        PyFunction_GET_CODE(f->stub))));
    if (!varnames) return true;  // its error stands
    if (static_cast<Py_ssize_t>(r.index) >= PyTuple_GET_SIZE(varnames.ptr())) return false;
    if (passed_for(varnames.ptr(), r.index, args, nargsf, names) != r.value) return false;
    PyErr_Format(PyExc_TypeError, "%U() argument '%U' must be %s, not %.50s", f->qualname,
                 PyTuple_GET_ITEM(varnames.ptr(), static_cast<Py_ssize_t>(r.index)), taken_type(r.takes),
                 r.value == Py_None ? "None" : Py_TYPE(r.value)->tp_name);
    return true;
}

}  // namespace

// nanobind answered NotImplemented (`answer`, a new reference): it could not
// bind the arguments, and made no message of its own (one that reads the
// names of each argument's type, through a caller's metaclass where it has
// one, and crashes on a name with no UTF-8 form); or the work refused an
// argument of a type its parameter cannot take; or the work itself
// returned NotImplemented, which only the header can tell.
//
// nanobind binds keyword names by identity, so a name of a str subclass (a
// StrEnum member, say) never binds, where Python's binding takes it by its
// text: the call is made once more with plain copies of the names. Nothing
// has run then: without a **kwargs of its own (which no function of the
// library has), nanobind refuses any call with such a name before the work.
//
// Then the compiled header is called with the same arguments, so that a call
// that does not fit fails as Python's own binding fails it; anything else it
// raises (an interrupt, a signal handler's exception, MemoryError,
// RecursionError at the limit) passes out as raised. Tracing is held off
// meanwhile, so no trace, profile or monitoring callback of a caller's sees
// the header called. Where the header takes the arguments, a refusal of the
// work's is worded; otherwise NotImplemented is what the work returned.
[[gnu::cold, gnu::noinline]] PyObject* refused(Function* f, PyObject* answer, PyObject* const* args,
                                               size_t nargsf, PyObject* kwnames) {
    Refusal refusal = take_refusal();
    nb::object noted = nb::steal(refusal.value);
    nb::object result = nb::steal(answer);
    bool copied = false;
    nb::object names = nb::steal(plain_names(kwnames, &copied));
    if (kwnames && !names) {
        if (PyErr_Occurred()) return nullptr;
        names = nb::borrow(kwnames);  // not a name: the header says so
    }
    if (copied) {
        result = nb::steal(PyObject_Vectorcall(f->impl, args, nargsf, names.ptr()));
        if (result.ptr() != Py_NotImplemented) return result.release().ptr();
        refusal = take_refusal();
        noted = nb::steal(refusal.value);
    }
    nb::handle qualname_attr;
    try {
        qualname_attr = name<"__qualname__">();
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    PyThreadState* thread = PyThreadState_Get();
    PyThreadState_EnterTracing(thread);
    PyObject* taken = nullptr;
    if (PyObject_SetAttr(f->stub, qualname_attr.ptr(), f->qualname) == 0)
        taken = PyObject_Vectorcall(f->stub, args, nargsf, names.ptr());
    PyThreadState_LeaveTracing(thread);
    if (!taken) return nullptr;
    Py_DECREF(taken);
    if (word_refusal(f, refusal, args, nargsf, names.ptr())) return nullptr;
    return result.release().ptr();
}

void note_refusal(std::size_t index, args::Takes takes, nb::handle value) {
    // One no function object read (nanobind's function called directly) goes
    // first: whatever its finalizer runs, this refusal is the one noted.
    Py_CLEAR(noted_refusal.value);
    noted_refusal.value = Py_NewRef(value.ptr());
    noted_refusal.index = index;
    noted_refusal.takes = takes;
}

// Compiles "def f(...) -> R: pass" with postponed annotations, the flag
// given to the compiler (an import statement would call the builtins'
// __import__), and runs it over a copy of the module's namespace as it
// stands now, so defaults evaluate as they would in source and annotations
// stay text. Its code, defaults and annotations are the function's: from
// them inspect makes the signature, as it does for a Python function, and
// resolves the annotations in the function's __globals__ when asked to
// (eval_str=True). Compiled by the C API rather than builtins.compile, and
// once, while the module is made: nothing a caller puts in the builtins or
// the module later changes it or runs at a wrong call or an introspection.
nb::object compile_header(nb::handle module, const char* signature) {
    // "def <name>(...": the name the header binds.
    const char* start = signature + std::strlen("def ");
    const char* paren = std::strchr(start, '(');
    if (std::strncmp(signature, "def ", 4) != 0 || !paren) {
        PyErr_Format(PyExc_SystemError, "not a function header: %s", signature);
        throw nb::python_error();
    }
    nb::str bound(start, static_cast<std::size_t>(paren - start));
    const std::string source = std::string(signature) + ": pass\n";
    PyCompilerFlags flags{CO_FUTURE_ANNOTATIONS, PY_MINOR_VERSION};
    nb::object code = nb::steal(Py_CompileStringExFlags(source.c_str(), "<velmora>", Py_file_input, &flags, -1));
    if (!code) throw nb::python_error();
    // The header's own globals hold only the builtins (the body runs no
    // code); its defaults are read from the module's namespace, copied.
    PyObject* module_ns = PyModule_GetDict(module.ptr());
    if (!module_ns) throw nb::python_error();
    nb::dict globals = host::new_dict();
    PyObject* builtins = nullptr;
    if (PyDict_GetItemRef(module_ns, name<"__builtins__">().ptr(), &builtins) < 0) throw nb::python_error();
    if (builtins) globals[name<"__builtins__">()] = nb::steal(builtins);
    nb::object names = nb::steal(PyDict_Copy(module_ns));
    if (!names) throw nb::python_error();
    nb::object done = nb::steal(PyEval_EvalCode(code.ptr(), globals.ptr(), names.ptr()));
    if (!done) throw nb::python_error();
    PyObject* stub = nullptr;
    if (PyDict_GetItemRef(names.ptr(), bound.ptr(), &stub) <= 0) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_SystemError, "the header %s bound nothing", signature);
        throw nb::python_error();
    }
    return nb::steal(stub);
}

// A method's header without the instance: "def f(self, a: int) -> R" as
// "def f(a: int) -> R".
std::string without_first(const char* signature) {
    const char* open = std::strchr(signature, '(');
    const char* at = open ? open + 1 : nullptr;
    while (at && (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_')) ++at;
    if (!at || at == open + 1 || (*at != ',' && *at != ')')) {
        PyErr_Format(PyExc_SystemError, "not a header whose first parameter is a plain name: %s", signature);
        throw nb::python_error();
    }
    if (*at == ',') {
        ++at;
        while (*at == ' ') ++at;
    }
    return std::string(signature, static_cast<std::size_t>(open + 1 - signature)) + at;
}

}  // namespace velmora::binding::function_object
