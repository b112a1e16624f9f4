// velmora.typing.simulation.timing.intraword: IntraWordCurve.
#include "core/typing/simulation/timing/intraword.hpp"

#include <numbers>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/simulation/models.hpp"

namespace velmora::binding {

using namespace nb::literals;
using binding::Number;

namespace {

struct Intraword : ModuleBase {
    nb::object cls, scale_factor;
};
ModuleState<Intraword> state("velmora.typing.simulation.timing.intraword");

// The curve written out with the host's operators, for arguments that are
// not a word context of integers and a float sharpness.
nb::object curve_of_objects(nb::handle char_index, nb::handle word_length, nb::handle sharpness) {
    // Words of 3 or fewer characters give 1.0 without reading the sharpness; this also keeps
    // word_length - 1 from being 0 for a one-letter word.
    if (host::truth(host::compare(word_length, nb::int_(3), Py_LE))) return nb::float_(1.0);
    // theta = 2π·i/(n−1). Example: n = 5, i = 2 gives theta = π, cos = −1, so the factor is 1 +
    // sharpness·2/2 = 1 + sharpness; i = 0 gives cos 1 and a factor of 1.0.
    nb::object theta = (nb::float_(2.0 * std::numbers::pi) * char_index) / (word_length - nb::int_(1));
    const double cos_theta = simulation::math_cos(theta);
    return nb::float_(1.0) + (sharpness * nb::float_(1.0 - cos_theta)) / nb::float_(2.0);
}

}  // namespace

namespace simulation {

bool own_curve(nb::handle curve) {
    const Intraword& I = *state;
    return is_exactly(curve, I.cls, {{name<"scale_factor">(), I.scale_factor}});
}

Number scale_factor(std::int64_t char_index, std::int64_t word_length, nb::handle sharpness) {
    // An exact-float sharpness with machine-integer positions runs entirely in C++.
    if (PyFloat_CheckExact(sharpness.ptr()))
        return typing::intraword::scale_factor(char_index, word_length, PyFloat_AS_DOUBLE(sharpness.ptr()));
    // Matches the short-word rule of curve_of_objects, skipping the host arithmetic.
    if (word_length <= 3) return 1.0;  // the sharpness is not looked at
    // The positions become host ints so that a sharpness of another type combines through its own
    // operators.
    return Number::of(curve_of_objects(host::int_object(char_index), host::int_object(word_length), sharpness));
}

}  // namespace simulation

void init::typing_simulation_timing_intraword(nb::module_ m) {
    Intraword& I = state.start(m);
    m.attr("math") = nb::module_::import_("math");
    I.cls = ClassBuilder(m, "IntraWordCurve",
                         "Slow-down inside a word: a timing multiplier from a character's place in its word.")
                .method("scale_factor",
                        [](nb::handle, nb::handle char_index, nb::handle word_length, nb::handle sharpness) {
                            std::optional<std::int64_t> i = host::small_int(char_index),
                                                        n = host::small_int(word_length);
                            // Integers beyond the int64 range, or non-integers, fall through to
                            // the host-operator curve.
                            if (i && n) return simulation::scale_factor(*i, *n, sharpness).object();
                            return curve_of_objects(char_index, word_length, sharpness);
                        },
                        "def scale_factor(self, char_index: int, word_length: int, sharpness: float) -> float",
                        "The timing multiplier of the character at char_index (from 0) in a word of word_length.\n"
                        "A raised-cosine bump, 1.0 at both ends and 1.0 + sharpness in the middle; 1.0 everywhere\n"
                        "in a word of 3 characters or fewer.",
                        "self"_a.none(), "char_index"_a.none(), "word_length"_a.none(),
                        "sharpness"_a.none())
                .build();
    // Kept so own_curve can check by identity that scale_factor is the library's own.
    I.scale_factor = I.cls.attr("__dict__")["scale_factor"];
}

}  // namespace velmora::binding
