// The package tree. The extension is one shared object, but callers meet a
// package of modules: each is a real module object in sys.modules, created
// when first imported, exactly as the import system would for .py files.
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

namespace velmora::binding {

namespace nb = nanobind;

// Returns the library module `name` ("velmora.mouse.movement"), loading it
// first if needed: its parent package is loaded before it, the module enters
// sys.modules before its init runs, and it is bound on its parent once loaded.
nb::module_ import(std::string_view name);

// `from <module> import <attr>` for one of the library's modules.
nb::object import_from(std::string_view module, const char* attr);

// `from <module> import <names>` into `m`, for any module the host can import.
void import_names(nb::module_ m, const char* module, std::initializer_list<const char*> names);

// Loads every module that nothing has imported yet, so that each module path
// can be imported (the tree has no files for the import system to find).
void import_rest();

// Sets `__all__` of a module to the given names, in order.
void set_all(nb::module_ m, std::initializer_list<const char*> names);

// Gives a module the __builtins__ that running its source would.
void set_builtins(nb::module_ m);

// Builds the root package from the extension module itself.
void load_root(nb::module_ root);

// Takes the root's spec as the one the finder answers for it, and makes its
// search locations the root's __path__, one list; first thing, before any
// module is made.
void set_root_spec(nb::module_ root);

// Puts the finder and loader of the package's modules on sys.meta_path,
// unless it is there already, so that importlib.reload and
// importlib.util.find_spec find every module as it was made.
void install_finder();

// The init function of every module listed in modules.def.
namespace init {
#define VELMORA_MODULE(fn, name, kind) void fn(nb::module_ m);
#include "modules.def"
#undef VELMORA_MODULE
}  // namespace init

}  // namespace velmora::binding
