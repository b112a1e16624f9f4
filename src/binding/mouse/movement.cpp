// velmora.mouse.movement: HumanMouse.
#include "core/mouse/movement.hpp"

#include <array>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/mouse/kinematics.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/shared/types.hpp"
#include "binding/state.hpp"
#include "core/mouse/curves.hpp"
#include "core/mouse/fitts.hpp"
#include "core/mouse/noise.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

constexpr const char* kDoc =
    "HumanMouse \u2014 human-like cursor trajectories.\n"
    "\n"
    "Timing follows Fitts's law, the path is a sum of overlapping minimum-jerk\n"
    "submovements with a sideways bow, speed-dependent noise and end-phase\n"
    "jitter, and the samples come at irregular intervals. Generation only\n"
    "produces data; MouseExecutor replays it on the real cursor.\n"
    "\n"
    "Usage:\n"
    "\n"
    "    from velmora.mouse import HumanMouse, MouseExecutor\n"
    "\n"
    "    mouse = HumanMouse(seed=42)\n"
    "    trajectory = mouse.generate(start=(100, 200), end=(800, 450), target_width=20)\n"
    "    MouseExecutor().execute(trajectory)  # moves the real cursor\n";

enum Stage : std::size_t { duration, plan, compose, curvature, neuromotor, jitter, kStages };

// The library's own stage functions, looked up by name in their modules at
// call time: a caller who replaces one is obeyed.
struct Movement : ModuleBase {
    std::array<nb::object, kStages> stage_module, function;
    std::array<nb::handle, kStages> name;
    nb::object generate_core;  // HumanMouse._generate_core as the class defines it
};
ModuleState<Movement> state("velmora.mouse.movement");

// The instance's generator, fetched from `self._rng` when a draw first needs
// it (a short move never touches it).
GeneratorDraws instance_rng(nb::handle self) {
    return GeneratorDraws([self] { return host::get(self, name<"_rng">()); });
}

// The stages of one generation call. A stage that is still the library's own
// function runs in C++; a replaced one is called with Python objects. Where
// replaced stages follow one another, the objects one returns are the very
// objects the next receives.
class BoundStages final : public mouse::Stages {
public:
    BoundStages(nb::handle target_width, const PyProfile& profile, GeneratorDraws& rng)
        : width_(target_width), profile_(profile), rng_(rng) {}

    double movement_duration(double distance, const mouse::Profile& p) override {
        if (nb::object f = replacement(duration))
            return host::to_double(f(distance, width_, profile_.object()));
        return mouse::movement_duration(distance, [&] { return host::to_double(width_); }, p);
    }

    std::vector<mouse::Submovement> plan_submovements(double dx, double dy, double total,
                                                      const mouse::Profile& p, Draws& d) override {
        subs_.reset();
        if (nb::object f = replacement(plan)) {
            subs_ = f(dx, dy, total, profile_.object(), rng_.generator());
            return read_submovements(subs_);
        }
        return mouse::plan_submovements(dx, dy, total, p, d);
    }

    mouse::Path compose_trajectory(const std::vector<mouse::Submovement>& subs, double total,
                                   double sx, double sy, const mouse::Profile& p) override {
        xs_.reset();
        ys_.reset();
        ts_.reset();
        if (nb::object f = replacement(compose)) {
            nb::object rate = profile_.attr(mouse::ProfileField::sample_rate);
            auto [xs, ys, ts] = host::unpack<3>(f(subs_ ? subs_ : submovement_list(subs), total, sx, sy, rate));
            xs_ = std::move(xs);
            ys_ = std::move(ys);
            ts_ = std::move(ts);
            return {to_vector(xs_), to_vector(ys_), to_vector(ts_)};
        }
        return mouse::compose_trajectory(subs, total, sx, sy, p.sample_rate(), host::poll);
    }

    void apply_curvature(mouse::Path& path, mouse::Vec2 s, mouse::Vec2 e, double amount,
                         Draws& d) override {
        if (nb::object f = replacement(curvature))
            return take(path, f(py_xs(path), py_ys(path), nb::make_tuple(s.x, s.y),
                                nb::make_tuple(e.x, e.y), amount, rng_.generator()));
        keep(path, mouse::apply_curvature(path.xs, path.ys, s, e, amount, d, host::poll));
    }

    void add_neuromotor_noise(mouse::Path& path, const mouse::Profile& p, Draws& d) override {
        if (nb::object f = replacement(neuromotor))
            return take(path, f(py_xs(path), py_ys(path), py_ts(path),
                                profile_.attr(mouse::ProfileField::neuromotor_noise_k), rng_.generator()));
        keep(path, mouse::add_neuromotor_noise(path.xs, path.ys, path.ts, p.neuromotor_noise_k(), d,
                                               host::poll));
    }

    void add_micro_jitter(mouse::Path& path, const mouse::Profile& p, Draws& d) override {
        if (nb::object f = replacement(jitter))
            return take(path, f(py_xs(path), py_ys(path),
                                profile_.attr(mouse::ProfileField::jitter_amplitude), rng_.generator()));
        keep(path, mouse::add_micro_jitter(path.xs, path.ys, p.jitter_amplitude(), d, host::poll));
    }

private:
    // The caller's function for stage s, or empty while it is the library's
    // own.
    nb::object replacement(Stage s) {
        const Movement& M = *state;
        return replaced(M.stage_module[s], M.name[s], M.function[s]);
    }

    // The Python arrays standing for the path, made when a replaced stage
    // first needs them.
    nb::object py_xs(const mouse::Path& p) { return xs_ ? xs_ : (xs_ = new_array(p.xs)); }
    nb::object py_ys(const mouse::Path& p) { return ys_ ? ys_ : (ys_ = new_array(p.ys)); }
    nb::object py_ts(const mouse::Path& p) { return ts_ ? ts_ : (ts_ = new_array(p.ts)); }

    void take(mouse::Path& path, nb::object result) {
        auto [xs, ys] = host::unpack<2>(result);
        path.xs = to_vector(xs);
        path.ys = to_vector(ys);
        xs_ = std::move(xs);
        ys_ = std::move(ys);
    }
    void keep(mouse::Path& path, std::optional<mouse::XY>&& xy) {
        if (!xy) return;  // declined: the same arrays go on
        path.xs = std::move(xy->xs);
        path.ys = std::move(xy->ys);
        xs_.reset();
        ys_.reset();
    }

    nb::handle width_;
    const PyProfile& profile_;
    GeneratorDraws& rng_;
    nb::object subs_, xs_, ys_, ts_;
};

// The pipeline on the instance's profile and generator.
mouse::Path run_pipeline(mouse::Vec2 start, mouse::Vec2 end, nb::handle target_width,
                         GeneratorDraws& rng, nb::handle profile_obj) {
    PyProfile profile(profile_obj);
    BoundStages stages(target_width, profile, rng);
    return mouse::generate_core(start, end, profile, rng, stages, host::poll);
}

// A new list of new Points, times shifted by `offset` when it is positive.
nb::object point_list(const mouse::Path& p, double offset) {
    const std::size_t n = p.xs.size();
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) throw nb::python_error();
    // A poll may run the collector, and with it a caller's finalizers and
    // callbacks. Where the loop polls, the list and its Points stay out of
    // the collector's sight until the list is full: no code finds the empty
    // slots, and no collection goes over the Points made so far again and
    // again. (A shorter list is made with nothing else running.)
    const bool hide = n > static_cast<std::size_t>(kPollEvery);
    if (hide) PyObject_GC_UnTrack(list.ptr());
    bool retrack = false;  // whether the Points, all of one kind, are tracked
    const bool shift = offset > 0.0;
    polled_for(n, host::poll, [&](std::size_t i) {
        nb::object pt = make_point(p.xs[i], p.ys[i], shift ? p.ts[i] + offset : p.ts[i]);
        if (hide && i == 0) retrack = PyObject_GC_IsTracked(pt.ptr());
        if (retrack) PyObject_GC_UnTrack(pt.ptr());
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), pt.release().ptr());
    });
    if (!hide) return list;
    PyObject** items = PySequence_Fast_ITEMS(list.ptr());
    if (retrack)
        for (std::size_t i = 0; i < n; ++i) PyObject_GC_Track(items[i]);
    PyObject_GC_Track(list.ptr());
    return list;
}

// A point given as (x, y), each coordinate taken with float().
mouse::Vec2 read_point(nb::handle pt) {
    return {host::float_item(pt, 0, true), host::float_item(pt, 1, true)};
}

nb::object generate_core_method(nb::handle self, nb::handle start, nb::handle end, nb::handle target_width) {
    nb::object profile = host::get(self, name<"_profile">());
    const mouse::Vec2 s = read_point(start), e = read_point(end);
    GeneratorDraws rng = instance_rng(self);
    return point_list(run_pipeline(s, e, target_width, rng, profile), 0.0);
}

// The waypoint chain of one generate_batch call.
class BatchChain final : public mouse::Chain {
public:
    BatchChain(nb::handle self, nb::handle waypoints, nb::handle target_width, GeneratorDraws& rng)
        : self_(self), waypoints_(waypoints), width_(target_width), rng_(rng), result_(nb::steal(PyList_New(0))) {
        if (!result_) throw nb::python_error();
    }

    nb::object result() { return result_; }

    std::size_t size() override {
        const Py_ssize_t n = PyObject_Length(waypoints_.ptr());
        if (n < 0) throw nb::python_error();
        return static_cast<std::size_t>(n);
    }

    mouse::Vec2 waypoint(std::size_t i) override {
        host::poll();  // one step of the caller's list
        nb::object key = nb::steal(PyLong_FromSize_t(i));
        if (!key) throw nb::python_error();
        nb::object wp = nb::steal(PyObject_GetItem(waypoints_.ptr(), key.ptr()));
        if (!wp) throw nb::python_error();
        previous_ = std::move(current_);
        current_ = wp;
        current_index_ = static_cast<std::ptrdiff_t>(i);
        return {host::float_item(wp, 0), host::float_item(wp, 1)};
    }

    double add_segment(const mouse::Endpoint& from, const mouse::Endpoint& to, double offset) override {
        nb::object seg;
        double last;
        if (is_own_method(self_, name<"_generate_core">(), state->generate_core)) {
            nb::object profile = host::get(self_, name<"_profile">());
            const mouse::Path path = run_pipeline(from.at, to.at, width_, rng_, profile);
            seg = point_list(path, offset);
            last = offset > 0.0 ? path.ts.back() + offset : path.ts.back();
        } else {
            seg = host::get(self_, name<"_generate_core">())(endpoint(from), endpoint(to), width_);
            if (offset > 0.0) seg = shifted(seg, offset);
            nb::object tail = nb::steal(PySequence_GetItem(seg.ptr(), -1));
            if (!tail) throw nb::python_error();
            last = host::float_attr(tail, name<"t">());
        }
        if (PyList_Append(result_.ptr(), seg.ptr()) < 0) throw nb::python_error();
        return last;
    }

private:
    nb::object endpoint(const mouse::Endpoint& e) const {
        if (e.waypoint < 0) return nb::make_tuple(e.at.x, e.at.y);
        // The pair's waypoints are the last two read.
        return e.waypoint == current_index_ ? current_ : previous_;
    }

    // [Point(p.x, p.y, p.t + offset) for p in seg], for points of any kind.
    static nb::object shifted(nb::handle seg, double offset) {
        nb::list out = host::new_list();
        nb::object off = nb::float_(offset);
        PollMeter meter(host::poll);
        for (nb::handle p : seg) {
            meter.step();
            nb::object x = host::get(p, name<"x">()), y = host::get(p, name<"y">());
            nb::object t = nb::steal(PyNumber_Add(host::get(p, name<"t">()).ptr(), off.ptr()));
            if (!t) throw nb::python_error();
            out.append(shared_types->point({x.release().ptr(), y.release().ptr(), t.release().ptr()}));
        }
        return out;
    }

    nb::handle self_, waypoints_, width_;
    GeneratorDraws& rng_;
    nb::object result_, previous_, current_;
    std::ptrdiff_t current_index_ = -1;
};

}  // namespace

void init::mouse_movement(nb::module_ m) {
    m.attr("__doc__") = nb::str(kDoc);
    import_names(m, "typing", {"List"});
    m.attr("np") = nb::module_::import_("numpy");
    for (const char* name : {"Point", "Trajectory", "UserProfile"})
        m.attr(name) = import_from("velmora._shared.types", name);
    m.attr("make_rng") = import_from("velmora._shared.rng", "make_rng");

    Movement& M = state.start(m);
    const char* modules[] = {"fitts", "kinematics", "curves", "noise"};
    for (const char* name : modules)
        m.attr(name) = import(std::string("velmora.mouse._internal.") + name);
    const std::array<std::pair<const char*, const char*>, kStages> stages = {{
        {"fitts", "movement_duration"},
        {"kinematics", "plan_submovements"},
        {"kinematics", "compose_trajectory"},
        {"curves", "apply_curvature"},
        {"noise", "add_neuromotor_noise"},
        {"noise", "add_micro_jitter"},
    }};
    for (std::size_t s = 0; s < kStages; ++s) {
        M.stage_module[s] = m.attr(stages[s].first);
        M.name[s] = intern(stages[s].second);
        M.function[s] = M.stage_module[s].attr(M.name[s]);
    }

    nb::object cls =
        ClassBuilder(m, "HumanMouse", "Generates human-like cursor trajectories from a seed and a UserProfile.")
            .method("__init__",
                    [](nb::handle self, nb::handle profile, nb::handle seed) {
                        nb::object movement = state->module;
                        nb::object p = profile.is_none() ? movement.attr("UserProfile")() : nb::borrow(profile);
                        host::set(self, name<"_profile">(), p);
                        host::set(self, name<"_rng">(), movement.attr("make_rng")(seed));
                    },
                    "def __init__(self, profile: UserProfile | None = None, seed: int | None = None) -> None",
                    nullptr, "self"_a.none(), "profile"_a.none() = nb::none(), "seed"_a.none() = nb::none())
            .method("generate",
                    [](nb::handle self, nb::handle start, nb::handle end, nb::handle target_width) {
                        if (is_own_method(self, name<"_generate_core">(), state->generate_core))
                            return generate_core_method(self, start, end, target_width);
                        return host::get(self, name<"_generate_core">())(start, end, target_width);
                    },
                    "def generate(self, start: tuple[float, float], end: tuple[float, float], "
                    "target_width: float = 10.0) -> Trajectory",
                    "Generate one human-like movement from start to end onto a target of the\n"
                    "given width (pixels). Returns a list of Points with t in seconds.",
                    "self"_a.none(), "start"_a.none(), "end"_a.none(), "target_width"_a.none() = 10.0)
            .method("_generate_core", generate_core_method,
                    "def _generate_core(self, start: tuple[float, float], end: tuple[float, float], "
                    "target_width: float = 10.0) -> Trajectory",
                    nullptr, "self"_a.none(), "start"_a.none(), "end"_a.none(), "target_width"_a.none() = 10.0)
            .method("set_profile",
                    [](nb::handle self, nb::handle profile) {
                        host::set(self, name<"_profile">(), profile);
                    },
                    "def set_profile(self, profile: UserProfile) -> None",
                    "Use another profile from the next call on; the random stream goes on.",
                    "self"_a.none(), "profile"_a.none())
            .class_method("random_profile",
                          [](nb::handle, nb::handle seed) {
                              nb::object movement = state->module;
                              GeneratorDraws draws(movement.attr("make_rng")(seed));
                              const auto values = mouse::random_profile(draws);
                              nb::dict fields = host::new_dict();
                              for (std::size_t i = 0; i < values.size(); ++i)
                                  fields[mouse::kProfileFields[i].name] = values[i];
                              return movement.attr("UserProfile")(**fields);
                          },
                          "def random_profile(cls, seed: int | None = None) -> UserProfile",
                          "Draw a plausible UserProfile from a generator of its own.",
                          "cls"_a.none(), "seed"_a.none() = nb::none())
            .method("generate_batch",
                    [](nb::handle self, nb::handle waypoints, nb::handle target_width) {
                        GeneratorDraws rng = instance_rng(self);
                        BatchChain chain(self, waypoints, target_width, rng);
                        mouse::generate_batch(chain, rng);
                        return chain.result();
                    },
                    "def generate_batch(self, waypoints: List[tuple[float, float]], "
                    "target_width: float = 10.0) -> List[Trajectory]",
                    "Chain movements through the waypoints on one timeline, with short pauses\n"
                    "between them. Returns one trajectory per segment.",
                    "self"_a.none(), "waypoints"_a.none(), "target_width"_a.none() = 10.0)
            .build();
    M.generate_core = nb::borrow(_PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls.ptr()),
                                                name<"_generate_core">().ptr()));
}

}  // namespace velmora::binding
