// velmora.typing.simulation.timing.digraph: LEFT_HAND, RIGHT_HAND,
// _DIGRAPH_PAIRS, _is_alternating_local, _make_digraph_entry,
// DEFAULT_DIGRAPH_TABLE and DigraphTimingModel.
//
// The tables are Python objects that a caller may change: the functions
// read them, and call one another, by their global names at call time, and
// a model reads its own `table` at every sample.
#include "core/typing/simulation/timing/digraph.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/simulation/models.hpp"
#include "binding/typing/utils/hand_map.hpp"

namespace velmora::binding {

using namespace nb::literals;
using binding::Number;

namespace {

struct Digraph : ModuleBase {
    nb::object cls, sample, clip, is_alternating_local;
    nb::object alternating_entry, same_hand_entry;  // the two entries every pair shares
    nb::object default_table;                       // DEFAULT_DIGRAPH_TABLE as made
    host::WatchedTable default_entries;
};
ModuleState<Digraph> state("velmora.typing.simulation.timing.digraph");

nb::object entry_tuple(const typing::digraph::Entry& e) {
    return nb::make_tuple(e.dwell_mean, e.dwell_sd, e.flight_mean, e.flight_sd);
}

// key.lower() in LEFT_HAND, with the set the module holds now.
bool in_left_hand(nb::handle key) {
    nb::object k = host::lower(key);
    nb::object left = host::global(state->module, name<"LEFT_HAND">());
    const int found = PySequence_Contains(left.ptr(), k.ptr());
    if (found < 0) throw nb::python_error();
    return found;
}

bool is_alternating_local(nb::handle a, nb::handle b) {
    const bool left_a = in_left_hand(a);
    return left_a != in_left_hand(b);
}

// _is_alternating_local(a, b) through the module's name.
nb::object local_rule(nb::handle a, nb::handle b) {
    const Digraph& D = *state;
    if (nb::object f = replaced_global(D.module, name<"_is_alternating_local">(), D.is_alternating_local))
        return f(a, b);
    return nb::bool_(is_alternating_local(a, b));
}

// The four numbers of a table entry, as the draws take them.
struct EntryValues {
    Number dwell_mean, dwell_sd, flight_mean, flight_sd;
};

EntryValues entry_values(nb::handle entry) {
    auto [dm, ds, fm, fs] = host::unpack<4>(entry);
    return {Number::of(dm), Number::of(ds), Number::of(fm), Number::of(fs)};
}

// The numbers of a pair outside the table, by its hand pattern.
EntryValues fallback_values(bool alternating) {
    const typing::digraph::Entry e = typing::digraph::fallback_entry(alternating);
    return {e.dwell_mean, e.dwell_sd, e.flight_mean, e.flight_sd};
}

// The hand pattern of a pair outside the table: the hand map's answer, or
// the module's own rule when asking it raises an ordinary error. Only the
// asking is guarded (running out of memory among the ordinary errors, as
// Python's `except Exception` takes it); the truth of the answer is taken
// outside.
bool alternates(nb::handle hand_map, nb::handle a, nb::handle b) {
    nb::object answer;
    try {
        answer = hand_map_answer(hand_map, a, b);
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception)) throw;
        answer = local_rule(a, b);
    }
    return host::truth(answer);
}

// self._clip(N(mean, sd))
Number clipped_draw(nb::handle self, bool checked, const Number& mean, const Number& sd, Draws& draws) {
    return simulation::clipped(
        self, state->clip, checked,
        [&] {
            // numpy takes the mean, then the spread (either may be a caller's number).
            const double m = mean.to_double();
            return draws.normal(m, sd.to_double());
        },
        [](double v) { return typing::digraph::clip(v); });
}

}  // namespace

namespace simulation {

bool own_digraph_model(nb::handle model) {
    const Digraph& D = *state;
    return is_exactly(model, D.cls, {{name<"sample">(), D.sample}, {name<"_clip">(), D.clip}});
}

bool default_digraph_table(nb::handle model) {
    Digraph& D = *state;
    return host::quiet_attr(model, name<"table">()).is(D.default_table) && D.default_entries.as_made();
}

Sample sample(nb::handle self, nb::handle key_a, nb::handle key_b, nb::handle hand_map, Draws& draws,
              bool checked) {
    nb::object a = host::lower(key_a);
    nb::object b = host::lower(key_b);
    nb::object table = host::get(self, name<"table">());
    nb::object key = nb::steal(PyTuple_Pack(2, a.ptr(), b.ptr()));
    if (!key) throw nb::python_error();
    nb::object entry = host::lookup(table, key);
    EntryValues e = entry ? entry_values(entry) : fallback_values(alternates(hand_map, a, b));
    Number dwell = clipped_draw(self, checked, e.dwell_mean, e.dwell_sd, draws);
    Number flight = clipped_draw(self, checked, e.flight_mean, e.flight_sd, draws);
    return {dwell, flight};
}

}  // namespace simulation

void init::typing_simulation_timing_digraph(nb::module_ m) {
    Digraph& D = state.start(m);
    namespace digraph = typing::digraph;
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("HandMap") = import_from("velmora.typing.utils.hand_map", "HandMap");

    nb::object left = nb::steal(PySet_New(nullptr)), right = nb::steal(PySet_New(nullptr));
    if (!left || !right) throw nb::python_error();
    for (char c : digraph::kLeftHand)
        if (PySet_Add(left.ptr(), nb::str(&c, 1).ptr()) < 0) throw nb::python_error();
    for (char c : digraph::kRightHand)
        if (PySet_Add(right.ptr(), nb::str(&c, 1).ptr()) < 0) throw nb::python_error();
    m.attr("LEFT_HAND") = left;
    m.attr("RIGHT_HAND") = right;
    nb::list pairs = host::new_list();
    for (std::string_view p : digraph::kDigraphPairs) pairs.append(nb::str(p.data(), p.size()));
    m.attr("_DIGRAPH_PAIRS") = pairs;

    D.alternating_entry = entry_tuple(digraph::kAlternatingEntry);
    D.same_hand_entry = entry_tuple(digraph::kSameHandEntry);
    D.is_alternating_local = def(
        m, "_is_alternating_local", [](nb::handle a, nb::handle b) { return is_alternating_local(a, b); },
        "def _is_alternating_local(a: str, b: str) -> bool", nullptr, "a"_a.none(), "b"_a.none());
    def(m, "_make_digraph_entry",
        [](nb::handle a, nb::handle b) {
            const Digraph& D = *state;
            return host::truth(local_rule(a, b)) ? D.alternating_entry : D.same_hand_entry;
        },
        "def _make_digraph_entry(a: str, b: str)", nullptr, "a"_a.none(), "b"_a.none());

    // Built once, from the pair list in order: nothing can have changed the
    // hand rule yet, so each entry is the one the core's table holds.
    nb::dict table = host::new_dict();
    for (const digraph::TableRow& row : digraph::kDefaultDigraphTable) {
        const bool alternating = row.entry.flight_mean == digraph::kAlternatingEntry.flight_mean;
        table[nb::make_tuple(nb::str(&row.first, 1), nb::str(&row.second, 1))] =
            alternating ? D.alternating_entry : D.same_hand_entry;
    }
    m.attr("DEFAULT_DIGRAPH_TABLE") = table;
    D.default_table = table;
    D.default_entries.watch(table);

    nb::object cls =
        ClassBuilder(m, "DigraphTimingModel",
                     "Base timing of a key pair in milliseconds: a table of common letter pairs, and for any\n"
                     "other pair a faster flight when alternating hands type it than when one hand does.")
            .method("__init__",
                    [](nb::handle self) {
                        host::set(self, name<"table">(),
                                  host::global(state->module, name<"DEFAULT_DIGRAPH_TABLE">()));
                    },
                    "def __init__(self) -> None", nullptr, "self"_a.none())
            .method("_clip", [](nb::handle, nb::handle value, nb::handle min_val) { return max_of(value, min_val); },
                    "def _clip(self, value: float, min_val: float = 20.0) -> float", nullptr, "self"_a.none(),
                    "value"_a.none(), "min_val"_a.none() = 20.0)
            .method("sample",
                    [](nb::handle self, nb::handle key_a, nb::handle key_b, nb::handle hand_map) {
                        GeneratorDraws draws = module_draws();
                        simulation::Sample s = simulation::sample(self, key_a, key_b, hand_map, draws, false);
                        return nb::make_tuple(s.dwell_ms.object(), s.flight_ms.object());
                    },
                    "def sample(self, key_a: str, key_b: str, hand_map: HandMap)",
                    "Draw the timing of key_b typed after key_a: its dwell and the flight after its release.\n"
                    "Returns (dwell_ms, flight_ms), each at least 20.0, from two draws of numpy's process-wide\n"
                    "generator. hand_map gives the hand pattern of a pair outside the table.",
                    "self"_a.none(),
                    "key_a"_a.none(), "key_b"_a.none(), "hand_map"_a.none())
            .build();
    D.cls = cls;
    nb::object ns = cls.attr("__dict__");
    D.sample = ns["sample"];
    D.clip = ns["_clip"];
}

}  // namespace velmora::binding
