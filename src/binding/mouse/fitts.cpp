// velmora.mouse._internal.fitts: index_of_difficulty, movement_duration,
// fitts_compliance_ratio.
#include "core/mouse/fitts.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/shared/types.hpp"

namespace velmora::binding {

using namespace nb::literals;

void init::mouse_fitts(nb::module_ m) {
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("UserProfile") = import_from("velmora._shared.types", "UserProfile");

    def(m, "index_of_difficulty",
        [](double distance, double target_width) {
            return mouse::index_of_difficulty(distance, target_width);
        },
        "def index_of_difficulty(distance: float, target_width: float) -> float",
        "Fitts index of difficulty in bits: log2(2 * distance / width), the width\n"
        "taken as at least 0.5 px.",
        "distance"_a, "target_width"_a);

    // The width and the profile are read only when the distance needs them.
    def(m, "movement_duration",
        [](double distance, nb::handle target_width, nb::handle profile) {
            return mouse::movement_duration(
                distance, [&] { return host::to_double(target_width); }, PyProfile(profile));
        },
        "def movement_duration(distance: float, target_width: float, profile: UserProfile) -> float",
        "Predicted movement time in seconds (Fitts's law, divided by the speed\n"
        "factor, at least 0.06 s; 0.05 s below 1 px).",
        "distance"_a, "target_width"_a.none(), "profile"_a.none());

    def(m, "fitts_compliance_ratio",
        [](double observed_duration, double distance, nb::handle target_width, nb::handle profile) {
            return mouse::fitts_compliance_ratio(
                observed_duration, distance, [&] { return host::to_double(target_width); },
                PyProfile(profile));
        },
        "def fitts_compliance_ratio(observed_duration: float, distance: float, "
        "target_width: float, profile: UserProfile) -> float",
        "Observed movement time over the predicted one.",
        "observed_duration"_a, "distance"_a, "target_width"_a.none(), "profile"_a.none());
}

}  // namespace velmora::binding
