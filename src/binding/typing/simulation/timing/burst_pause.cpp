// velmora.typing.simulation.timing.burst_pause: BurstPauseModel.
#include "core/typing/simulation/timing/burst_pause.hpp"

#include <optional>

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
using typing::burst_pause::Pause;

namespace {

// cls, pause_after and clip serve own_burst_pause_model. The two tests are the text_metrics
// originals, against which the module globals are compared. empty and space are made once.
struct BurstPause : ModuleBase {
    nb::object cls, pause_after, clip, is_sentence_boundary, is_punctuation_pause;
    nb::object empty, space;
};
ModuleState<BurstPause> state("velmora.typing.simulation.timing.burst_pause");

// A one-character string's code point.
std::optional<char32_t> one_char(nb::handle s) {
    // Only an exact str of length one counts. Anything else gives nullopt and sends pause_kind
    // down the host path.
    if (PyUnicode_CheckExact(s.ptr()) && PyUnicode_GET_LENGTH(s.ptr()) == 1) return PyUnicode_READ_CHAR(s.ptr(), 0);
    return std::nullopt;
}

// The host's isupper() of a one-character string.
bool is_upper(char32_t c) { return Py_UNICODE_ISUPPER(c); }

// The character tests through the module's names, the first that holds
// deciding.
Pause pause_kind(nb::handle ch, nb::handle next_char) {
    const BurstPause& B = *state;
    // The result is non-null only when the module's is_sentence_boundary differs from the
    // original; the replacement is then called in place of the C++ test.
    nb::object boundary_test = replaced_global(B.module, name<"is_sentence_boundary">(), B.is_sentence_boundary);
    // Two characters of a text and the library's own tests: the core's tests
    // are the same questions.
    if (std::optional<char32_t> c = one_char(ch); c && !boundary_test) {
        std::optional<char32_t> next = one_char(next_char);
        // The core path also needs next_char to be one character or None, with None meaning the
        // end of the text.
        if ((next || next_char.is_none()) &&
            !replaced_global(B.module, name<"is_punctuation_pause">(), B.is_punctuation_pause))
            return typing::burst_pause::pause_kind(*c, next, is_upper);
    }
    // Matches next_char or "": a falsy next_char becomes the empty string for the boundary test.
    nb::handle following = host::truth(next_char) ? next_char : nb::handle(B.empty);  // next_char or ""
    nb::object boundary = boundary_test ? boundary_test(ch, following) : is_sentence_boundary(ch, following);
    // The tests run in order, so a sentence end wins over punctuation, which wins over a space.
    if (host::truth(boundary)) return Pause::sentence;
    if (nb::object f = replaced_global(B.module, name<"is_punctuation_pause">(), B.is_punctuation_pause)) {
        if (host::truth(f(ch))) return Pause::punctuation;
    } else if (is_punctuation_pause(ch)) {
        return Pause::punctuation;
    }
    // The host's == is used, so any object equal to " " counts as a space.
    if (host::equals(ch, B.space)) return Pause::space;
    return Pause::none;
}

}  // namespace

namespace simulation {

bool own_burst_pause_model(nb::handle model) {
    const BurstPause& B = *state;
    // Both pause_after and _clip must be the class's own, because pause_after's C++ form uses the
    // core clip in place of _clip.
    return is_exactly(model, B.cls, {{name<"pause_after">(), B.pause_after}, {name<"_clip">(), B.clip}});
}

bool own_burst_pause_globals() {
    const BurstPause& B = *state;
    // Both test globals must be the originals before the core's pause_kind may stand for them.
    return host::holds_global(B.module, name<"is_sentence_boundary">(), B.is_sentence_boundary) &&
           host::holds_global(B.module, name<"is_punctuation_pause">(), B.is_punctuation_pause);
}

Number pause_after(nb::handle self, nb::handle ch, nb::handle next_char, nb::handle profile, Draws& draws,
                   bool checked) {
    // The scale is read before the character is classified, so it is read even when no pause
    // follows.
    nb::object scale = host::get(profile, name<"burst_pause_scale">());
    const Pause kind = pause_kind(ch, next_char);
    // No pause returns 0.0 without consuming a draw.
    if (kind == Pause::none) return 0.0;
    // self._clip(N(mean * scale, sd), floor): the method looked up first,
    // then the mean formed, then the draw.
    const typing::burst_pause::Shape s = typing::burst_pause::shape(kind);
    // The draw's mean is the kind's mean times the profile's scale, so a scale of 1.5 moves the
    // mean to 1.5 times the base. The result is then held at or above the kind's floor.
    return simulation::clipped(
        self, state->clip, checked,
        [&] { return draws.normal((Number(s.mean) * Number::of(scale)).to_double(), s.sd); },
        typing::burst_pause::clip, s.floor);
}

}  // namespace simulation

void init::typing_simulation_timing_burst_pause(nb::module_ m) {
    BurstPause& B = state.start(m);
    import_names(m, "typing", {"Optional"});
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    // The originals are kept in the module state and also installed as module globals; pause_kind
    // compares the globals against these to spot a replacement.
    B.is_sentence_boundary = import_from("velmora.typing.utils.text_metrics", "is_sentence_boundary");
    B.is_punctuation_pause = import_from("velmora.typing.utils.text_metrics", "is_punctuation_pause");
    m.attr("is_sentence_boundary") = B.is_sentence_boundary;
    m.attr("is_punctuation_pause") = B.is_punctuation_pause;
    B.empty = nb::str("");
    B.space = nb::str(" ");

    B.cls = ClassBuilder(m, "BurstPauseModel",
                         "Pause after a typed character: long after a sentence end, medium after pause\n"
                         "punctuation, short after a space.")
                .method("_clip",
                        [](nb::handle, nb::handle value, nb::handle min_val) {
                            // Returns the larger of value and min_val, so min_val acts as the
                            // floor.
                            return max_of(value, min_val);
                        },
                        "def _clip(self, value: float, min_val: float) -> float", nullptr, "self"_a.none(),
                        "value"_a.none(), "min_val"_a.none())
                .method("pause_after",
                        [](nb::handle self, nb::handle ch, nb::handle next_char, nb::handle profile) {
                            GeneratorDraws draws = module_draws();
                            // Draws come from module_draws() on each call, and object() hands the
                            // Number back as a host value.
                            return simulation::pause_after(self, ch, next_char, profile, draws, false).object();
                        },
                        "def pause_after(self, char: str, next_char: Optional[str], profile: TypistProfile)"
                        " -> float",
                        "Draw the pause in milliseconds after char; next_char is None at the end of the text.\n"
                        "A sentence end, pause punctuation (, ; : or an em dash) and a space each get one draw of\n"
                        "numpy's process-wide generator, its mean scaled by profile.burst_pause_scale, with a\n"
                        "floor of 50.0, 20.0 and 10.0 in turn; any other character gets 0.0.",
                        "self"_a.none(), "char"_a.none(), "next_char"_a.none(), "profile"_a.none())
                .build();
    // The raw functions are taken from the class dict for own_burst_pause_model's identity checks.
    nb::object ns = B.cls.attr("__dict__");
    B.pause_after = ns["pause_after"];
    B.clip = ns["_clip"];
}

}  // namespace velmora::binding
