// Functions and classes that look like their Python counterparts.
//
// nanobind does the argument binding (positional or by name, defaults), but
// its function objects have no __signature__, cannot be bound as methods of
// a plain class, and put the signature into __doc__. Each public callable is
// therefore wrapped once in a small `velmora.function` object that forwards
// the call unchanged and carries what a Python function carries: __name__,
// __qualname__, __module__, __doc__ (the help text alone), __signature__ and
// __annotations__ (annotations as text), and method binding through __get__.
#pragma once

#include <nanobind/nanobind.h>

#include <cstring>
#include <string>
#include <utility>

namespace velmora::binding {

namespace nb = nanobind;

// Wraps `impl` (a nanobind function). `signature` is the Python header,
// "def name(a: int, b: float = 1.0) -> float"; it is compiled lazily, only
// when someone asks for the signature or the annotations. `doc` may be null.
nb::object wrap_function(nb::object impl, const char* module, const char* qualname,
                         const char* signature, const char* doc);

// The nanobind function behind a wrapper, or null for anything else.
PyObject* wrapped_impl(PyObject* fn);

// Late binding. Where the library calls one of its functions through a
// module's name, or a method through the instance, at call time, a caller's
// replacement or a subclass's override must be obeyed; while the attribute is
// still the library's own function, the call can stay in C++.

// The module's attribute `name` now, or an empty object while it is still
// `own` (then take the direct path).
nb::object replaced(nb::handle module, nb::handle name, nb::handle own);

// The same for a call by global name from the module's own functions, as
// Python resolves it: the module's namespace, then the builtins, and the
// host's NameError when neither holds it.
nb::object replaced_global(nb::handle module, nb::handle name, nb::handle own);

// True while `self.<name>` resolves to `own` (the function in the class
// namespace): no subclass override and no instance attribute of that name.
bool is_own_method(nb::handle self, nb::handle name, nb::handle own);

// Defines a module-level function: m.def without nanobind's surface.
template <typename F, typename... Extra>
nb::object def(nb::module_& m, const char* name, F&& f, const char* signature,
               const char* doc, const Extra&... extra) {
    nb::object impl = nb::cpp_function(std::forward<F>(f), nb::name(name), extra...);
    nb::object fn = wrap_function(std::move(impl), nb::cast<const char*>(m.attr("__name__")),
                                  name, signature, doc);
    m.attr(name) = fn;
    return fn;
}

// Members for a class made elsewhere, such as a record's namespace for
// make_record: the same wrapped functions a ClassBuilder makes. `qualname`
// is "Class.name".
template <typename F, typename... Extra>
nb::object method_function(nb::module_& m, const char* qualname, F&& f, const char* signature,
                           const char* doc, const Extra&... extra) {
    const char* dot = std::strrchr(qualname, '.');
    nb::object impl = nb::cpp_function(std::forward<F>(f), nb::name(dot ? dot + 1 : qualname), extra...);
    return wrap_function(std::move(impl), nb::cast<const char*>(m.attr("__name__")), qualname,
                         signature, doc);
}
nb::object as_classmethod(nb::handle f);
// A read-only property; with `doc` null it takes the getter's help text.
nb::object as_property(nb::handle getter, const char* doc);

// A class under construction: methods are collected into its namespace and
// `build` makes it with type(), so it is an ordinary Python class that a
// caller may subclass, patch and introspect.
class ClassBuilder {
public:
    ClassBuilder(nb::module_& m, const char* name, const char* doc,
                 nb::tuple bases = nb::tuple());

    // An instance method; `f` takes the instance first, named "self" in `extra`.
    template <typename F, typename... Extra>
    ClassBuilder& method(const char* name, F&& f, const char* signature, const char* doc,
                         const Extra&... extra) {
        ns_[name] = function(name, std::forward<F>(f), signature, doc, extra...);
        return *this;
    }
    // A classmethod; `f` takes the class first, named "cls" in `extra`.
    template <typename F, typename... Extra>
    ClassBuilder& class_method(const char* name, F&& f, const char* signature,
                               const char* doc, const Extra&... extra) {
        ns_[name] = classmethod_(function(name, std::forward<F>(f), signature, doc, extra...));
        return *this;
    }
    template <typename F, typename... Extra>
    ClassBuilder& static_method(const char* name, F&& f, const char* signature,
                                const char* doc, const Extra&... extra) {
        ns_[name] = staticmethod_(function(name, std::forward<F>(f), signature, doc, extra...));
        return *this;
    }
    // A read-only property computed by `f(self)`.
    template <typename F>
    ClassBuilder& property(const char* name, F&& f, const char* doc) {
        nb::object getter = nb::cpp_function(std::forward<F>(f), nb::name(name));
        ns_[name] = property_(getter, doc);
        return *this;
    }
    ClassBuilder& attr(const char* name, nb::handle value) {
        ns_[name] = value;
        return *this;
    }

    // Makes the class and binds it in the module.
    nb::object build();

private:
    template <typename F, typename... Extra>
    nb::object function(const char* name, F&& f, const char* signature, const char* doc,
                        const Extra&... extra) {
        nb::object impl = nb::cpp_function(std::forward<F>(f), nb::name(name), extra...);
        std::string qualname = name_ + "." + name;
        return wrap_function(std::move(impl), module_.c_str(), qualname.c_str(), signature, doc);
    }
    static nb::object classmethod_(nb::handle f);
    static nb::object staticmethod_(nb::handle f);
    static nb::object property_(nb::handle getter, const char* doc);

    nb::module_ m_;
    std::string module_, name_;
    nb::tuple bases_;
    nb::dict ns_;
};

}  // namespace velmora::binding
