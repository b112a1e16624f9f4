#include "binding/function.hpp"

#include <nanobind/stl/string.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "binding/host.hpp"

namespace velmora::binding {

namespace {

struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* impl;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* stub;  // the compiled header
    // For a method's function: the header without the instance, for what
    // __call__ answers. Null otherwise.
    PyObject* method_stub;
    PyObject* globals;  // the namespace of the module that defined it
    PyObject* dict;
    PyObject* weaklist;
};

PyTypeObject* function_type();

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
    PyThreadState* thread = PyThreadState_Get();
    PyThreadState_EnterTracing(thread);
    PyObject* taken = nullptr;
    if (PyObject_SetAttr(f->stub, name<"__qualname__">().ptr(), f->qualname) == 0)
        taken = PyObject_Vectorcall(f->stub, args, nargsf, names.ptr());
    PyThreadState_LeaveTracing(thread);
    if (!taken) return nullptr;
    Py_DECREF(taken);
    if (word_refusal(f, refusal, args, nargsf, names.ptr())) return nullptr;
    return result.release().ptr();
}

PyObject* function_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    auto* f = reinterpret_cast<Function*>(self);
    PyObject* result = PyObject_Vectorcall(f->impl, args, nargsf, kwnames);
    if (result == Py_NotImplemented) [[unlikely]] return refused(f, result, args, nargsf, kwnames);
    return result;
}

// Like a Python function: looked up on an instance it binds to it.
PyObject* function_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* f = reinterpret_cast<Function*>(self);
    Py_VISIT(f->impl);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->stub);
    Py_VISIT(f->method_stub);
    Py_VISIT(f->globals);
    Py_VISIT(f->dict);
    return 0;
}

int function_clear(PyObject* self) {
    auto* f = reinterpret_cast<Function*>(self);
    Py_CLEAR(f->impl);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->stub);
    Py_CLEAR(f->method_stub);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->dict);
    return 0;
}

void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    // Weak references die first, while every field is still in place for
    // whatever their callbacks look at.
    if (reinterpret_cast<Function*>(self)->weaklist) PyObject_ClearWeakRefs(self);
    function_clear(self);
    PyObject_GC_Del(self);
}

// velmora._member, once the root module has made it.
PyObject* loader = nullptr;

// The classes the library made, held for the process (as their modules
// hold them).
std::vector<PyObject*>& own_classes() {
    static std::vector<PyObject*> classes;
    return classes;
}

bool is_own_class(PyObject* cls) {
    const auto& classes = own_classes();
    return std::find(classes.begin(), classes.end(), cls) != classes.end();
}

bool is_function(PyObject* obj) { return Py_IS_TYPE(obj, function_type()); }

// What an entry of a class namespace holds as a function: a classmethod's
// or staticmethod's function, a property's getter, or else the entry itself
// (a new reference; null where reading failed). Only the host's own
// wrapper types are unwrapped, through their own members: reading them
// runs nothing of a caller's.
PyObject* held_function(PyObject* entry) {
    PyObject* attr = nullptr;
    if (Py_IS_TYPE(entry, &PyClassMethod_Type) || Py_IS_TYPE(entry, &PyStaticMethod_Type))
        attr = name<"__func__">().ptr();
    else if (Py_IS_TYPE(entry, &PyProperty_Type))
        attr = name<"fget">().ptr();
    if (!attr) return Py_NewRef(entry);
    return PyObject_GetAttr(entry, attr);
}

// What a class holds under `key` in its own namespace, where reading it
// runs nothing of a caller's (an exact str key in a namespace of str keys);
// empty where it holds nothing, or can hold nothing so read.
nb::object own_entry(PyObject* cls, PyObject* key) {
    nb::object ns = nb::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(cls)));
    if (!ns || !PyUnicode_CheckExact(key) || !PyDict_CheckExact(ns.ptr()) || !host::str_keys_only(ns.ptr()))
        return {};
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(ns.ptr(), key, &found) < 0) throw nb::python_error();
    return nb::steal(found);
}

// velmora._member(owner, name)
PyObject* member_of(PyObject* cls, PyObject* key) {
    if (!PyType_Check(cls) || !is_own_class(cls)) {
        PyErr_Format(PyExc_TypeError, "_member() takes a class of the library's, not %s",
                     PyType_Check(cls) ? reinterpret_cast<PyTypeObject*>(cls)->tp_name : Py_TYPE(cls)->tp_name);
        return nullptr;
    }
    if (!PyUnicode_CheckExact(key)) {
        PyErr_Format(PyExc_TypeError, "_member() takes a name of type str, not %s", Py_TYPE(key)->tp_name);
        return nullptr;
    }
    try {
        if (nb::object entry = own_entry(cls, key)) {
            PyObject* fn = held_function(entry.ptr());
            if (!fn) return nullptr;
            if (is_function(fn)) return fn;
            Py_DECREF(fn);
        }
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    PyErr_Format(PyExc_AttributeError, "type object '%s' holds no function of the library's under '%U'",
                 reinterpret_cast<PyTypeObject*>(cls)->tp_name, key);
    return nullptr;
}

// Where pickle looks a global up: the module imported by its name, then
// each dotted part of the qualified name but the last as an attribute.
// Returns that owner and the last part.
std::pair<nb::object, nb::object> owner_of(nb::handle module, nb::handle qualname) {
    nb::object at = nb::steal(PyImport_Import(module.ptr()));
    nb::object parts = nb::steal(PyUnicode_Split(qualname.ptr(), name<".">().ptr(), -1));
    if (!at || !parts) throw nb::python_error();
    const Py_ssize_t last = PyList_GET_SIZE(parts.ptr()) - 1;
    for (Py_ssize_t i = 0; i < last; ++i) at = host::get(at, PyList_GET_ITEM(parts.ptr(), i));
    return {std::move(at), nb::borrow(PyList_GET_ITEM(parts.ptr(), last))};
}

// Pickled, copied and deep-copied by reference, as a Python function is:
// a name string makes pickle store the object as a global (its __module__
// and this qualname, both as they stand now) and makes copy and deepcopy
// hand back the object itself. A function that one of the library's classes
// holds in its namespace (a method, a classmethod's or staticmethod's
// function, a property's getter) is stored instead as velmora._member of
// that class and its name, where that lookup finds the class and the class
// holds it: the class travels as any global does, and the qualified name
// need not reach the function (for a classmethod it reaches the method
// bound to the class, which cloudpickle and dill pickle as its function and
// its class; for a getter, the property), nor does pickle reach it through
// builtins.getattr, as it reaches a dotted name below protocol 4. Any other
// lookup is left to pickle, which refuses one that misses with its own
// message.
PyObject* function_reduce(PyObject* self, PyObject*) {
    auto* f = reinterpret_cast<Function*>(self);
    if (loader && PyUnicode_Check(f->module)) {
        try {
            auto [owner, last] = owner_of(f->module, f->qualname);
            if (PyType_Check(owner.ptr()) && is_own_class(owner.ptr())) {
                if (nb::object entry = own_entry(owner.ptr(), last.ptr())) {
                    nb::object held = nb::steal(held_function(entry.ptr()));
                    if (!held) throw nb::python_error();
                    if (held.ptr() == self) {
                        nb::tuple args = nb::make_tuple(owner, last);
                        return nb::make_tuple(nb::handle(loader), args).release().ptr();
                    }
                }
            }
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_Exception)) {  // an interrupt is not a miss
                e.restore();
                return nullptr;
            }
        }
    }
    return Py_NewRef(f->qualname);
}

PyObject* function_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", reinterpret_cast<Function*>(self)->qualname,
                                self);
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
    nb::dict globals;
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

// One of the compiled header's function attributes.
template <NameLiteral Attr>
PyObject* from_stub(PyObject* self, void*) {
    return PyObject_GetAttr(reinterpret_cast<Function*>(self)->stub, name<Attr>().ptr());
}

// __name__ and __qualname__ hold strings, as a Python function's do: any
// other value, and deletion, is the host's TypeError.
template <PyObject* Function::*Field>
int set_text(PyObject* self, PyObject* value, void* what) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", static_cast<const char*>(what));
        return -1;
    }
    Py_XSETREF(reinterpret_cast<Function*>(self)->*Field, Py_NewRef(value));
    return 0;
}

// __module__ and __doc__ take any value; deleting one leaves None.
template <PyObject* Function::*Field>
int set_any(PyObject* self, PyObject* value, void*) {
    Py_XSETREF(reinterpret_cast<Function*>(self)->*Field, Py_NewRef(value ? value : Py_None));
    return 0;
}

template <PyObject* Function::*Field>
PyObject* get_field(PyObject* self, void*) {
    return Py_NewRef(reinterpret_cast<Function*>(self)->*Field);
}

// --- __call__
//
// unittest.mock reads the signature of `f.__call__` for any callable that is
// not one of Python's own function types (its autospec, patch.object with
// autospec=True). For a method's function it then calls the mock without
// the instance: as an attribute of a class's or an instance's mock, and as
// the class's attribute that a patch puts in place (a mock binds to no
// instance). So `f.__call__` answers, for a method's function, a Call: f
// under the header without the instance; for any other, f itself, its
// header whole. Either, called, is f called with the same arguments. Read
// from the class, the attribute is the type's own __call__, and the call
// slots are untouched: calling f costs what it did.

struct Call {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* function;
};

PyTypeObject* call_type();

PyObject* call_forward(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return PyObject_Vectorcall(reinterpret_cast<Call*>(self)->function, args, nargsf, kwnames);
}

Function* called(PyObject* self) { return reinterpret_cast<Function*>(reinterpret_cast<Call*>(self)->function); }

template <PyObject* Function::*Field>
PyObject* call_field(PyObject* self, void*) {
    return Py_NewRef(called(self)->*Field);
}

template <NameLiteral Attr>
PyObject* call_header(PyObject* self, void*) {
    return PyObject_GetAttr(called(self)->method_stub, name<Attr>().ptr());
}

int call_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(reinterpret_cast<Call*>(self)->function);
    return 0;
}

int call_clear(PyObject* self) {
    Py_CLEAR(reinterpret_cast<Call*>(self)->function);
    return 0;
}

void call_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    call_clear(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

PyObject* call_repr(PyObject* self) {
    return PyUnicode_FromFormat("<__call__ of %R>", reinterpret_cast<Call*>(self)->function);
}

PyGetSetDef call_getset[] = {
    {"__name__", call_field<&Function::name>, nullptr, nullptr, nullptr},
    {"__qualname__", call_field<&Function::qualname>, nullptr, nullptr, nullptr},
    {"__doc__", call_field<&Function::doc>, nullptr, nullptr, nullptr},
    {"__globals__", call_field<&Function::globals>, nullptr, nullptr, nullptr},
    {"__annotations__", call_header<"__annotations__">, nullptr, nullptr, nullptr},
    {"__code__", call_header<"__code__">, nullptr, nullptr, nullptr},
    {"__defaults__", call_header<"__defaults__">, nullptr, nullptr, nullptr},
    {"__kwdefaults__", call_header<"__kwdefaults__">, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef call_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Call, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot call_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_repr, reinterpret_cast<void*>(call_repr)},
    {Py_tp_traverse, reinterpret_cast<void*>(call_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(call_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(call_dealloc)},
    {Py_tp_getset, call_getset},
    {Py_tp_members, call_members},
    {0, nullptr},
};

PyType_Spec call_spec = {
    "velmora.function_call", sizeof(Call), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION |
        Py_TPFLAGS_IMMUTABLETYPE,
    call_slots,
};

PyTypeObject* call_type() {
    static PyTypeObject* type = [] {
        PyObject* t = PyType_FromSpec(&call_spec);
        if (!t) throw nb::python_error();
        return reinterpret_cast<PyTypeObject*>(t);  // held for the process
    }();
    return type;
}

// The descriptor that the function type holds as __call__.
struct CallAttribute {
    PyObject_HEAD
    PyObject* slot;  // the type's own __call__
};

PyObject* call_attribute_get(PyObject* self, PyObject* obj, PyObject*) {
    if (!obj) return Py_NewRef(reinterpret_cast<CallAttribute*>(self)->slot);
    if (!Py_IS_TYPE(obj, function_type())) {
        PyErr_Format(PyExc_TypeError,
                     "descriptor '__call__' for 'velmora.function' objects doesn't apply to a '%.100s' object",
                     Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    if (!reinterpret_cast<Function*>(obj)->method_stub) return Py_NewRef(obj);
    auto* c = PyObject_GC_New(Call, call_type());
    if (!c) return nullptr;
    c->vectorcall = call_forward;
    c->function = Py_NewRef(obj);
    PyObject_GC_Track(c);
    return reinterpret_cast<PyObject*>(c);
}

PyType_Slot call_attribute_slots[] = {
    {Py_tp_descr_get, reinterpret_cast<void*>(call_attribute_get)},
    {0, nullptr},
};

PyType_Spec call_attribute_spec = {
    "velmora.function_call_attribute", sizeof(CallAttribute), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, call_attribute_slots,
};

// Set in place of the type's own __call__ once the type is ready; held for
// the process, as the type is.
void set_call_attribute(PyTypeObject* function) {
    nb::object kind = nb::steal(PyType_FromSpec(&call_attribute_spec));
    nb::object ns = nb::steal(PyType_GetDict(function));
    if (!kind || !ns) throw nb::python_error();
    PyObject* slot = nullptr;
    if (PyDict_GetItemRef(ns.ptr(), name<"__call__">().ptr(), &slot) <= 0) throw nb::python_error();
    nb::object held = nb::steal(slot);
    auto* attr = PyObject_New(CallAttribute, reinterpret_cast<PyTypeObject*>(kind.ptr()));
    if (!attr) throw nb::python_error();
    attr->slot = held.release().ptr();
    nb::object answer = nb::steal(reinterpret_cast<PyObject*>(attr));
    if (PyDict_SetItem(ns.ptr(), name<"__call__">().ptr(), answer.ptr()) < 0) throw nb::python_error();
    PyType_Modified(function);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__name__", get_field<&Function::name>, set_text<&Function::name>, nullptr,
     const_cast<char*>("__name__")},
    {"__qualname__", get_field<&Function::qualname>, set_text<&Function::qualname>, nullptr,
     const_cast<char*>("__qualname__")},
    {"__module__", get_field<&Function::module>, set_any<&Function::module>, nullptr, nullptr},
    {"__doc__", get_field<&Function::doc>, set_any<&Function::doc>, nullptr, nullptr},
    {"__annotations__", from_stub<"__annotations__">, nullptr, nullptr, nullptr},
    {"__code__", from_stub<"__code__">, nullptr, nullptr, nullptr},
    {"__defaults__", from_stub<"__defaults__">, nullptr, nullptr, nullptr},
    {"__kwdefaults__", from_stub<"__kwdefaults__">, nullptr, nullptr, nullptr},
    {"__globals__", get_field<&Function::globals>, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A static type, as Python's own function type is: the instances carry
// __module__ of their own, and only a static type can still answer its own
// __module__ ("velmora", from the dotted name) beside that descriptor.
// Made only by the library: an empty instance would have nothing to call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // the slots are set below, by name
PyTypeObject function_type_object = {PyVarObject_HEAD_INIT(nullptr, 0)};
#pragma GCC diagnostic pop

PyTypeObject* function_type() {
    static PyTypeObject* type = [] {
        PyTypeObject* t = &function_type_object;
        t->tp_name = "velmora.function";
        t->tp_basicsize = sizeof(Function);
        t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                      Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_DISALLOW_INSTANTIATION;
        t->tp_vectorcall_offset = offsetof(Function, vectorcall);
        t->tp_dictoffset = offsetof(Function, dict);
        t->tp_weaklistoffset = offsetof(Function, weaklist);
        t->tp_call = PyVectorcall_Call;
        t->tp_descr_get = function_get;
        t->tp_repr = function_repr;
        t->tp_traverse = function_traverse;
        t->tp_clear = function_clear;
        t->tp_dealloc = function_dealloc;
        t->tp_free = PyObject_GC_Del;
        t->tp_methods = function_methods;
        t->tp_getset = function_getset;
        if (PyType_Ready(t) < 0) throw nb::python_error();
        set_call_attribute(t);
        return t;
    }();
    return type;
}

}  // namespace

nb::object wrap_function(nb::object impl, nb::handle module, const char* qualname,
                         const char* signature, const char* doc, Role role) {
    PyTypeObject* tp = function_type();
    auto* f = PyObject_GC_New(Function, tp);
    if (!f) throw nb::python_error();
    f->vectorcall = function_call;
    f->impl = impl.release().ptr();
    const char* dot = std::strrchr(qualname, '.');
    f->name = PyUnicode_FromString(dot ? dot + 1 : qualname);
    f->qualname = PyUnicode_FromString(qualname);
    f->module = PyObject_GetAttrString(module.ptr(), "__name__");
    f->doc = doc ? PyUnicode_FromString(doc) : Py_NewRef(Py_None);
    f->stub = nullptr;
    f->method_stub = nullptr;
    f->globals = Py_XNewRef(PyModule_GetDict(module.ptr()));
    f->dict = nullptr;
    f->weaklist = nullptr;
    PyObject_GC_Track(f);
    nb::object fn = nb::steal(reinterpret_cast<PyObject*>(f));
    if (!f->name || !f->qualname || !f->module || !f->doc || !f->globals)
        throw nb::python_error();
    f->stub = compile_header(module, signature).release().ptr();
    if (role == Role::method)
        f->method_stub = compile_header(module, without_first(signature).c_str()).release().ptr();
    return fn;
}

void def_member_loader(nb::module_& root) {
    nb::object fn = def(root, "_member",
                        [](nb::handle owner, nb::handle name) {
                            PyObject* fn = member_of(owner.ptr(), name.ptr());
                            if (!fn) throw nb::python_error();
                            return nb::steal(fn);
                        },
                        "def _member(owner: type, name: str)",
                        "The function of the library's that one of its classes holds under `name`, "
                        "as pickle stores it.",
                        nb::arg("owner"), nb::arg("name"));
    loader = fn.release().ptr();  // kept for the process, as the module is
}

void own_class(nb::handle cls) { own_classes().push_back(nb::borrow(cls).release().ptr()); }

namespace args {

void refuse(std::size_t index, Takes takes, nb::handle value) {
    // One no function object read (nanobind's function called directly) goes
    // first: whatever its finalizer runs, this refusal is the one noted.
    Py_CLEAR(noted_refusal.value);
    noted_refusal.value = Py_NewRef(value.ptr());
    noted_refusal.index = index;
    noted_refusal.takes = takes;
    throw nb::next_overload();
}

// PyFloat_AsDouble, which nanobind's caster called: an int as int.__float__
// gives it, anything else through its __float__ or __index__.
double to_float_slow(nb::handle value, std::size_t index) {
    PyObject* v = value.ptr();
    if (PyLong_CheckExact(v)) {
        const double d = PyLong_AsDouble(v);
        if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return d;
    }
    const PyNumberMethods* number = Py_TYPE(v)->tp_as_number;
    if (!PyFloat_Check(v) && !(number && (number->nb_float || number->nb_index)))
        refuse(index, Takes::real, value);
    return host::to_double(value);
}

// An int (its subclasses as their value, with no __index__ asked, as
// nanobind's caster read them) or operator.index of the object, within
// 64 bits, else the host's OverflowError.
std::int64_t to_int(nb::handle value, std::size_t index) {
    static_assert(sizeof(long long) == sizeof(std::int64_t));
    if (auto small = host::small_int(value)) return *small;
    nb::object integer;
    if (!PyLong_Check(value.ptr())) {
        const PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
        if (!number || !number->nb_index) refuse(index, Takes::integer, value);
        integer = host::index(value);
        if (auto small = host::small_int(integer)) return *small;
        value = integer;
    }
    const long long n = PyLong_AsLongLong(value.ptr());
    if (n == -1 && PyErr_Occurred()) throw nb::python_error();
    return n;
}

nb::str to_str(nb::handle value, std::size_t index) {
    if (!PyUnicode_Check(value.ptr())) refuse(index, Takes::text, value);
    return nb::borrow<nb::str>(value);
}

}  // namespace args

const char* HeaderArgs::text(nb::handle value) {
    nb::object text = nb::steal(PyObject_Repr(value.ptr()));
    if (!text) throw nb::python_error();
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), nullptr);
    if (!utf8) throw nb::python_error();
    texts_.push_back(std::move(text));
    return utf8;
}

nb::object replaced(nb::handle module, nb::handle name, nb::handle own) {
    nb::object now = host::get(module, name);
    if (now.ptr() == own.ptr()) return {};
    return now;
}

nb::object replaced_global(nb::handle module, nb::handle name, nb::handle own) {
    nb::object now = host::global(module, name);
    if (now.ptr() == own.ptr()) return {};
    return now;
}

bool is_own_method(nb::handle self, nb::handle name, nb::handle own) {
    PyTypeObject* type = Py_TYPE(self.ptr());
    if (_PyType_Lookup(type, name.ptr()) != own.ptr()) return false;
    // The class holds our function, a descriptor without __set__: under the
    // generic lookup only an instance attribute can shadow it, and asking the
    // instance's dict makes no bound method.
    if (type->tp_getattro == PyObject_GenericGetAttr) {
        if (!(type->tp_flags & Py_TPFLAGS_MANAGED_DICT) && type->tp_dictoffset == 0) return true;
        if (PyObject* dict = PyObject_GenericGetDict(self.ptr(), nullptr)) {
            const int shadowed = PyDict_Contains(dict, name.ptr());
            Py_DECREF(dict);
            if (shadowed < 0) throw nb::python_error();
            return !shadowed;
        }
        PyErr_Clear();
    }
    // Any other lookup: ask it.
    nb::object bound = host::get(self, name);
    return PyMethod_Check(bound.ptr()) && PyMethod_GET_FUNCTION(bound.ptr()) == own.ptr() &&
           PyMethod_GET_SELF(bound.ptr()) == self.ptr();
}

ClassBuilder::ClassBuilder(nb::module_& m, const char* name, const char* doc, nb::tuple bases)
    : m_(m), module_(host::utf8(nb::object(m.attr("__name__")))), name_(name), doc_(doc),
      bases_(bases) {}

nb::object ClassBuilder::build() {
    nb::dict ns;
    ns["__module__"] = nb::str(module_.c_str());
    ns["__qualname__"] = nb::str(name_.c_str());
    ns["__doc__"] = doc_ ? nb::object(nb::str(doc_)) : nb::none();
    ns.update(ns_);
    nb::object cls = nb::module_::import_("builtins").attr("type")(nb::str(name_.c_str()), bases_, ns);
    own_class(cls);
    m_.attr(name_.c_str()) = cls;
    return cls;
}

nb::object ClassBuilder::wrap_in(const char* kind, nb::handle f) {
    return nb::module_::import_("builtins").attr(kind)(f);
}

}  // namespace velmora::binding
