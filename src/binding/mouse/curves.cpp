// velmora.mouse._internal.curves: perpendicular_unit, curvature_offset_profile,
// apply_curvature, path_length, linearity_ratio, perpendicular_deviations.
#include "core/mouse/curves.hpp"

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

// The ends of a movement, read as `end[0] - start[0]` reads them.
std::pair<mouse::Vec2, mouse::Vec2> read_ends(nb::handle start, nb::handle end) {
    const double ex = host::float_item(end, 0), sx = host::float_item(start, 0);
    const double ey = host::float_item(end, 1), sy = host::float_item(start, 1);
    return {{sx, sy}, {ex, ey}};
}

nb::object pair_of_arrays(const mouse::XY& xy) {
    return nb::make_tuple(new_array(xy.xs), new_array(xy.ys));
}

}  // namespace

void init::mouse_curves(nb::module_ m) {
    m.attr("np") = nb::module_::import_("numpy");

    def(m, "perpendicular_unit",
        [](double dx, double dy) {
            auto [px, py] = mouse::perpendicular_unit(dx, dy);
            return nb::make_tuple(px, py);
        },
        "def perpendicular_unit(dx: float, dy: float) -> tuple[float, float]",
        "Unit vector to the right of the direction of travel (dx, dy) on the screen;\n"
        "(0.0, 0.0) for a direction shorter than 1e-9.",
        "dx"_a, "dy"_a);

    def(m, "curvature_offset_profile",
        [](std::int64_t n, double peak_at) {
            return new_array(mouse::curvature_offset_profile(n, peak_at, host::poll));
        },
        "def curvature_offset_profile(n: int, peak_at: float = 0.35) -> np.ndarray",
        "Smooth arc over n samples, 0 at the start, 1 at the fraction peak_at of the\n"
        "samples, falling back towards 0 at the end.",
        "n"_a, "peak_at"_a = 0.35);

    def(m, "apply_curvature",
        [](nb::handle xs, nb::handle ys, nb::handle start, nb::handle end,
           double curvature_amount, nb::handle rng) -> nb::object {
            auto [s, e] = read_ends(start, end);
            DoubleArray x(xs), y(ys);
            GeneratorDraws draws(rng);
            if (auto bent = mouse::apply_curvature(x, y, s, e, curvature_amount, draws, host::poll))
                return pair_of_arrays(*bent);
            return nb::make_tuple(xs, ys);
        },
        "def apply_curvature(xs: np.ndarray, ys: np.ndarray, start: tuple[float, float], "
        "end: tuple[float, float], curvature_amount: float, rng: np.random.Generator) "
        "-> tuple[np.ndarray, np.ndarray]",
        "Bow the path sideways by curvature_amount pixels at its peak (positive: to\n"
        "the right of travel). Returns the inputs themselves for ends under 2 px\n"
        "apart or an amount under 0.1 px.",
        "xs"_a.none(), "ys"_a.none(), "start"_a.none(), "end"_a.none(), "curvature_amount"_a, "rng"_a.none());

    def(m, "path_length",
        [](nb::handle xs, nb::handle ys) {
            return mouse::path_length(DoubleArray(xs), DoubleArray(ys), host::poll);
        },
        "def path_length(xs: np.ndarray, ys: np.ndarray) -> float",
        "Length of the path along its samples.", "xs"_a.none(), "ys"_a.none());

    def(m, "linearity_ratio",
        [](nb::handle xs, nb::handle ys) {
            return mouse::linearity_ratio(DoubleArray(xs), DoubleArray(ys), host::poll);
        },
        "def linearity_ratio(xs: np.ndarray, ys: np.ndarray) -> float",
        "Path length over the straight distance from the first to the last sample\n"
        "(1.0 when those coincide).",
        "xs"_a.none(), "ys"_a.none());

    def(m, "perpendicular_deviations",
        [](nb::handle xs, nb::handle ys) {
            return new_array(mouse::perpendicular_deviations(DoubleArray(xs), DoubleArray(ys), host::poll));
        },
        "def perpendicular_deviations(xs: np.ndarray, ys: np.ndarray) -> np.ndarray",
        "Signed distance of each sample from the line through the first and last\n"
        "sample, positive to the left of travel.",
        "xs"_a.none(), "ys"_a.none());
}

}  // namespace velmora::binding
