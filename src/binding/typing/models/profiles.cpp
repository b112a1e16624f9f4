// velmora.typing.models.profiles: TypistProfile and its presets.
#include "core/typing/models/profiles.hpp"

#include "binding/function.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

constexpr const char* kNames[] = {
    "base_wpm", "error_rate", "correction_style", "fatigue_coefficient",
    "hesitation_word_length_threshold", "hesitation_frequency_threshold",
    "burst_pause_scale", "hand_alternation_bonus_ms", "intraword_curve_sharpness",
};

// The nine values in field order, as the host's own floats, ints and str.
std::vector<nb::object> values(const typing::TypistPreset& p) {
    return {nb::float_(p.base_wpm), nb::float_(p.error_rate), nb::str(p.correction_style),
            nb::float_(p.fatigue_coefficient), nb::int_(p.hesitation_word_length_threshold),
            nb::int_(p.hesitation_frequency_threshold), nb::float_(p.burst_pause_scale),
            nb::float_(p.hand_alternation_bonus_ms), nb::float_(p.intraword_curve_sharpness)};
}

// cls(base_wpm=..., ...): every field by name.
nb::object build(nb::handle cls, const typing::TypistPreset& p) {
    nb::dict kwargs;
    std::vector<nb::object> v = values(p);
    for (std::size_t i = 0; i < v.size(); ++i) kwargs[kNames[i]] = v[i];
    return cls(**kwargs);
}

}  // namespace

void init::typing_models_profiles(nb::module_ m) {
    constexpr const char* kTypes[] = {
        "float", "float", "Literal['immediate', 'delayed']", "float", "int", "int",
        "float", "float", "float",
    };
    std::vector<nb::object> defaults = values(typing::kAverageTypist);
    std::vector<Field> fields;
    for (std::size_t i = 0; i < defaults.size(); ++i)
        fields.push_back(Field::with_default(kNames[i], kTypes[i], defaults[i]));

    ClassBuilder presets(m, "TypistProfile", nullptr);
    presets
        .class_method("expert", [](nb::handle cls) { return build(cls, typing::kExpertTypist); },
                      "def expert(cls) -> TypistProfile", nullptr, "cls"_a.none())
        // The average typist is the record's defaults: no argument is passed.
        .class_method("average", [](nb::handle cls) { return cls(); }, "def average(cls) -> TypistProfile",
                      nullptr, "cls"_a.none())
        .class_method("novice", [](nb::handle cls) { return build(cls, typing::kNoviceTypist); },
                      "def novice(cls) -> TypistProfile", nullptr, "cls"_a.none());

    make_record(m, "TypistProfile", nullptr, fields, {.namespace_ = presets.members()});
}

}  // namespace velmora::binding
