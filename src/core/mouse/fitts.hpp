// velmora.mouse._internal.fitts: Fitts timing.
#pragma once

#include "../numeric.hpp"
#include "shared_types.hpp"

namespace velmora::mouse {

// log2(2 * distance / max(target_width, 0.5)), Fitts's own form, unclamped.
double index_of_difficulty(double distance, double target_width);

// Predicted movement time in seconds: 0.05 below 1 px, where neither the
// width nor the profile is looked at; otherwise the Fitts time divided by
// the speed factor, never below 0.06. `target_width()` gives the width.
template <class Width>
double movement_duration(double distance, Width&& target_width, const Profile& profile) {
    if (distance < 1.0) return 0.05;
    const double id = index_of_difficulty(distance, target_width());
    const double a = profile.fitts_a();
    const double b = profile.fitts_b();
    const double mt = a + b * id;
    return num::py_max(0.06, num::py_div(mt, profile.speed_factor()));
}

inline double movement_duration(double distance, double target_width, const Profile& profile) {
    return movement_duration(distance, [=] { return target_width; }, profile);
}

// Observed time over the predicted one; the prediction is never below 0.05.
template <class Width>
double fitts_compliance_ratio(double observed_duration, double distance, Width&& target_width,
                              const Profile& profile) {
    const double predicted = movement_duration(distance, target_width, profile);
    return observed_duration / predicted;
}

}  // namespace velmora::mouse
