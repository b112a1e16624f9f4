/*
 * Lays out one correction on a running time t: a reaction pause drawn by style, then one backspace
 * event per wrong key, then the intended key. Each key advances t by its dwell plus flight.
 */
#include "correction.hpp"

namespace velmora::typing::correction {

namespace {

Timing key_timing(Draws& draws, const Shape& dwell_shape, const Shape& flight_shape) {
    // Dwell is drawn before flight, and this order fixes which random numbers each value receives.
    const double dwell = draw(draws, dwell_shape);
    const double flight = draw(draws, flight_shape);
    return {dwell, flight};
}

}  // namespace

double build_correction(Draws& draws, bool immediate, std::size_t n_wrong, char32_t intended,
                        double current_time_ms, std::vector<Keystroke>& out) {
    if (n_wrong == 0) return current_time_ms;
    double t = current_time_ms + draw(draws, immediate ? kImmediateReaction : kDelayedReaction);
    for (std::size_t i = 0; i < n_wrong; ++i) {
        const Timing key = key_timing(draws, kBackspaceDwell, kBackspaceFlight);
        out.push_back({kBackspace, t, t + key.dwell_ms});
        // For example, a 150 ms reaction with one backspace (60/80) and a retype (80/100) presses
        // the backspace at +150 and the retype at +290, and returns +470.
        t = after_key(t, key);
    }
    const Timing key = key_timing(draws, kRetypeDwell, kRetypeFlight);
    out.push_back({intended, t, t + key.dwell_ms});
    return after_key(t, key);
}

}  // namespace velmora::typing::correction
