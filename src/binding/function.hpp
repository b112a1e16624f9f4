// Functions and classes that look like their Python counterparts.
//
// nanobind does the argument binding (positional or by name, defaults), but
// its function objects have no __signature__, cannot be bound as methods of
// a plain class, and put the signature into __doc__. Each public callable is
// therefore wrapped once in a small `velmora.function` object that forwards
// the call unchanged and carries what a Python function carries: __name__,
// __qualname__, __module__, __doc__ (the help text alone), __annotations__
// (annotations as text), __globals__ (its module's namespace, in which they
// resolve), and the __code__, __defaults__ and __kwdefaults__ from which
// inspect makes its signature; method binding through __get__, pickling and
// copying by reference, and weak references. A call that does not fit the
// header fails as a Python function's does, with Python's own message.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// Wraps `impl` (a nanobind function) as a function of `module`. `signature`
// is the Python header, "def name(a: int, b: float = 1.0) -> float",
// compiled here, once: its defaults are evaluated now, in the module's
// namespace as it stands while the module is made, as a def statement in
// its source would evaluate them. `doc` may be null.
nb::object wrap_function(nb::object impl, nb::handle module, const char* qualname,
                         const char* signature, const char* doc);

// nanobind's argument descriptors as the library hands them on: a default
// is shown in nanobind's list of overloads by its text, taken once here.
// Otherwise nanobind takes each default's repr while it words a failing
// call, which runs the host's signal handlers, and then drops whatever
// exception one raised.
class ShownDefaults {
public:
    template <class Extra>
    const Extra& operator()(const Extra& extra) {
        return extra;
    }
    template <std::uint32_t Flags, bool Locked>
    nb::arg_v_t<Flags, Locked> operator()(const nb::arg_v_t<Flags, Locked>& arg) {
        nb::arg_v_t<Flags, Locked> shown = arg;
        static_cast<nb::arg_t<Flags, Locked>&>(shown).sig(text(arg.value));
        return shown;
    }

private:
    // The repr of a default, kept alive until nanobind has copied it.
    const char* text(nb::handle value);
    std::vector<nb::object> texts_;
};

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
    ShownDefaults shown;
    nb::object impl = nb::cpp_function(std::forward<F>(f), nb::name(name), shown(extra)...);
    nb::object fn = wrap_function(std::move(impl), m, name, signature, doc);
    m.attr(name) = fn;
    return fn;
}

// Defines velmora._member(owner, name): the library's function that one of
// the library's own classes holds under `name` in its own namespace,
// directly or in a classmethod, a staticmethod or a property (its getter).
// Pickle stores a function that its qualified name does not reach (a
// classmethod's, a property's getter) as a call of it with the class, which
// the unpickler finds as it finds any global. It answers nothing else: any
// other class or object, a name that is not an exact str, or an entry that
// holds no function of the library's is refused.
void def_member_loader(nb::module_& root);

// Notes a class that the library made (ClassBuilder, make_record): the
// classes velmora._member answers for, told by identity.
void own_class(nb::handle cls);

// The members of a class, collected in definition order: methods (the
// instance first, named "self" in `extra`), classmethods ("cls" first),
// static methods, read-only properties and plain attributes. `build` makes
// an ordinary Python class with type(), which a caller may subclass, patch
// and introspect; `members` hands them to a record instead (make_record).
class ClassBuilder {
public:
    ClassBuilder(nb::module_& m, const char* name, const char* doc,
                 nb::tuple bases = nb::tuple());

    template <typename F, typename... Extra>
    ClassBuilder& method(const char* name, F&& f, const char* signature, const char* doc,
                         const Extra&... extra) {
        ns_[name] = function(name, std::forward<F>(f), signature, doc, extra...);
        return *this;
    }
    template <typename F, typename... Extra>
    ClassBuilder& class_method(const char* name, F&& f, const char* signature,
                               const char* doc, const Extra&... extra) {
        ns_[name] = wrap_in("classmethod", function(name, std::forward<F>(f), signature, doc, extra...));
        return *this;
    }
    template <typename F, typename... Extra>
    ClassBuilder& static_method(const char* name, F&& f, const char* signature,
                                const char* doc, const Extra&... extra) {
        ns_[name] = wrap_in("staticmethod", function(name, std::forward<F>(f), signature, doc, extra...));
        return *this;
    }
    // A read-only property computed by `f(self)`, its getter a function with
    // the given signature; the property takes the getter's help text.
    template <typename F>
    ClassBuilder& property(const char* name, F&& f, const char* signature) {
        ns_[name] = wrap_in("property", function(name, std::forward<F>(f), signature, nullptr,
                                                 nb::arg("self").none()));
        return *this;
    }
    ClassBuilder& attr(const char* name, nb::handle value) {
        ns_[name] = value;
        return *this;
    }

    // Makes the class and binds it in the module.
    nb::object build();
    // The collected members, for a class that make_record makes.
    nb::dict members() const { return ns_; }

private:
    template <typename F, typename... Extra>
    nb::object function(const char* name, F&& f, const char* signature, const char* doc,
                        const Extra&... extra) {
        ShownDefaults shown;
        nb::object impl = nb::cpp_function(std::forward<F>(f), nb::name(name), shown(extra)...);
        std::string qualname = name_ + "." + name;
        return wrap_function(std::move(impl), m_, qualname.c_str(), signature, doc);
    }
    // builtins.<kind>(f)
    static nb::object wrap_in(const char* kind, nb::handle f);

    nb::module_ m_;
    std::string module_, name_;
    const char* doc_;
    nb::tuple bases_;
    nb::dict ns_;
};

}  // namespace velmora::binding
