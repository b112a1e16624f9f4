// velmora.mouse._internal.kinematics: Submovement, minimum_jerk_pos,
// minimum_jerk_vel, plan_submovements, compose_trajectory.
#include "binding/mouse/kinematics.hpp"

#include <cstring>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"
#include "binding/shared/types.hpp"
#include "binding/state.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

constexpr const char* kDoc =
    "Submovement planning and minimum-jerk trajectory composition.\n"
    "\n"
    "An aimed movement is a primary submovement that covers most of the distance,\n"
    "followed by overlapping corrective submovements that close the gap. Each one\n"
    "follows the minimum-jerk position profile.\n"
    "\n"
    "References:\n"
    "    Flash & Hogan (1985): the minimum-jerk principle of smooth reaching.\n"
    "    Meyer et al. (1988): the stochastic optimized-submovement model.\n"
    "    Woodworth (1899): the two-component model, a ballistic phase followed\n"
    "    by a homing phase.\n";

struct Kinematics : ModuleBase {
    RecordMaker submovement;
};
ModuleState<Kinematics> state("velmora.mouse._internal.kinematics");

// An element-wise profile over a number or an array of any shape.
nb::object elementwise(nb::handle tau, double (*f)(double)) {
    if (PyFloat_Check(tau.ptr()) || PyLong_Check(tau.ptr())) return nb::float_(f(host::to_double(tau)));
    nb::object arr = as_array(tau);
    // numpy would read None as NaN and parse strings; `tau ** 3` refuses both.
    const nb::str kind(arr.attr("dtype").attr("kind"));
    const std::string_view code = host::utf8(kind);
    if (code.empty() || !std::strchr("biuf", code[0])) {
        if (nb::cast<int>(arr.attr("ndim")) == 0 && PyNumber_Check(tau.ptr()) && !PyUnicode_Check(tau.ptr()))
            return nb::float_(f(host::to_double(tau)));
        PyErr_Format(PyExc_TypeError, "unsupported operand type(s) for ** or pow(): '%s' and 'int'",
                     Py_TYPE(tau.ptr())->tp_name);
        throw nb::python_error();
    }
    arr = arr.attr("astype")("float64", nb::arg("copy") = false);
    nb::object flat = arr.attr("ravel")();
    DoubleArray in(flat);
    std::vector<double> out(in.size());
    const std::span<const double> values = in.span();
    polled_for(out.size(), host::poll, [&](std::size_t i) { out[i] = f(values[i]); });
    nb::object shape = arr.attr("shape");
    if (nb::len(shape) == 0) return nb::float_(out[0]);
    return new_array(out).attr("reshape")(shape);
}

}  // namespace

nb::object submovement_list(std::span<const mouse::Submovement> subs) {
    const RecordMaker& make = state->submovement;
    nb::list out = host::new_list();
    for (const auto& s : subs)
        out.append(make({host::new_float(s.dx), host::new_float(s.dy), host::new_float(s.onset),
                         host::new_float(s.duration)}));
    return out;
}

std::vector<mouse::Submovement> read_submovements(nb::handle subs) {
    std::vector<mouse::Submovement> out;
    PollMeter meter(host::poll);  // the list is the caller's
    for (nb::handle s : subs) {
        meter.step();
        out.push_back({host::float_attr(s, name<"dx">()), host::float_attr(s, name<"dy">()),
                       host::float_attr(s, name<"onset">()), host::float_attr(s, name<"duration">())});
    }
    return out;
}

void init::mouse_kinematics(nb::module_ m) {
    Kinematics& K = state.start(m);
    m.attr("__doc__") = nb::str(kDoc);
    import_names(m, "typing", {"List", "Tuple"});
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("UserProfile") = import_from("velmora._shared.types", "UserProfile");

    nb::object cls = make_record(m, "Submovement", nullptr,
                                 {Field::of("dx", "float"), Field::of("dy", "float"),
                                  Field::of("onset", "float"), Field::of("duration", "float")});
    K.submovement = RecordMaker(cls);

    def(m, "minimum_jerk_pos",
        [](nb::handle tau) { return elementwise(tau, mouse::minimum_jerk_pos); },
        "def minimum_jerk_pos(tau: np.ndarray) -> np.ndarray",
        "Minimum-jerk position profile 10 tau^3 - 15 tau^4 + 6 tau^5.", "tau"_a.none());

    def(m, "minimum_jerk_vel",
        [](nb::handle tau) { return elementwise(tau, mouse::minimum_jerk_vel); },
        "def minimum_jerk_vel(tau: np.ndarray) -> np.ndarray",
        "Minimum-jerk velocity profile 30 tau^2 - 60 tau^3 + 30 tau^4.", "tau"_a.none());

    def(m, "plan_submovements",
        [](double dx_total, double dy_total, double total_duration, nb::handle profile,
           nb::handle rng) {
            GeneratorDraws draws(rng);
            return submovement_list(
                mouse::plan_submovements(dx_total, dy_total, total_duration, PyProfile(profile), draws));
        },
        "def plan_submovements(dx_total: float, dy_total: float, total_duration: float, "
        "profile: UserProfile, rng: np.random.Generator) -> List[Submovement]",
        "Plan one to five overlapping submovements covering the displacement.",
        "dx_total"_a, "dy_total"_a, "total_duration"_a, "profile"_a.none(), "rng"_a.none());

    def(m, "compose_trajectory",
        [](nb::handle submovements, double total_duration, double start_x, double start_y,
           double sample_rate) {
            const auto subs = read_submovements(submovements);
            mouse::Path p =
                mouse::compose_trajectory(subs, total_duration, start_x, start_y, sample_rate, host::poll);
            return nb::make_tuple(new_array(p.xs), new_array(p.ys), new_array(p.ts));
        },
        "def compose_trajectory(submovements: List[Submovement], total_duration: float, "
        "start_x: float, start_y: float, sample_rate: float) -> Tuple[np.ndarray, np.ndarray, np.ndarray]",
        "Sum the submovements' minimum-jerk displacements on a uniform time grid;\n"
        "returns (xs, ys, ts).",
        "submovements"_a.none(), "total_duration"_a, "start_x"_a, "start_y"_a, "sample_rate"_a);
}

}  // namespace velmora::binding
