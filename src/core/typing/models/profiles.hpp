// velmora.typing.models.profiles: the values of the three typist presets.
#pragma once

namespace velmora::typing {

struct TypistPreset {
    double base_wpm;
    double error_rate;
    const char* correction_style;
    double fatigue_coefficient;
    long hesitation_word_length_threshold;
    long hesitation_frequency_threshold;
    double burst_pause_scale;
    double hand_alternation_bonus_ms;
    double intraword_curve_sharpness;
};

// The record's defaults are the average typist.
inline constexpr TypistPreset kAverageTypist{60.0, 0.03, "immediate", 0.0002, 7, 5000, 1.0, 45.0, 0.3};
inline constexpr TypistPreset kExpertTypist{80.0, 0.01, "immediate", 0.0001, 10, 8000, 0.7, 30.0, 0.15};
inline constexpr TypistPreset kNoviceTypist{25.0, 0.06, "delayed", 0.0005, 5, 3000, 1.8, 60.0, 0.5};

}  // namespace velmora::typing
