// velmora.typing.models.profiles: TypistProfile and its presets.
#include "core/typing/models/profiles.hpp"

#include "binding/function.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

// The overload is chosen by each preset field's C++ type, and that type decides whether Python
// sees a float, an int or a str.
nb::object value_of(double v) { return nb::float_(v); }
nb::object value_of(long v) { return nb::int_(v); }
nb::object value_of(const char* v) { return host::str(v); }

// The field names and annotations, in field order.
constexpr const char* kNames[] = {
#define VELMORA_FIELD(name, type, annotation) #name,
    VELMORA_TYPIST_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};
// kNames, kAnnotations and values() all expand the same VELMORA_TYPIST_FIELDS list. Index i in
// each of them therefore refers to the same field.
constexpr const char* kAnnotations[] = {
#define VELMORA_FIELD(name, type, annotation) annotation,
    VELMORA_TYPIST_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};

// A preset's values in field order, as the host's own floats, ints and str.
std::vector<nb::object> values(const typing::TypistPreset& p) {
    return {
#define VELMORA_FIELD(name, type, annotation) value_of(p.name),
        VELMORA_TYPIST_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
    };
}

// cls(base_wpm=..., ...): every field by name.
nb::object build(nb::handle cls, const typing::TypistPreset& p) {
    nb::dict kwargs = host::new_dict();
    std::vector<nb::object> v = values(p);
    // Every field is passed by keyword name, so build does not depend on the record's positional
    // order.
    for (std::size_t i = 0; i < v.size(); ++i) kwargs[kNames[i]] = v[i];
    // Calling cls builds the class the method was called on, a subclass included.
    return cls(**kwargs);
}

}  // namespace

void init::typing_models_profiles(nb::module_ m) {
    import_names(m, "typing", {"Literal"});
    // The defaults come from kAverageTypist, which is why average() can call cls() with no
    // arguments and get the same values.
    std::vector<nb::object> defaults = values(typing::kAverageTypist);
    std::vector<Field> fields;
    // Every field gets a default, so TypistProfile() with no arguments is valid.
    for (std::size_t i = 0; i < defaults.size(); ++i)
        fields.push_back(Field::with_default(kNames[i], kAnnotations[i], defaults[i]));

    // This builder only collects the three class methods. Its members become the record's
    // namespace when the record is made below.
    ClassBuilder presets(m, "TypistProfile", nullptr);
    presets
        .class_method("expert", [](nb::handle cls) { return build(cls, typing::kExpertTypist); },
                      "def expert(cls) -> TypistProfile",
                      "A new profile of an expert typist: few errors, immediate corrections, short pauses and\n"
                      "little hesitation, fatigue or slow-down inside words.",
                      "cls"_a.none())
        // The average typist is the record's defaults: no argument is passed.
        .class_method("average", [](nb::handle cls) { return cls(); }, "def average(cls) -> TypistProfile",
                      "A new profile of an average typist: the record's defaults.", "cls"_a.none())
        .class_method("novice", [](nb::handle cls) { return build(cls, typing::kNoviceTypist); },
                      "def novice(cls) -> TypistProfile",
                      "A new profile of a novice typist: more errors, delayed corrections, long pauses and more\n"
                      "hesitation, fatigue and slow-down inside words.",
                      "cls"_a.none());

    // The record is made last, once the preset methods exist to be placed in its namespace.
    make_record(m, "TypistProfile",
                "How a simulated typist types; the defaults are the average typist. error_rate is the\n"
                "probability in [0, 1] that a character is mistyped. base_wpm and hand_alternation_bonus_ms\n"
                "are carried but do not change the simulation.",
                fields, {.namespace_ = presets.members()});
}

}  // namespace velmora::binding
