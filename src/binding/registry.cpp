#include "binding/registry.hpp"

#include <array>
#include <string>

namespace velmora::binding {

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

const ModuleDef* find(std::string_view name) {
    for (const auto& def : kModules)
        if (def.name == name) return &def;
    return nullptr;
}

nb::dict sys_modules() { return nb::borrow<nb::dict>(PyImport_GetModuleDict()); }

// The attributes that the import system gives a module loaded from source,
// less the file: there is none to point at.
void set_module_attrs(nb::module_ m, std::string_view name, Kind kind) {
    set_builtins(m);
    auto machinery = nb::module_::import_("importlib.machinery");
    std::string parent(name.substr(0, name.rfind('.')));
    nb::str full(name.data(), name.size());
    m.attr("__package__") = kind == package ? full : nb::str(parent.c_str());
    m.attr("__loader__") = nb::none();
    m.attr("__spec__") = machinery.attr("ModuleSpec")(full, nb::none(),
                                                      nb::arg("is_package") = kind == package);
    if (kind == package) m.attr("__path__") = nb::list();
}

}  // namespace

nb::module_ import(std::string_view name) {
    nb::dict modules = sys_modules();
    nb::str key(name.data(), name.size());
    if (modules.contains(key)) return nb::borrow<nb::module_>(modules[key]);

    const ModuleDef* def = find(name);
    if (!def) throw nb::import_error(("No module named '" + std::string(name) + "'").c_str());

    auto dot = name.rfind('.');
    nb::module_ parent = import(name.substr(0, dot));
    // Loading the parent may have loaded this module already.
    if (modules.contains(key)) return nb::borrow<nb::module_>(modules[key]);

    nb::module_ m = nb::steal<nb::module_>(PyModule_NewObject(key.ptr()));
    if (!m.is_valid()) throw nb::python_error();
    set_module_attrs(m, name, def->kind);
    modules[key] = m;
    try {
        def->init(m);
    } catch (...) {
        // A module whose body failed is not left half-made in sys.modules.
        if (modules.contains(key)) nb::del(modules[key]);
        throw;
    }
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
