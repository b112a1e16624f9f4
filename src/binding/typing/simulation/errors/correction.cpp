// velmora.typing.simulation.errors.correction: CorrectionModel.
#include "core/typing/simulation/errors/correction.hpp"

#include <string_view>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/models/events.hpp"
#include "binding/typing/simulation/models.hpp"

namespace velmora::binding {

using namespace nb::literals;
using binding::Number;

namespace {

struct Correction : ModuleBase {
    // The class and its two methods are captured from the class dict at init so
    // own_correction_model can later tell whether they were replaced.
    nb::object cls, build_correction, clip, keystroke_event;
    nb::object backspace;
};
// One state per interpreter module, keyed by the module's dotted name; the cached Python objects
// it holds are filled in by the init function below.
ModuleState<Correction> state("velmora.typing.simulation.errors.correction");

// self.profile.correction_style == "immediate"
bool immediate(nb::handle self) {
    nb::object style = host::get(host::get(self, name<"profile">()), name<"correction_style">());
    // Exact str objects are read straight from their buffer; a non-ASCII string cannot equal the
    // ASCII word "immediate", so it is rejected without decoding.
    if (PyUnicode_CheckExact(style.ptr())) {
        if (!PyUnicode_IS_ASCII(style.ptr())) return false;
        return typing::correction::is_immediate(
            std::string_view(static_cast<const char*>(PyUnicode_DATA(style.ptr())),
                             static_cast<std::size_t>(PyUnicode_GET_LENGTH(style.ptr()))));
    }
    // Str subclasses and non-strings fall back to Python equality, so a custom __eq__ still
    // decides.
    return host::equals(style, name<"immediate">());
}

// self._clip(N(mean, sd)[, min_val])
Number clipped_draw(nb::handle self, bool checked, const typing::correction::Shape& s, Draws& draws) {
    auto draw = [&] { return draws.normal(s.mean, s.sd); };
    // With a floor, the shape's minimum is passed as min_val; without one, neither the native clip
    // nor _clip gets a minimum argument, so _clip's default of 20.0 applies.
    if (s.floor)
        return simulation::clipped(self, state->clip, checked, draw,
                                   [](double v, double f) { return typing::correction::clip(v, f); }, *s.floor);
    return simulation::clipped(self, state->clip, checked, draw, [](double v) { return typing::correction::clip(v); });
}

// The events of a call from Python: each a KeystrokeEvent of the module's
// name, made as it comes, in a new list.
class EventList final : public simulation::KeystrokeSink {
public:
    void add(nb::handle key, const Number& press, const Number& release) override {
        events.append(simulation::correction_keystroke(key, press, release));
    }
    // Each EventList starts with its own new list, so separate calls never share event lists.
    nb::list events = host::new_list();
};

}  // namespace

namespace simulation {

nb::object correction_keystroke(nb::handle key, const Number& press, const Number& release) {
    // The keystroke is built against this module, so the KeystrokeEvent it holds as a global is
    // the type used.
    return keystroke_through(state->module, key, press.object(), release.object());
}

bool own_correction_model(nb::handle model) {
    const Correction& C = *state;
    // True only if the model's class is exactly CorrectionModel, its build_correction and _clip
    // are the objects captured at init, and the module's KeystrokeEvent global is still the
    // imported one.
    return is_exactly(model, C.cls, {{name<"build_correction">(), C.build_correction}, {name<"_clip">(), C.clip}}) &&
           host::holds_global(C.module, name<"KeystrokeEvent">(), C.keystroke_event);
}

Number build_correction(nb::handle self, Py_ssize_t num_wrong, nb::handle decision, nb::handle intended,
                        const Number& current_time_ms, Draws& draws, KeystrokeSink& out, bool checked) {
    const Correction& C = *state;
    namespace correction = typing::correction;
    // Draw order is fixed: reaction latency, then dwell and flight for each backspace, then retype
    // dwell and flight. Reordering changes which generator value feeds which time.
    const Number latency =
        clipped_draw(self, checked, immediate(self) ? correction::kImmediateReaction : correction::kDelayedReaction,
                     draws);
    // Example: start 1000, latency 300, so t is 1300. One backspace with dwell 80 and flight 120
    // gives (1300, 1380), and t becomes 1500. A retype with dwell 90 and flight 150 gives (1500,
    // 1590), and the call returns 1740.
    Number t = current_time_ms + latency;
    for (Py_ssize_t k = 0; k < num_wrong; ++k) {
        host::poll();  // the count is len() of a caller's keys
        const Number dwell = clipped_draw(self, checked, correction::kBackspaceDwell, draws);
        const Number flight = clipped_draw(self, checked, correction::kBackspaceFlight, draws);
        out.add(C.backspace, t, t + dwell);
        // The next key is pressed only after this key's release plus the flight gap.
        t = t + dwell + flight;
    }
    const Number dwell = clipped_draw(self, checked, correction::kRetypeDwell, draws);
    const Number flight = clipped_draw(self, checked, correction::kRetypeFlight, draws);
    // A null intended handle means the key is read from decision.intended_key; the Python-facing
    // method always passes null.
    nb::object key = intended ? nb::borrow(intended) : host::get(decision, name<"intended_key">());
    out.add(key, t, t + dwell);
    // The final flight is included, so the result is when the following key may go down, not the
    // retype's release.
    return t + dwell + flight;
}

}  // namespace simulation

void init::typing_simulation_errors_correction(nb::module_ m) {
    Correction& C = state.start(m);
    // numpy and the model types are set as module attributes so the module exposes the same names
    // as a Python module importing them.
    m.attr("np") = nb::module_::import_("numpy");
    C.keystroke_event = import_from("velmora.typing.models.events", "KeystrokeEvent");
    m.attr("KeystrokeEvent") = C.keystroke_event;
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    m.attr("ErrorDecision") = import_from("velmora.typing.simulation.errors.injector", "ErrorDecision");
    C.backspace = nb::str("\x08");

    C.cls = ClassBuilder(m, "CorrectionModel",
                         "The keystrokes that repair a typing error: a reaction pause, one backspace for each key\n"
                         "pressed, then the intended key again.")
                .method("__init__", [](nb::handle self, nb::handle profile) { host::set(self, name<"profile">(), profile); },
                        "def __init__(self, profile: TypistProfile) -> None", nullptr, "self"_a.none(),
                        "profile"_a.none())
                .method("_clip",
                        [](nb::handle, nb::handle value, nb::handle min_val) {
                            // Returns the larger of value and min_val, so any draw below the floor
                            // is raised to it.
                            return max_of(value, min_val);
                        },
                        "def _clip(self, value: float, min_val: float = 20.0) -> float", nullptr, "self"_a.none(),
                        "value"_a.none(), "min_val"_a.none() = 20.0)
                .method("build_correction",
                        [](nb::handle self, nb::handle decision, nb::handle current_time_ms) {
                            EventList out;
                            // Only len() of keys_to_type is used; the contents of the keys are
                            // never read here.
                            const Py_ssize_t num_wrong = host::length(host::get(decision, name<"keys_to_type">()));
                            // An empty keys_to_type returns before any draw, leaving numpy's
                            // generator untouched and handing back the caller's own time object.
                            if (num_wrong == 0) return nb::make_tuple(out.events, current_time_ms);
                            GeneratorDraws draws = module_draws();
                            Number t = simulation::build_correction(self, num_wrong, decision, nb::handle(),
                                                                    Number::of(current_time_ms), draws, out, false);
                            return nb::make_tuple(out.events, t.object());
                        },
                        "def build_correction(self, error_decision: ErrorDecision, current_time_ms: float)",
                        "Build the correction of error_decision, starting at current_time_ms (milliseconds).\n"
                        "Returns (events, time): a new list of KeystrokeEvent, the backspaces (key U+0008) then the\n"
                        "intended key, and the time at which the next key can be pressed. The reaction pause is\n"
                        "short when profile.correction_style is \"immediate\" and long otherwise. An empty\n"
                        "keys_to_type gives ([], current_time_ms) with no draw; otherwise the times are drawn from\n"
                        "numpy's process-wide generator.",
                        "self"_a.none(), "error_decision"_a.none(), "current_time_ms"_a.none())
                .build();
    // Methods are read from __dict__ after build, giving the raw functions that
    // own_correction_model compares by identity.
    nb::object ns = C.cls.attr("__dict__");
    C.build_correction = ns["build_correction"];
    C.clip = ns["_clip"];
}

}  // namespace velmora::binding
