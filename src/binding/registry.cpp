#include "binding/registry.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"

#include <array>
#include <iterator>
#include <string>

namespace velmora::binding {

using namespace nb::literals;

void set_builtins(nb::module_ m) {
    // As running a module's source puts them there: whatever evaluates text
    // in the namespace (annotations resolved by typing.get_type_hints, say)
    // then finds them without adding them itself.
    m.attr("__builtins__") = nb::module_::import_("builtins").attr("__dict__");
}

namespace {

enum Kind { module, package };

struct ModuleDef {
    std::string_view name;
    Kind kind;
    void (*init)(nb::module_);
};

constexpr ModuleDef kModules[] = {
#define VELMORA_MODULE(fn, name, kind) {name, kind, init::fn},
#include "modules.def"
#undef VELMORA_MODULE
};
constexpr std::size_t kCount = std::size(kModules);

// What the import system later asks of the modules made: each module whose
// init ran through, the spec it was made with, and the root's spec. They live
// as long as the process, as an extension's modules do.
PyObject* made_module[kCount] = {};
PyObject* made_spec[kCount] = {};
PyObject* root_spec = nullptr;

std::ptrdiff_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kModules[i].name == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The index of the module named by the str `name`: -1 for no module of the
// package (a name that is no str, or has no UTF-8 form, names none), -2
// with the host's error set where reading the name failed otherwise.
std::ptrdiff_t index_of(PyObject* name) {
    if (!PyUnicode_Check(name)) return -1;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    if (!text) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return -2;
        PyErr_Clear();
        return -1;
    }
    return index_of(std::string_view(text, static_cast<std::size_t>(size)));
}

nb::dict sys_modules() { return nb::borrow<nb::dict>(PyImport_GetModuleDict()); }

// --- The finder and loader of the package's modules
//
// One object for the process, however often the root is made again (by a
// caller that drops it from sys.modules and imports it anew), of a type that
// no module of the package names: no pickle reaches it, nothing can
// instantiate or subclass its type, and neither has attributes a caller can
// set. It answers only for the package's own module names.

// find_spec(fullname, path=None, target=None): the spec the module was made
// with. The root is answered too, so that reloading it leaves it a package.
PyObject* finder_find_spec(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"fullname", "path", "target", nullptr};
    PyObject *fullname = nullptr, *path = nullptr, *target = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:find_spec", const_cast<char**>(keywords), &fullname,
                                     &path, &target))
        return nullptr;
    if (root_spec && PyUnicode_Check(fullname) && PyUnicode_CompareWithASCIIString(fullname, "velmora") == 0)
        return Py_NewRef(root_spec);
    const std::ptrdiff_t i = index_of(fullname);
    if (i == -2) return nullptr;
    return Py_NewRef(i >= 0 && made_spec[i] ? made_spec[i] : Py_None);
}

// create_module(spec): the module made under the spec's name. Loading one
// anew, after it was taken out of sys.modules, puts back the module as it
// was made.
PyObject* finder_create_module(PyObject*, PyObject* spec) {
    nb::object name = nb::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    const std::ptrdiff_t i = index_of(name.ptr());
    if (i == -2) return nullptr;
    if (i >= 0 && made_module[i]) return Py_NewRef(made_module[i]);
    nb::object message =
        nb::steal(PyUnicode_FromFormat("%R is not a module of the velmora extension", name.ptr()));
    if (message) PyErr_SetImportError(message.ptr(), name.ptr(), nullptr);
    return nullptr;
}

// exec_module(module): a module the package made is made already, and stays
// as it is, as an extension module does on reload.
PyObject* finder_exec_module(PyObject*, PyObject* module) {
    for (PyObject* made : made_module)
        if (made && made == module) Py_RETURN_NONE;
    nb::object name;
    if (PyModule_Check(module)) {
        name = nb::steal(PyModule_GetNameObject(module));
        if (!name) {
            if (!PyErr_ExceptionMatches(PyExc_SystemError)) return nullptr;  // a module with no name
            PyErr_Clear();
        }
    }
    nb::object message = nb::steal(PyUnicode_FromFormat(
        "the velmora extension makes each of its modules once, and %R is none of them",
        name ? name.ptr() : module));
    if (message) PyErr_SetImportError(message.ptr(), name ? name.ptr() : Py_None, nullptr);
    return nullptr;
}

// get_code(fullname): None, as for any extension module: `python -m` then
// says in one line that there is no code to run.
PyObject* finder_get_code(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef finder_methods[] = {
    {"find_spec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(finder_find_spec)),
     METH_VARARGS | METH_KEYWORDS, "The spec of the package's module of that full name, or None."},
    {"create_module", finder_create_module, METH_O, "The module made under the spec's name."},
    {"exec_module", finder_exec_module, METH_O, "Leaves a module of the package as it was made."},
    {"get_code", finder_get_code, METH_O, "None: the extension makes its modules from no code."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot finder_slots[] = {
    {Py_tp_methods, finder_methods},
    {Py_tp_doc, const_cast<char*>(
                    "Finds and loads the modules of the velmora package, which the extension makes when the\n"
                    "package is first imported: a module is found as it was made, and loading or reloading\n"
                    "it leaves it as it is.")},
    {0, nullptr},
};

PyType_Spec finder_spec = {
    "velmora.module_finder", sizeof(PyObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, finder_slots,
};

// The one finder, made on first use and held for the process.
nb::handle finder() {
    static PyObject* const made = [] {
        nb::object type = nb::steal(PyType_FromSpec(&finder_spec));
        if (!type) throw nb::python_error();
        PyObject* f = PyObject_New(PyObject, reinterpret_cast<PyTypeObject*>(type.ptr()));
        if (!f) throw nb::python_error();
        return f;  // it holds its type
    }();
    return made;
}

// The attributes that the import system gives a module loaded from source,
// less the file: there is none to point at. The origin is the extension's
// file, which holds the module's code. Returns the spec.
nb::object set_module_attrs(nb::module_ m, std::string_view name, Kind kind) {
    set_builtins(m);
    auto machinery = nb::module_::import_("importlib.machinery");
    std::string parent(name.substr(0, name.rfind('.')));
    nb::object full = host::str(name);
    nb::object origin = root_spec ? host::get(root_spec, binding::name<"origin">()) : nb::none();
    nb::object spec = machinery.attr("ModuleSpec")(full, finder(), "origin"_a = origin,
                                                   "is_package"_a = kind == package);
    m.attr("__package__") = kind == package ? full : host::str(parent);
    m.attr("__loader__") = finder();
    m.attr("__spec__") = spec;
    // One list, as the import system binds it: the spec's search locations.
    if (kind == package) m.attr("__path__") = spec.attr("submodule_search_locations");
    return spec;
}

}  // namespace

void set_root_spec(nb::module_ root) {
    nb::object path = nb::steal(PyList_New(0));
    if (!path) throw nb::python_error();
    if (nb::object found = nb::getattr(root, "__spec__", nb::none()); !found.is_none()) {
        // The root's search locations and __path__ are one list, as for a
        // package the import system loaded.
        found.attr("submodule_search_locations") = path;
        Py_XSETREF(root_spec, found.release().ptr());
    }
    root.attr("__path__") = path;
}

void install_finder() {
    nb::object path_finder = nb::module_::import_("importlib.machinery").attr("PathFinder");
    nb::handle own = finder();
    // From here on no code of Python's runs: no other thread comes between
    // the look and the insertion.
    PyObject* meta_path = PySys_GetObject("meta_path");
    if (!meta_path || !PyList_Check(meta_path)) return;  // no import system to join
    // Ahead of the path finder, which would answer for the root with a spec
    // of no package; a reload then finds every module as it was made.
    Py_ssize_t at = PyList_GET_SIZE(meta_path);
    for (Py_ssize_t i = PyList_GET_SIZE(meta_path) - 1; i >= 0; --i) {
        PyObject* entry = PyList_GET_ITEM(meta_path, i);
        if (entry == own.ptr()) return;
        if (entry == path_finder.ptr()) at = i;
    }
    if (PyList_Insert(meta_path, at, own.ptr()) != 0) throw nb::python_error();
}

nb::module_ import(std::string_view name) {
    nb::dict modules = sys_modules();
    nb::object key = host::str(name);
    if (modules.contains(key)) return nb::borrow<nb::module_>(modules[key]);

    const std::ptrdiff_t index = index_of(name);
    if (index < 0) throw nb::import_error(("No module named '" + std::string(name) + "'").c_str());
    const ModuleDef* def = &kModules[index];

    auto dot = name.rfind('.');
    nb::module_ parent = import(name.substr(0, dot));
    // Loading the parent may have loaded this module already.
    if (modules.contains(key)) return nb::borrow<nb::module_>(modules[key]);

    nb::module_ m = nb::steal<nb::module_>(PyModule_NewObject(key.ptr()));
    if (!m.is_valid()) throw nb::python_error();
    nb::object spec = set_module_attrs(m, name, def->kind);
    modules[key] = m;
    try {
        def->init(m);
    } catch (...) {
        // A module whose body failed is not left half-made in sys.modules.
        if (modules.contains(key)) nb::del(modules[key]);
        throw;
    }
    made_module[index] = nb::object(m).release().ptr();
    made_spec[index] = spec.release().ptr();
    // As the import system does: sys.modules lists modules in the order they
    // finished loading.
    nb::object loaded = modules.attr("pop")(key);
    modules[key] = loaded;
    std::string child(name.substr(dot + 1));
    parent.attr(child.c_str()) = m;
    return m;
}

nb::object import_from(std::string_view module, const char* attr) {
    return import(module).attr(attr);
}

void import_rest() {
    for (const auto& def : kModules) import(def.name);
}

void import_names(nb::module_ m, const char* module, std::initializer_list<const char*> names) {
    nb::module_ from = nb::module_::import_(module);
    for (const char* n : names) m.attr(n) = from.attr(n);
}

void set_all(nb::module_ m, std::initializer_list<const char*> names) {
    nb::list all = host::new_list();
    for (const char* n : names) all.append(host::str(n));
    m.attr("__all__") = all;
}

}  // namespace velmora::binding
