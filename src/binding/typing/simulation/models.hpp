// The keystroke models' methods as C++ functions over the caller's objects,
// shared by the methods bound in each model's module and by the engine.
//
// Each function does what its method does when called on `self`, with the
// same reads and calls in the same order: attributes through the instance
// (self.table, self.profile, self.layout...), module globals by name at call
// time, and methods through the instance (self._clip, self.adjacent_keys).
// `checked` says that the caller has made sure at the start of its call
// that self is exactly the library's own class with its own methods (see
// the own_* tests); then those methods are not looked up again.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/typing/simulation/number.hpp"
#include "core/draws.hpp"
#include "core/typing/simulation/errors/injector.hpp"

namespace velmora::binding::simulation {

// Whether `obj` is exactly of the library's class `cls` (no subclass) with
// each of `methods` (a name and the class's own function) neither replaced
// on the class nor shadowed on the instance, as far as can be told without
// running code of a caller's (an instance dict with a key of a caller's own
// type answers false).
bool is_exactly(nb::handle obj, nb::handle cls, std::initializer_list<std::pair<nb::handle, nb::handle>> methods);

// self._clip(draw(), *bounds), every model's way to bound a draw: the
// method is looked up before its argument is drawn, as the call evaluates
// them, and the core's `clip` answers while it is the library's own
// (`own`).
template <class Draw, class Clip, class... Bounds>
Number clipped(nb::handle self, nb::handle own, bool checked, Draw draw, Clip clip, Bounds... bounds) {
    const bool is_own = checked || is_own_method(self, name<"_clip">(), own);
    nb::object method = is_own ? nb::object() : host::get(self, name<"_clip">());
    const double drawn = draw();
    if (is_own) return clip(drawn, bounds...);
    return Number::of(method(drawn, bounds...));
}

// Whether the module globals a model's method calls are still the library's
// own (with the tables they read as the library made them, unchanged):
// then the core's code stands for them. Asked without running code of a
// caller's, as are the questions below.
bool own_hesitation_globals();
bool own_burst_pause_globals();

// Whether the model's table, and the module's QWERTY_GRID, are the tables
// the library made, unchanged since: then the core's copies stand for them.
bool default_digraph_table(nb::handle model);
bool default_grid();

// --- timing.digraph
bool own_digraph_model(nb::handle model);
struct Sample {
    Number dwell_ms, flight_ms;
};
Sample sample(nb::handle self, nb::handle key_a, nb::handle key_b, nb::handle hand_map, Draws& draws,
              bool checked);

// --- timing.intraword
bool own_curve(nb::handle curve);
// scale_factor for a word context of machine integers, with the host's
// arithmetic whenever `sharpness` is not a float.
Number scale_factor(std::int64_t char_index, std::int64_t word_length, nb::handle sharpness);

// --- timing.hesitation
bool own_hesitation_model(nb::handle model);
Number pause_before_word(nb::handle self, nb::handle word, nb::handle profile, Draws& draws, bool checked);

// --- timing.fatigue
// Also asks that the counter is an int one more step keeps a machine
// integer (the coefficient is the caller's to read).
bool own_fatigue_model(nb::handle model);
Number apply(nb::handle self, const Number& base_ms, bool checked);

// --- timing.burst_pause
bool own_burst_pause_model(nb::handle model);
Number pause_after(nb::handle self, nb::handle ch, nb::handle next_char, nb::handle profile, Draws& draws,
                   bool checked);

// --- errors.keyboard_layout
bool own_layout(nb::handle layout);
// The neighbour of `key` drawn, or None.
nb::object random_adjacent(nb::handle self, nb::handle key, Draws& draws, bool checked);

// --- errors.injector
// Also asks that the module's ErrorDecision is its own record class: a
// decision then need not be made as a record.
bool own_error_injector(nb::handle injector);
// An ErrorDecision's contents: the error type, the keys to press now and
// the intended key, all as decide made them.
struct Decision {
    typing::injector::ErrorType type;
    nb::object keys[2];
    std::size_t n_keys;
    nb::object intended;
};
Decision decide(nb::handle self, nb::handle intended_key, nb::handle next_key, Draws& draws);
// The decision as decide returns it: the module's ErrorDecision, built by
// keyword with a new list.
nb::object decision_record(const Decision& d);
// Whether that record would be the library's own, built and read without
// running code of a caller's: then a decision need not be made as a record
// to be read. Asked without running code.
bool plain_decisions();

// --- errors.correction
// Also asks that the module's KeystrokeEvent is the library's own record.
bool own_correction_model(nb::handle model);
// Where a correction's keystrokes go, each as it is made.
class KeystrokeSink {
public:
    virtual void add(nb::handle key, const Number& press_time_ms, const Number& release_time_ms) = 0;

protected:
    ~KeystrokeSink() = default;
};
// One keystroke of a correction, as build_correction makes it: the
// correction module's KeystrokeEvent, by keyword.
nb::object correction_keystroke(nb::handle key, const Number& press_time_ms, const Number& release_time_ms);
// build_correction for a decision that had `num_wrong` keys pressed (at
// least one): hands the correction's keystrokes to `out` and returns the
// time after it. The intended key is `intended` when given, else read from
// `decision` where the method reads it.
Number build_correction(nb::handle self, Py_ssize_t num_wrong, nb::handle decision, nb::handle intended,
                        const Number& current_time_ms, Draws& draws, KeystrokeSink& out, bool checked);

}  // namespace velmora::binding::simulation
