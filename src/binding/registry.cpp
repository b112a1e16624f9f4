#include "binding/registry.hpp"

#include "binding/function.hpp"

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
PyObject* importer = nullptr;  // velmora._Importer, the loader of every submodule

std::ptrdiff_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kModules[i].name == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

nb::dict sys_modules() { return nb::borrow<nb::dict>(PyImport_GetModuleDict()); }

// The attributes that the import system gives a module loaded from source,
// less the file: there is none to point at. The origin is the extension's
// file, which holds the module's code. Returns the spec.
nb::object set_module_attrs(nb::module_ m, std::string_view name, Kind kind) {
    set_builtins(m);
    auto machinery = nb::module_::import_("importlib.machinery");
    std::string parent(name.substr(0, name.rfind('.')));
    nb::str full(name.data(), name.size());
    nb::object origin = root_spec ? nb::getattr(root_spec, "origin", nb::none()) : nb::none();
    nb::object spec = machinery.attr("ModuleSpec")(full, nb::handle(importer), "origin"_a = origin,
                                                   "is_package"_a = kind == package);
    m.attr("__package__") = kind == package ? full : nb::str(parent.c_str());
    m.attr("__loader__") = nb::handle(importer);
    m.attr("__spec__") = spec;
    // One list, as the import system binds it: the spec's search locations.
    if (kind == package) m.attr("__path__") = spec.attr("submodule_search_locations");
    return spec;
}

// Finds a module of the package by its full name: the spec it was made with.
// The root is answered too, so that reloading it leaves it a package.
nb::object find_spec(nb::handle fullname) {
    if (!PyUnicode_Check(fullname.ptr())) return nb::none();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(fullname.ptr(), &size);
    if (!text) {
        PyErr_Clear();  // no name the package has
        return nb::none();
    }
    std::string_view name(text, static_cast<std::size_t>(size));
    if (name == "velmora") return root_spec ? nb::borrow(root_spec) : nb::none();
    const std::ptrdiff_t i = index_of(name);
    return i >= 0 && made_spec[i] ? nb::borrow(made_spec[i]) : nb::none();
}

// The module made under the spec's name: loading one anew, after it was
// taken out of sys.modules, puts back the module as it was made.
nb::object create_module(nb::handle spec) {
    nb::object name = nb::getattr(spec, "name");
    if (PyUnicode_Check(name.ptr())) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
        if (!text) throw nb::python_error();
        const std::ptrdiff_t i = index_of(std::string_view(text, static_cast<std::size_t>(size)));
        if (i >= 0 && made_module[i]) return nb::borrow(made_module[i]);
    }
    nb::object message = nb::str("{!r} is not a module of the velmora extension").attr("format")(name);
    PyErr_SetImportError(message.ptr(), name.ptr(), nullptr);
    throw nb::python_error();
}

// Runs a module: one the package made is made already, and stays as it is,
// as an extension module does on reload.
void exec_module(nb::handle module) {
    for (PyObject* made : made_module)
        if (made && made == module.ptr()) return;
    nb::object name = PyModule_Check(module.ptr()) ? nb::steal(PyModule_GetNameObject(module.ptr())) : nb::object();
    if (!name.is_valid()) {
        PyErr_Clear();
        name = nb::none();
    }
    nb::object message = nb::str("the velmora extension makes each of its modules once, and {!r} is none of them")
                             .attr("format")(name.is_none() ? nb::object(nb::borrow(module)) : name);
    PyErr_SetImportError(message.ptr(), name.ptr(), nullptr);
    throw nb::python_error();
}

}  // namespace

void def_importer(nb::module_ root) {
    if (nb::object found = nb::getattr(root, "__spec__", nb::none()); !found.is_none()) {
        // The root's search locations and __path__ are one list, as for a
        // package the import system loaded.
        found.attr("submodule_search_locations") = nb::list();
        root.attr("__path__") = found.attr("submodule_search_locations");
        root_spec = found.release().ptr();
    } else {
        root.attr("__path__") = nb::list();
    }
    nb::object cls =
        ClassBuilder(root, "_Importer",
                     "Finds and loads the modules of the velmora package, which the extension makes when the\n"
                     "package is first imported: a module is found as it was made, and loading or reloading\n"
                     "it leaves it as it is.")
            .class_method("find_spec", [](nb::handle, nb::handle fullname, nb::handle,
                                          nb::handle) { return find_spec(fullname); },
                          "def find_spec(cls, fullname, path=None, target=None)",
                          "The spec of the package's module of that full name, or None.", "cls"_a.none(),
                          "fullname"_a.none(), "path"_a.none() = nb::none(), "target"_a.none() = nb::none())
            .static_method("create_module", create_module, "def create_module(spec)",
                           "The module made under the spec's name.", "spec"_a.none())
            .static_method("exec_module", exec_module, "def exec_module(module)",
                           "Leaves a module of the package as it was made.", "module"_a.none())
            .build();
    importer = cls.release().ptr();
}

void install_importer() {
    // Ahead of the path finder, which would answer for the root with a spec
    // of no package; a reload then finds every module as it was made.
    nb::list meta_path = nb::borrow<nb::list>(nb::module_::import_("sys").attr("meta_path"));
    nb::handle cls(importer);
    nb::object path_finder = nb::module_::import_("importlib.machinery").attr("PathFinder");
    Py_ssize_t at = 0, found = -1;
    for (nb::handle finder : meta_path) {
        if (finder.is(cls)) return;
        if (finder.is(path_finder) && found < 0) found = at;
        ++at;
    }
    if (found >= 0) at = found;
    if (PyList_Insert(meta_path.ptr(), at, cls.ptr()) != 0) throw nb::python_error();
}

nb::module_ import(std::string_view name) {
    nb::dict modules = sys_modules();
    nb::str key(name.data(), name.size());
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
    nb::list all;
    for (const char* n : names) all.append(nb::str(n));
    m.attr("__all__") = all;
}

}  // namespace velmora::binding
