// velmora.mouse._internal.noise: _smooth, add_neuromotor_noise,
// add_micro_jitter, add_physiological_tremor, count_direction_flips.
#include "core/mouse/noise.hpp"

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

// The new pair, or the inputs themselves when the step declined.
nb::object result(const std::optional<mouse::XY>& xy, nb::handle xs, nb::handle ys) {
    if (!xy) return nb::make_tuple(xs, ys);
    return nb::make_tuple(new_array(xy->xs), new_array(xy->ys));
}

}  // namespace

void init::mouse_noise(nb::module_ m) {
    m.attr("np") = nb::module_::import_("numpy");

    def(m, "_smooth",
        [](nb::handle signal, std::int64_t window) -> nb::object {
            if (auto out = mouse::smooth(DoubleArray(signal), window, host::poll)) return new_array(*out);
            return nb::borrow(signal);
        },
        "def _smooth(signal: np.ndarray, window: int) -> np.ndarray",
        "Moving average over `window` samples (numpy.convolve, mode \"same\"); the\n"
        "signal itself for a window under 2.",
        "signal"_a.none(), "window"_a);

    def(m, "add_neuromotor_noise",
        [](nb::handle xs, nb::handle ys, nb::handle ts, double noise_k, nb::handle rng) {
            DoubleArray x(xs), y(ys), t(ts);
            GeneratorDraws draws(rng);
            return result(mouse::add_neuromotor_noise(x, y, t, noise_k, draws, host::poll), xs, ys);
        },
        "def add_neuromotor_noise(xs: np.ndarray, ys: np.ndarray, ts: np.ndarray, "
        "noise_k: float, rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]",
        "Add smoothed noise whose spread follows the speed, tapered to zero at both\n"
        "ends. Returns the inputs themselves for fewer than 3 samples.",
        "xs"_a.none(), "ys"_a.none(), "ts"_a.none(), "noise_k"_a, "rng"_a.none());

    def(m, "add_micro_jitter",
        [](nb::handle xs, nb::handle ys, double amplitude, nb::handle rng) {
            DoubleArray x(xs), y(ys);
            GeneratorDraws draws(rng);
            return result(mouse::add_micro_jitter(x, y, amplitude, draws, host::poll), xs, ys);
        },
        "def add_micro_jitter(xs: np.ndarray, ys: np.ndarray, amplitude: float, "
        "rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]",
        "Add small smoothed offsets over the last 30 % of the samples, growing to\n"
        "full amplitude at the end. Returns the inputs themselves for an amplitude\n"
        "under 0.01 or fewer than 4 samples.",
        "xs"_a.none(), "ys"_a.none(), "amplitude"_a, "rng"_a.none());

    def(m, "add_physiological_tremor",
        [](nb::handle xs, nb::handle ys, nb::handle ts, double amplitude, nb::handle rng) {
            DoubleArray x(xs), y(ys), t(ts);
            GeneratorDraws draws(rng);
            return result(mouse::add_physiological_tremor(x, y, t, amplitude, draws, host::poll), xs, ys);
        },
        "def add_physiological_tremor(xs: np.ndarray, ys: np.ndarray, ts: np.ndarray, "
        "amplitude: float, rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]",
        "Add a 5-10 Hz tremor ramping in over the last 40 % of the samples. Returns\n"
        "the inputs themselves for an amplitude under 0.01 or fewer than 8 samples.",
        "xs"_a.none(), "ys"_a.none(), "ts"_a.none(), "amplitude"_a, "rng"_a.none());

    def(m, "count_direction_flips",
        [](nb::handle coords) { return mouse::count_direction_flips(DoubleArray(coords), host::poll); },
        "def count_direction_flips(coords: np.ndarray) -> int",
        "Number of reversals of direction among the steps larger than 0.05.", "coords"_a.none());
}

}  // namespace velmora::binding
