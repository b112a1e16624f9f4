#include "correction.hpp"

namespace velmora::typing::correction {

double reaction_pause(Draws& draws, bool immediate) {
    if (immediate) return clip(draws.normal(150.0, 40.0), 20.0);
    return clip(draws.normal(800.0, 200.0), 50.0);
}

Timing backspace_timing(Draws& draws) {
    const double dwell = clip(draws.normal(60.0, 15.0));
    const double flight = clip(draws.normal(80.0, 20.0));
    return {dwell, flight};
}

Timing retype_timing(Draws& draws) {
    const double dwell = clip(draws.normal(80.0, 20.0));
    const double flight = clip(draws.normal(100.0, 25.0));
    return {dwell, flight};
}

double build_correction(Draws& draws, bool immediate, std::size_t n_wrong, char32_t intended,
                        double current_time_ms, std::vector<Keystroke>& out) {
    if (n_wrong == 0) return current_time_ms;
    double t = current_time_ms + reaction_pause(draws, immediate);
    for (std::size_t i = 0; i < n_wrong; ++i) {
        const Timing key = backspace_timing(draws);
        out.push_back({kBackspace, t, t + key.dwell_ms});
        t = after_key(t, key);
    }
    const Timing key = retype_timing(draws);
    out.push_back({intended, t, t + key.dwell_ms});
    return after_key(t, key);
}

}  // namespace velmora::typing::correction
