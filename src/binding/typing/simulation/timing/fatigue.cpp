// velmora.typing.simulation.timing.fatigue: FatigueModel.
//
// The counter is the instance's `keystroke_count`, read and written back at
// every apply, so a caller sees it move and may set it.
#include "core/typing/simulation/timing/fatigue.hpp"

#include <limits>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/simulation/models.hpp"

namespace velmora::binding {

using namespace nb::literals;
using binding::Number;

namespace {

// Holds the class as built and its own `apply` function, so own_fatigue_model can tell an instance
// that still runs the library's arithmetic from a subclass or a replaced method.
struct Fatigue : ModuleBase {
    nb::object cls, apply;
};
ModuleState<Fatigue> state("velmora.typing.simulation.timing.fatigue");

// A counter value that one more step keeps a machine integer.
std::optional<std::int64_t> counter(nb::handle count) {
    std::optional<std::int64_t> n = host::small_int(count);
    // The largest int64 is refused so that `*k + 1` below can never overflow; such a counter, like
    // one past the int64 range or not an int at all, takes the host-object path instead.
    if (n && *n == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return n;
}

}  // namespace

namespace simulation {

bool own_fatigue_model(nb::handle model) {
    const Fatigue& F = *state;
    // An instance counts as the library's own only when its class and `apply` are exactly these
    // and `keystroke_count` exists and is a machine integer one step short of the maximum.
    if (!is_exactly(model, F.cls, {{name<"apply">(), F.apply}})) return false;
    nb::object count = host::quiet_attr(model, name<"keystroke_count">());
    return count && counter(count);
}

Number apply(nb::handle self, const Number& base_ms, bool checked) {
    nb::object coefficient = host::get(self, name<"coefficient">());
    nb::object count = host::get(self, name<"keystroke_count">());
    const std::optional<std::int64_t> n = counter(count);
    // The C++ stretch runs only for a float base, an exact-float coefficient and a machine-integer
    // counter; otherwise base_ms * (1.0 + coefficient * count) is built with the host's operators,
    // so other number types combine by their own rules. Example: base 100.0, coefficient 0.001,
    // count 50 gives 100.0 * 1.05 = 105.0.
    Number result = base_ms.is_float() && PyFloat_CheckExact(coefficient.ptr()) && n
        ? Number(typing::fatigue::stretch(PyFloat_AS_DOUBLE(coefficient.ptr()), *n, base_ms.value()))
        : Number::of(base_ms.object() * (nb::float_(1.0) + coefficient * count));
    // self.keystroke_count += 1: the statement reads the counter again (on
    // the library's own model nothing has run since the first read).
    nb::object now = checked ? count : host::get(self, name<"keystroke_count">());
    if (const std::optional<std::int64_t> k = counter(now)) {
        host::set(self, name<"keystroke_count">(), host::int_object(*k + 1));
    } else {
        // Host addition keeps the counter's own type: a float counter of 2.0 becomes 3.0, and
        // 2**63 - 1 becomes a big int 2**63.
        now += nb::int_(1);
        host::set(self, name<"keystroke_count">(), now);
    }
    // The result uses the count from before the increment, so the first apply after construction
    // or reset returns base_ms times 1.0.
    return result;
}

}  // namespace simulation

void init::typing_simulation_timing_fatigue(nb::module_ m) {
    Fatigue& F = state.start(m);
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    F.cls = ClassBuilder(m, "FatigueModel",
                         "Slow-down with typing: stretches each time by 1 + coefficient per keystroke counted since\n"
                         "it was made or last reset.")
                .method("__init__",
                        [](nb::handle self, nb::handle profile) {
                            // The profile's coefficient is read once here; rebinding
                            // fatigue_coefficient on the profile later does not reach this model.
                            host::set(self, name<"coefficient">(), host::get(profile, name<"fatigue_coefficient">()));
                            host::set(self, name<"keystroke_count">(), nb::int_(0));
                        },
                        "def __init__(self, profile: TypistProfile) -> None", nullptr, "self"_a.none(),
                        "profile"_a.none())
                .method("apply",
                        [](nb::handle self, nb::handle base_ms) {
                            // With checked false, the counter is read again before the increment,
                            // as the Python statement would.
                            return simulation::apply(self, Number::of(base_ms), false).object();
                        },
                        "def apply(self, base_ms: float) -> float",
                        "Return base_ms * (1.0 + coefficient * keystroke_count), then count one more keystroke.",
                        "self"_a.none(), "base_ms"_a.none())
                .method("reset", [](nb::handle self) { host::set(self, name<"keystroke_count">(), nb::int_(0)); },
                        "def reset(self) -> None", "Set the keystroke count back to 0.", "self"_a.none())
                .build();
    // Taken from the class dictionary so that own_fatigue_model can compare by identity.
    F.apply = F.cls.attr("__dict__")["apply"];
}

}  // namespace velmora::binding
