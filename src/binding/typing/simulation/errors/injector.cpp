// velmora.typing.simulation.errors.injector: ErrorDecision and ErrorInjector.
#include "core/typing/simulation/errors/injector.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/simulation/models.hpp"

namespace velmora::binding {

using namespace nb::literals;
using typing::injector::ErrorType;

namespace {

// Module state filled once by the init function. cls and decide are the class and its own decide
// function, which own_error_injector compares against. record is the ErrorDecision class made at
// init, and decision is its maker; plain_decisions checks both before a decision may skip being
// made as a record.
struct Injector : ModuleBase {
    nb::object cls, decide, record;
    RecordMaker decision;
    // Slot 0 is set to None at init and the other four slots to the error-type texts, so
    // decision_record can index this array by the Decision's type.
    nb::object type_names[5];  // the error_type texts, by ErrorType (None for none)
};
ModuleState<Injector> state("velmora.typing.simulation.errors.injector");

// A correctly typed key: one key to press, the intended key itself, with the second key slot left
// empty.
simulation::Decision no_error(nb::handle intended) {
    return {ErrorType::none, {nb::borrow(intended), nb::object()}, 1, nb::borrow(intended)};
}

// U >= error_rate, the no-error test.
bool no_error_drawn(double u, nb::handle rate) {
    // An exact float goes to the core's makes_error. Any other rate object goes through the host's
    // >= comparison, so its own comparison rules apply. For example, u = 0.3 with rate 0.05 gives
    // u >= rate, so no error is made.
    if (PyFloat_CheckExact(rate.ptr())) return !typing::injector::makes_error(u, PyFloat_AS_DOUBLE(rate.ptr()));
    return host::truth(host::compare(nb::float_(u), rate, Py_GE));
}

// self.layout.random_adjacent(intended_key)
nb::object neighbour(nb::handle self, nb::handle intended, Draws& draws) {
    nb::object layout = host::get(self, name<"layout">());
    // For the library's own layout class the core draws directly, with checked false so
    // adjacent_keys is still looked up for overrides. Otherwise the instance's random_adjacent is
    // called, as the method would call it.
    if (simulation::own_layout(layout)) return simulation::random_adjacent(layout, intended, draws, false);
    return host::get(layout, name<"random_adjacent">())(intended);
}

}  // namespace

namespace simulation {

// Holds only while the module global ErrorDecision is still the record class made at init and its
// maker's stands() holds.
bool plain_decisions() {
    const Injector& I = *state;
    return host::holds_global(I.module, name<"ErrorDecision">(), I.record) && I.decision.stands();
}

// Needs the exact ErrorInjector type with its own decide, plus plain_decisions, before a caller
// may take decide's Decision without building a record.
bool own_error_injector(nb::handle injector) {
    const Injector& I = *state;
    return is_exactly(injector, I.cls, {{name<"decide">(), I.decide}}) && plain_decisions();
}

nb::object decision_record(const Decision& d) {
    const Injector& I = *state;
    nb::list keys = host::new_list();
    // Only the first n_keys keys are copied into a fresh list. An omission gives [], and a
    // transposition gives [next_key, intended].
    for (std::size_t k = 0; k < d.n_keys; ++k) keys.append(d.keys[k]);
    return build_through(I.module, name<"ErrorDecision">(), I.decision,
                         {I.type_names[static_cast<int>(d.type)], keys, d.intended});
}

// Draws happen in a fixed order: u for the error test, then a second draw for the type only when
// an error is drawn, then any draws the neighbour lookup makes. profile and its error_rate are
// read through the instance on every call.
Decision decide(nb::handle self, nb::handle intended, nb::handle next_key, Draws& draws) {
    const double u = draws.random();
    nb::object profile = host::get(self, name<"profile">());
    if (no_error_drawn(u, host::get(profile, name<"error_rate">()))) return no_error(intended);
    const ErrorType type = typing::injector::pick_error_type(draws.random());
    // A transposition presses the following character first, then the intended one. For example,
    // intended "t" with next "h" gives the keys ["h", "t"].
    if (type == ErrorType::transposition && !next_key.is_none())
        return {type, {nb::borrow(next_key), nb::borrow(intended)}, 2, nb::borrow(intended)};
    // An omission presses nothing and needs no neighbour, so it makes no further draw.
    if (type == ErrorType::omission) return {type, {}, 0, nb::borrow(intended)};
    // A transposition with nothing after it takes the substitution's path.
    nb::object adj = neighbour(self, intended, draws);
    // When the key has no grid neighbour it is typed correctly, even though an error was drawn.
    if (adj.is_none()) return no_error(intended);
    // An insertion presses the neighbour first, then the intended key.
    if (type == ErrorType::insertion) return {type, {adj, nb::borrow(intended)}, 2, nb::borrow(intended)};
    // Both a substitution and a transposition with no next key reach this line, and both are
    // reported as a substitution.
    return {ErrorType::substitution, {adj, nb::object()}, 1, nb::borrow(intended)};
}

}  // namespace simulation

void init::typing_simulation_errors_injector(nb::module_ m) {
    Injector& I = state.start(m);
    import_names(m, "typing", {"Optional"});
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    m.attr("KeyboardLayout") = import_from("velmora.typing.simulation.errors.keyboard_layout", "KeyboardLayout");

    // The field order matches decision_record's positional values: the error_type text, the keys
    // list, then the intended key.
    I.record = make_record(m, "ErrorDecision",
                           "How one character is typed: error_type (None, \"substitution\", \"transposition\",\n"
                           "\"insertion\" or \"omission\"), the keys pressed for it in order, and the intended key.",
                           {Field::of("error_type", "Optional[str]"), Field::of("keys_to_type", "list"),
                            Field::of("intended_key", "str")});
    I.decision = RecordMaker(I.record);
    // error_type is None for a correctly typed key.
    I.type_names[0] = nb::none();
    for (ErrorType t : {ErrorType::substitution, ErrorType::transposition, ErrorType::insertion, ErrorType::omission})
        I.type_names[static_cast<int>(t)] = nb::str(typing::injector::error_type_name(t));

    I.cls = ClassBuilder(m, "ErrorInjector",
                         "Decides for each character whether the typist mistypes it, how, and which keys are\n"
                         "pressed instead.")
                .method("__init__",
                        [](nb::handle self, nb::handle profile, nb::handle layout) {
                            host::set(self, name<"profile">(), profile);
                            host::set(self, name<"layout">(), layout);
                        },
                        "def __init__(self, profile: TypistProfile, layout: KeyboardLayout) -> None", nullptr,
                        "self"_a.none(), "profile"_a.none(), "layout"_a.none())
                .method("decide",
                        [](nb::handle self, nb::handle intended_key, nb::handle next_key) {
                            // Draws come from module_draws() on each call, and every call returns
                            // a newly built ErrorDecision.
                            GeneratorDraws draws = module_draws();
                            return simulation::decision_record(simulation::decide(self, intended_key, next_key, draws));
                        },
                        "def decide(self, intended_key: str, next_key: Optional[str] = None) -> ErrorDecision",
                        "Decide how intended_key is typed; next_key is the character after it, or None.\n"
                        "Returns a new ErrorDecision. With probability profile.error_rate an error is drawn:\n"
                        "substitution, transposition, insertion or omission (40, 30, 20 and 10 %). A key with no grid\n"
                        "neighbour is typed correctly instead of substituted or given an inserted key, and a\n"
                        "transposition without next_key is a substitution. Draws from numpy's process-wide generator.",
                        "self"_a.none(), "intended_key"_a.none(), "next_key"_a.none() = nb::none())
                .build();
    // The raw function is taken from the class dict so that own_error_injector can compare
    // identity against it.
    I.decide = I.cls.attr("__dict__")["decide"];
}

}  // namespace velmora::binding
