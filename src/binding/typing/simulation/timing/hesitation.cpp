// velmora.typing.simulation.timing.hesitation: HesitationModel.
#include "core/typing/simulation/timing/hesitation.hpp"

#include <limits>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/simulation/models.hpp"
#include "binding/typing/utils/text_metrics.hpp"

namespace velmora::binding {

using namespace nb::literals;
using binding::Number;

namespace {

struct Hesitation : ModuleBase {
    nb::object cls, pause_before_word, clip, word_frequency_rank;
};
ModuleState<Hesitation> state("velmora.typing.simulation.timing.hesitation");

// self._clip(N(mean, sd), *bounds)
template <class... Bounds>
Number clipped_draw(nb::handle self, bool checked, const Number& mean, double sd, Draws& draws, Bounds... bounds) {
    // One normal draw with this mean and spread, then bounded by the same bounds the host `_clip`
    // would receive when that method is the library's own.
    return simulation::clipped(
        self, state->clip, checked, [&] { return draws.normal(mean.to_double(), sd); },
        [](double v, auto... b) { return typing::hesitation::clip(v, b...); }, bounds...);
}

// word_frequency_rank(word) through the module's name.
nb::object rank_of(nb::handle word) {
    const Hesitation& H = *state;
    // A caller who rebinds the module's word_frequency_rank gets their function called; otherwise
    // the C++ ranking runs.
    if (nb::object f = replaced_global(H.module, name<"word_frequency_rank">(), H.word_frequency_rank))
        return f(word);
    return word_frequency_rank(word);
}

// a >= b as the test gives it: a bool for machine numbers, else whatever the
// host's comparison returns.
nb::object at_least(nb::handle a, nb::handle b) {
    // Two machine integers compare in C++; anything else goes to the host's >=, whose result may
    // be any object, and the caller then takes its truth.
    std::optional<std::int64_t> x = host::small_int(a), y = host::small_int(b);
    if (x && y) return nb::bool_(*x >= *y);
    return host::compare(a, b, Py_GE);
}

}  // namespace

namespace simulation {

bool own_hesitation_model(nb::handle model) {
    const Hesitation& H = *state;
    return is_exactly(model, H.cls, {{name<"pause_before_word">(), H.pause_before_word}, {name<"_clip">(), H.clip}});
}

// True only while word_frequency_rank is still the imported function and default_word_ranks() also
// holds.
bool own_hesitation_globals() {
    return host::holds_global(state->module, name<"word_frequency_rank">(), state->word_frequency_rank) &&
           default_word_ranks();
}

Number pause_before_word(nb::handle self, nb::handle word, nb::handle profile, Draws& draws, bool checked) {
    namespace hesitation = typing::hesitation;
    const hesitation::BaseShape& b = hesitation::kBasePause;
    // The base pause is always drawn first, so the generator advances once even when no extra
    // pause follows; a seeded numpy generator therefore gives the same sequence whichever branch
    // is taken.
    Number base = clipped_draw(self, checked, b.mean, b.sd, draws, b.floor);
    // The rank is fetched before either comparison, even when the length alone decides, so a
    // caller's ranking function runs on every call.
    nb::object rank = rank_of(word);
    // (len >= length threshold) or (rank >= frequency threshold), the second
    // asked only when the first is false; `not` then tests the one that
    // decided.
    nb::object length_now = host::int_object(host::length(word));
    // Example: a 13-letter word against a length threshold of 8 gives True, and the rank is never
    // compared.
    nb::object hesitate = at_least(length_now, host::get(profile, name<"hesitation_word_length_threshold">()));
    if (!host::truth(hesitate))
        hesitate = at_least(rank, host::get(profile, name<"hesitation_frequency_threshold">()));
    // No hesitation: the result is the single base draw.
    if (!host::truth(hesitate)) return base;

    const Py_ssize_t length = host::length(word);
    const std::optional<std::int64_t> r = host::small_int(rank);
    const hesitation::ExtraShape& e = hesitation::kExtraPause;
    // A machine-integer rank uses the C++ mean; any other rank enters base + per_char * length +
    // per_rank * rank through Number arithmetic, keeping the rank's own operators.
    const Number mean = r ? Number(hesitation::extra_mean(length, *r))
                          : Number(e.base + e.per_char * static_cast<double>(length)) + Number(e.per_rank) * Number::of(rank);
    // The extra pause is bounded on both sides, which the docstring gives as 50.0 to 600.0.
    Number extra = clipped_draw(self, checked, mean, e.sd, draws, e.floor, e.ceiling);
    return base + extra;
}

}  // namespace simulation

void init::typing_simulation_timing_hesitation(nb::module_ m) {
    Hesitation& H = state.start(m);
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    H.word_frequency_rank = import_from("velmora.typing.utils.text_metrics", "word_frequency_rank");
    m.attr("word_frequency_rank") = H.word_frequency_rank;
    // Infinity as the default upper bound means only the floor binds unless a caller passes
    // max_val.
    const double inf = std::numeric_limits<double>::infinity();

    H.cls = ClassBuilder(m, "HesitationModel", "Pause before the first key of a word, longer for long or rare words.")
                .method("_clip",
                        [](nb::handle, nb::handle value, nb::handle min_val, nb::handle max_val) {
                            // The lower bound is applied last, so it wins when the bounds cross.
                            // Example: value 45, min 50, max 40 gives min(45, 40) = 40, then
                            // max(50, 40) = 50.
                            return max_of(min_val, min_of(value, max_val));
                        },
                        "def _clip(self, value: float, min_val: float = 20.0, max_val: float = float('inf'))"
                        " -> float",
                        nullptr, "self"_a.none(), "value"_a.none(), "min_val"_a.none() = 20.0,
                        "max_val"_a.none() = inf)
                .method("pause_before_word",
                        [](nb::handle self, nb::handle word, nb::handle profile) {
                            // Draws come from numpy's process-wide generator, unchecked, so each
                            // attribute and method is read as the host would read it.
                            GeneratorDraws draws = module_draws();
                            return simulation::pause_before_word(self, word, profile, draws, false).object();
                        },
                        "def pause_before_word(self, word: str, profile: TypistProfile) -> float",
                        "Draw the pause in milliseconds before the first key of word.\n"
                        "A base pause of at least 20.0, plus 50.0 to 600.0 more when the word is as long or as rare\n"
                        "as the profile's thresholds; one or two draws of numpy's process-wide generator.",
                        "self"_a.none(), "word"_a.none(), "profile"_a.none())
                .build();
    // Both functions are kept for the identity test in own_hesitation_model.
    nb::object ns = H.cls.attr("__dict__");
    H.pause_before_word = ns["pause_before_word"];
    H.clip = ns["_clip"];
}

}  // namespace velmora::binding
