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
// header fails as a Python function's does, with Python's own message; an
// argument that a parameter cannot take at all fails in one line, as a
// Python C function words it.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// What a function is to a class, for what its __call__ answers: unittest.mock
// reads the signature of `f.__call__` for any function that is not one of
// Python's own, and calls a method's mock without the instance.
enum class Role : std::uint8_t {
    // A module's function, a staticmethod's, a classmethod's (which mock
    // reads bound to its class), or a property's getter (which mock reads
    // only when given the getter itself, as a function of the instance).
    plain,
    // A method's function, whose mock a class's or instance's mock, or a
    // patch of the class, calls without the instance.
    method,
};

// Wraps `impl` (a nanobind function) as a function of `module`. `signature`
// is the Python header, "def name(a: int, b: float = 1.0) -> float",
// compiled here, once (and, for a method, once more without the instance):
// its defaults are evaluated now, in the module's namespace as it stands
// while the module is made, as a def statement in its source would
// evaluate them. `doc` may be null.
nb::object wrap_function(nb::object impl, nb::handle module, const char* qualname,
                         const char* signature, const char* doc, Role role = Role::plain);

// --- Arguments the binding converts
//
// A parameter declared double, std::int64_t or nb::str takes what nanobind's
// own casters took: for a float, a float or an object with __float__ or
// __index__, as PyFloat_AsDouble reads it; for an int, an int (a bool among
// them) or an object with __index__, within 64 bits; for a str, a str or a
// subclass. nanobind's casters refuse any other argument with no word of
// which one, and swallow what a conversion raised (a caller's __float__
// raising, a KeyboardInterrupt, an int past 64 bits). So the function is
// bound to nanobind with every such parameter taken as an object, and each
// is converted here, in the order of the parameters, before the work
// begins, as a Python C function converts its arguments: what a conversion
// raises passes out as raised; an argument whose type cannot convert at
// all is noted, and the call is refused as nanobind refuses a call it
// cannot bind, for the function object to word the refusal: "f() argument
// 'x' must be float, not str".
namespace args {

enum class Takes : std::uint8_t { real, integer, text };

// Notes that the argument at `index` (its position in the header), `value`,
// is of a type the parameter cannot take at all, and makes nanobind refuse
// the call.
[[noreturn]] void refuse(std::size_t index, Takes takes, nb::handle value);

// An argument's value for a parameter of each type, or its refusal.
double to_float_slow(nb::handle value, std::size_t index);
inline double to_float(nb::handle value, std::size_t index) {
    if (PyFloat_CheckExact(value.ptr())) [[likely]] return PyFloat_AS_DOUBLE(value.ptr());
    return to_float_slow(value, index);
}
std::int64_t to_int(nb::handle value, std::size_t index);
nb::str to_str(nb::handle value, std::size_t index);

// How a parameter of the C++ function reaches it: `Taken` is what nanobind
// passes, `Value` what the function is called with.
template <class T>
struct Param {
    // Only objects pass as nanobind gives them: any other type would be
    // nanobind's to refuse, in silence.
    static_assert(std::is_same_v<T, nb::handle> || std::is_same_v<T, nb::object>,
                  "a parameter of a bound function is an object, or a type converted here");
    using Taken = T;
    using Value = T;
    static T from(T value, std::size_t) { return value; }
};
template <>
struct Param<double> {
    using Taken = nb::handle;
    using Value = double;
    static double from(nb::handle value, std::size_t index) { return to_float(value, index); }
};
template <>
struct Param<std::int64_t> {
    using Taken = nb::handle;
    using Value = std::int64_t;
    static std::int64_t from(nb::handle value, std::size_t index) { return to_int(value, index); }
};
template <>
struct Param<nb::str> {
    using Taken = nb::handle;
    using Value = nb::str;
    static nb::str from(nb::handle value, std::size_t index) { return to_str(value, index); }
};

template <class T>
using ParamOf = Param<std::remove_cvref_t<T>>;

template <class T>
inline constexpr bool converted = !std::is_same_v<typename ParamOf<T>::Taken, std::remove_cvref_t<T>>;

// The parameter list of a lambda or a function.
template <class T>
struct Signature : Signature<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
    using Return = R;
    using Params = std::tuple<A...>;
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};
template <class R, class... A>
struct Signature<R(A...)> {
    using Return = R;
    using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...)> : Signature<R(A...)> {};

template <class F, class R, class... A, std::size_t... I>
auto converting(F&& f, std::tuple<A...>*, std::index_sequence<I...>) {
    return [f = std::forward<F>(f)](typename ParamOf<A>::Taken... in) -> R {
        // A braced list is evaluated from left to right: the arguments
        // convert in order, and the first that fails ends the call.
        std::tuple<typename ParamOf<A>::Value...> values{ParamOf<A>::from(in, I)...};
        return std::apply(f, std::move(values));
    };
}

// `f` as nanobind is to call it: itself where every parameter is an object,
// else a function of objects that converts them and calls it.
template <class F>
decltype(auto) converting(F&& f) {
    using S = Signature<std::remove_cvref_t<F>>;
    using Params = typename S::Params;
    constexpr bool any = []<class... A>(std::tuple<A...>*) {
        return (converted<A> || ...);
    }(static_cast<Params*>(nullptr));
    if constexpr (!any) {
        // Each parameter's type is checked all the same.
        []<class... A>(std::tuple<A...>*) {
            (static_cast<void>(sizeof(ParamOf<A>)), ...);
        }(static_cast<Params*>(nullptr));
        return std::forward<F>(f);
    } else {
        return converting<F, typename S::Return>(std::forward<F>(f), static_cast<Params*>(nullptr),
                                                 std::make_index_sequence<std::tuple_size_v<Params>>());
    }
}

}  // namespace args

// nanobind's argument descriptors as the library hands them on. Every
// parameter takes any object, None included (a converted one converts it
// itself), so that nanobind binds a call exactly as the header does, by
// position, name and default, and refuses only what the header refuses.
// A default is given by its text, taken once here, for nanobind's rendering
// of its signature (which otherwise takes each default's repr when asked).
class HeaderArgs {
public:
    template <class Extra>
    const Extra& operator()(const Extra& extra) {
        return extra;
    }
    template <std::uint32_t Flags, bool Locked>
    auto operator()(const nb::arg_t<Flags, Locked>& arg) {
        return arg.none();
    }
    template <std::uint32_t Flags, bool Locked>
    auto operator()(const nb::arg_v_t<Flags, Locked>& arg) {
        auto taking = static_cast<const nb::arg_t<Flags, Locked>&>(arg).none();
        taking.sig(text(arg.value));
        return taking = arg.value;
    }

private:
    // The repr of a default, kept alive until nanobind has copied it.
    const char* text(nb::handle value);
    std::vector<nb::object> texts_;
};

// A nanobind function of `f`, named `name`: nanobind binds the arguments
// (and answers NotImplemented, with no message made, where it cannot), the
// library converts them.
template <typename F, typename... Extra>
nb::object bound(const char* name, F&& f, const Extra&... extra) {
    HeaderArgs header;
    return nb::cpp_function(args::converting(std::forward<F>(f)), nb::name(name), nb::is_operator(),
                            header(extra)...);
}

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
    nb::object fn = wrap_function(bound(name, std::forward<F>(f), extra...), m, name, signature, doc);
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
        ns_[name] = function(name, Role::method, std::forward<F>(f), signature, doc, extra...);
        return *this;
    }
    template <typename F, typename... Extra>
    ClassBuilder& class_method(const char* name, F&& f, const char* signature,
                               const char* doc, const Extra&... extra) {
        ns_[name] = wrap_in("classmethod",
                            function(name, Role::plain, std::forward<F>(f), signature, doc, extra...));
        return *this;
    }
    template <typename F, typename... Extra>
    ClassBuilder& static_method(const char* name, F&& f, const char* signature,
                                const char* doc, const Extra&... extra) {
        ns_[name] = wrap_in("staticmethod",
                            function(name, Role::plain, std::forward<F>(f), signature, doc, extra...));
        return *this;
    }
    // A read-only property computed by `f(self)`, its getter a function with
    // the given signature and help text, which the property takes as its own.
    template <typename F>
    ClassBuilder& property(const char* name, F&& f, const char* signature, const char* doc) {
        ns_[name] = wrap_in("property", function(name, Role::plain, std::forward<F>(f), signature, doc,
                                                 nb::arg("self")));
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
    nb::object function(const char* name, Role role, F&& f, const char* signature, const char* doc,
                        const Extra&... extra) {
        std::string qualname = name_ + "." + name;
        return wrap_function(bound(name, std::forward<F>(f), extra...), m_, qualname.c_str(), signature,
                             doc, role);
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
