// velmora.mouse._internal.features: _arrays, _velocities, extract_all.
#include "binding/mouse/features.hpp"

#include <cmath>
#include <limits>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/shared/types.hpp"
#include "binding/state.hpp"
#include "core/mouse/curves.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

// The module's own function objects, against which replacements are
// recognised.
struct Features : ModuleBase {
    nb::object arrays, velocities, path_length, deviations, extract_all;
};
ModuleState<Features> state("velmora.mouse._internal.features");

// Every point's x, y and t by duck typing, in list order.
mouse::Path read_points(nb::handle trajectory) {
    // A tuple of the points: its items stay put whatever reading them runs.
    nb::object points = nb::steal(PySequence_Tuple(trajectory.ptr()));
    if (!points) throw nb::python_error();
    const Py_ssize_t n = PyTuple_GET_SIZE(points.ptr());
    mouse::Path p{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((i & 4095) == 0) host::poll();
        nb::handle point = PyTuple_GET_ITEM(points.ptr(), i);
        p.xs[i] = host::float_attr(point, name<"x">());
        p.ys[i] = host::float_attr(point, name<"y">());
        p.ts[i] = host::float_attr(point, name<"t">());
    }
    return p;
}

// The Fitts step for a target width that is not a float: compared with 0 and
// divided into the doubled distance by the host's own operators, and only when
// the distance calls for it, so a width that cannot be compared fails there.
void fitts_for_width(mouse::FeatureVector& fv, nb::handle width) {
    if (!(fv.distance_pixels > 1.0)) return;
    if (!host::test(width, nb::int_(0), Py_GT)) return;
    nb::object doubled = nb::float_(2.0 * fv.distance_pixels);
    nb::object ratio = nb::steal(PyNumber_TrueDivide(doubled.ptr(), width.ptr()));
    if (!ratio) throw nb::python_error();
    fv.fitts_ratio = mouse::fitts_ratio(fv.duration_seconds, host::to_double(ratio));
}

void require_length(std::size_t size, std::size_t n, const char* what) {
    if (size != n) {
        PyErr_Format(PyExc_ValueError, "%s gave %zu values for %zu points", what, size, n);
        throw nb::python_error();
    }
}

// Stage by stage, through whichever stages a caller replaced in the module.
mouse::FeatureVector extract_staged(nb::handle trajectory, double width,
                                    nb::handle arrays, nb::handle velocities,
                                    nb::handle path_length, nb::handle deviations) {
    nb::object xs_obj, ys_obj, ts_obj;
    if (arrays) {
        auto [a, b, c] = host::unpack<3>(arrays(trajectory));
        xs_obj = std::move(a), ys_obj = std::move(b), ts_obj = std::move(c);
    } else {
        mouse::Path p = read_points(trajectory);
        xs_obj = new_array(std::move(p.xs));
        ys_obj = new_array(std::move(p.ys));
        ts_obj = new_array(std::move(p.ts));
    }
    DoubleArray xs(xs_obj), ys(ys_obj);
    DoubleArray ts(new_array(mouse::rebase_times(DoubleArray(ts_obj).span())));
    const std::size_t n = xs.size();
    if (n < 3) return {};
    require_length(ys.size(), n, "_arrays");
    require_length(ts.size(), n, "_arrays");

    DoubleArray speed(velocities ? velocities(xs.object(), ys.object(), ts.object())
                                 : new_array(mouse::velocities(xs, ys, ts)));
    require_length(speed.size(), n, "_velocities");

    double arc;
    if (path_length) {
        arc = host::to_double(path_length(xs.object(), ys.object()));
    } else {
        arc = mouse::path_length(xs.span(), ys.span());
    }

    DoubleArray dev(deviations ? deviations(xs.object(), ys.object())
                               : new_array(mouse::perpendicular_deviations(xs, ys)));
    require_length(dev.size(), n, "perpendicular_deviations");
    return mouse::extract_from(xs.span(), ys.span(), ts.span(), {speed.span(), arc, dev.span()},
                               width);
}

mouse::FeatureVector extract(nb::handle trajectory, nb::handle target_width) {
    const Py_ssize_t n = PyObject_Length(trajectory.ptr());
    if (n < 0) throw nb::python_error();
    if (n < 3) return {};
    Features& F = *state;
    nb::object arrays = replaced_global(F.module, name<"_arrays">(), F.arrays);
    nb::object velocities = replaced_global(F.module, name<"_velocities">(), F.velocities);
    nb::object path_length = replaced_global(F.module, name<"path_length">(), F.path_length);
    nb::object deviations =
        replaced_global(F.module, name<"perpendicular_deviations">(), F.deviations);

    const std::optional<double> plain_width = float_like_value(target_width);
    const bool float_width = plain_width.has_value();
    const double width = plain_width.value_or(std::numeric_limits<double>::quiet_NaN());
    mouse::FeatureVector fv;
    if (!arrays && !velocities && !path_length && !deviations) {
        mouse::Path p = read_points(trajectory);
        fv = mouse::extract_all(p.xs, p.ys, p.ts, width);
    } else {
        fv = extract_staged(trajectory, width, arrays, velocities, path_length, deviations);
    }
    if (!float_width) fitts_for_width(fv, target_width);
    return fv;
}

}  // namespace

nb::object extract_all(nb::handle trajectory, nb::handle target_width, mouse::FeatureVector* out) {
    mouse::FeatureVector fv = extract(trajectory, target_width);
    if (out) *out = fv;
    return feature_record(fv);
}

void init::mouse_features(nb::module_ m) {
    Features& F = state.start(m);
    m.attr("np") = nb::module_::import_("numpy");
    nb::module_ types = import("velmora._shared.types");
    m.attr("FeatureVector") = types.attr("FeatureVector");
    m.attr("Trajectory") = types.attr("Trajectory");
    F.path_length = import_from("velmora.mouse._internal.curves", "path_length");
    F.deviations = import_from("velmora.mouse._internal.curves", "perpendicular_deviations");
    m.attr("perpendicular_deviations") = F.deviations;
    m.attr("path_length") = F.path_length;

    F.arrays = def(
        m, "_arrays",
        [](nb::handle trajectory) {
            mouse::Path p = read_points(trajectory);
            return nb::make_tuple(new_array(std::move(p.xs)), new_array(std::move(p.ys)),
                                  new_array(std::move(p.ts)));
        },
        "def _arrays(trajectory: Trajectory) -> tuple", nullptr, "trajectory"_a.none());

    F.velocities = def(
        m, "_velocities",
        [](nb::handle xs, nb::handle ys, nb::handle ts) {
            DoubleArray x(xs), y(ys), t(ts);
            const std::size_t n = t.size();
            if (n >= 2 && (x.size() != n || y.size() != n))
                throw nb::value_error(
                    "when 1d, distances must match the length of the corresponding dimension");
            return new_array(mouse::velocities(x.span(), y.span(), t.span()));
        },
        "def _velocities(xs: np.ndarray, ys: np.ndarray, ts: np.ndarray) -> np.ndarray", nullptr,
        "xs"_a.none(), "ys"_a.none(), "ts"_a.none());

    F.extract_all = def(
        m, "extract_all",
        [](nb::handle trajectory, nb::handle target_width) {
            return extract_all(trajectory, target_width);
        },
        "def extract_all(trajectory: Trajectory, target_width: float = 10.0) -> FeatureVector",
        "Compute every trajectory feature. Fewer than 3 points give the default vector.",
        "trajectory"_a.none(), "target_width"_a.none() = 10.0);
}

}  // namespace velmora::binding
