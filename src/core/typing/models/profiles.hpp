// velmora.typing.models.profiles: TypistProfile's fields and the values of
// the three typist presets.
#pragma once

namespace velmora::typing {

// TypistProfile's fields, in order: the name, the C++ type of a preset's
// value, and the annotation the record gives it. The record, its presets and
// their conversions are all made from this list.
#define VELMORA_TYPIST_FIELDS(X)                                        \
    X(base_wpm, double, "float")                                        \
    X(error_rate, double, "float")                                      \
    X(correction_style, const char*, "Literal['immediate', 'delayed']") \
    X(fatigue_coefficient, double, "float")                             \
    X(hesitation_word_length_threshold, long, "int")                    \
    X(hesitation_frequency_threshold, long, "int")                      \
    X(burst_pause_scale, double, "float")                               \
    X(hand_alternation_bonus_ms, double, "float")                       \
    X(intraword_curve_sharpness, double, "float")

struct TypistPreset {
#define VELMORA_FIELD(name, type, annotation) type name;
    VELMORA_TYPIST_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
};

// The record's defaults are the average typist.
inline constexpr TypistPreset kAverageTypist{60.0, 0.03, "immediate", 0.0002, 7, 5000, 1.0, 45.0, 0.3};
inline constexpr TypistPreset kExpertTypist{80.0, 0.01, "immediate", 0.0001, 10, 8000, 0.7, 30.0, 0.15};
inline constexpr TypistPreset kNoviceTypist{25.0, 0.06, "delayed", 0.0005, 5, 3000, 1.8, 60.0, 0.5};

}  // namespace velmora::typing
