// velmora.mouse.movement: HumanMouse.
#include "../../core/mouse/movement.hpp"

#include <array>

#include "../../core/mouse/curves.hpp"
#include "../../core/mouse/fitts.hpp"
#include "../../core/mouse/noise.hpp"
#include "../arrays.hpp"
#include "../unpack.hpp"
#include "../function.hpp"
#include "../numpy_draws.hpp"
#include "../registry.hpp"
#include "../shared/types.hpp"
#include "kinematics.hpp"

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
struct Own {
    nb::object movement;
    std::array<nb::object, kStages> module, function;
    std::array<nb::handle, kStages> name;
    nb::object generate_core;  // HumanMouse._generate_core as the class defines it
    nb::handle generate_core_name, profile_name, rng_name, x_name, y_name, t_name;
};
Own* own = nullptr;

// The instance's generator, fetched from `self._rng` when a draw first needs
// it (a short move never touches it).
class InstanceRng final : public Draws {
public:
    explicit InstanceRng(nb::handle self) : self_(self) {}

    nb::handle get() {
        if (!rng_) {
            rng_ = nb::steal(PyObject_GetAttr(self_.ptr(), own->rng_name.ptr()));
            if (!rng_) throw nb::python_error();
        }
        return rng_;
    }

    double normal(double loc, double scale) override { return GeneratorDraws(get()).normal(loc, scale); }
    void normal(double loc, double scale, std::span<double> out) override {
        GeneratorDraws(get()).normal(loc, scale, out);
    }
    double uniform(double low, double high) override { return GeneratorDraws(get()).uniform(low, high); }
    double random() override { return GeneratorDraws(get()).random(); }
    double choice(std::span<const double> options) override { return GeneratorDraws(get()).choice(options); }
    std::int64_t choice(std::int64_t n, std::span<const double> p) override {
        return GeneratorDraws(get()).choice(n, p);
    }
    void standard_normal(std::span<double> out) override { GeneratorDraws(get()).standard_normal(out); }

private:
    nb::handle self_;
    nb::object rng_;
};

// The stages of one generation call. A stage that is still the library's own
// function runs in C++; a replaced one is called with Python objects. Where
// replaced stages follow one another, the objects one returns are the very
// objects the next receives.
class BoundStages final : public mouse::Stages {
public:
    BoundStages(nb::handle target_width, const PyProfile& profile, InstanceRng& rng)
        : width_(target_width), profile_(profile), rng_(rng) {}

    double movement_duration(double distance, const mouse::Profile& p) override {
        if (nb::object f = replacement(duration))
            return to_double(f(distance, width_, profile_.object()));
        return mouse::movement_duration(distance, [&] { return to_double(width_); }, p);
    }

    std::vector<mouse::Submovement> plan_submovements(double dx, double dy, double total,
                                                      const mouse::Profile& p, Draws& d) override {
        subs_.reset();
        if (nb::object f = replacement(plan)) {
            subs_ = f(dx, dy, total, profile_.object(), rng_.get());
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
            auto [xs, ys, ts] = unpack<3>(f(subs_ ? subs_ : submovement_list(subs), total, sx, sy, rate));
            xs_ = std::move(xs);
            ys_ = std::move(ys);
            ts_ = std::move(ts);
            return {to_vector(xs_), to_vector(ys_), to_vector(ts_)};
        }
        return mouse::compose_trajectory(subs, total, sx, sy, p.sample_rate());
    }

    void apply_curvature(mouse::Path& path, mouse::Vec2 s, mouse::Vec2 e, double amount,
                         Draws& d) override {
        if (nb::object f = replacement(curvature))
            return take(path, f(py_xs(path), py_ys(path), nb::make_tuple(s.x, s.y),
                                nb::make_tuple(e.x, e.y), amount, rng_.get()));
        keep(path, mouse::apply_curvature(path.xs, path.ys, s, e, amount, d));
    }

    void add_neuromotor_noise(mouse::Path& path, const mouse::Profile& p, Draws& d) override {
        if (nb::object f = replacement(neuromotor))
            return take(path, f(py_xs(path), py_ys(path), py_ts(path),
                                profile_.attr(mouse::ProfileField::neuromotor_noise_k), rng_.get()));
        keep(path, mouse::add_neuromotor_noise(path.xs, path.ys, path.ts, p.neuromotor_noise_k(), d));
    }

    void add_micro_jitter(mouse::Path& path, const mouse::Profile& p, Draws& d) override {
        if (nb::object f = replacement(jitter))
            return take(path, f(py_xs(path), py_ys(path),
                                profile_.attr(mouse::ProfileField::jitter_amplitude), rng_.get()));
        keep(path, mouse::add_micro_jitter(path.xs, path.ys, p.jitter_amplitude(), d));
    }

private:
    static nb::object replacement(Stage s) {
        return replaced(own->module[s], own->name[s], own->function[s]);
    }

    // The Python arrays standing for the path, made when a replaced stage
    // first needs them.
    nb::object py_xs(const mouse::Path& p) { return xs_ ? xs_ : (xs_ = new_array(p.xs)); }
    nb::object py_ys(const mouse::Path& p) { return ys_ ? ys_ : (ys_ = new_array(p.ys)); }
    nb::object py_ts(const mouse::Path& p) { return ts_ ? ts_ : (ts_ = new_array(p.ts)); }

    void take(mouse::Path& path, nb::object result) {
        auto [xs, ys] = unpack<2>(result);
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
    InstanceRng& rng_;
    nb::object subs_, xs_, ys_, ts_;
};

nb::object getattr_(nb::handle obj, nb::handle name) {
    nb::object v = nb::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
    if (!v) throw nb::python_error();
    return v;
}

// The pipeline on the instance's profile and generator.
mouse::Path run_pipeline(mouse::Vec2 start, mouse::Vec2 end, nb::handle target_width,
                         InstanceRng& rng, nb::handle profile_obj) {
    PyProfile profile(profile_obj);
    BoundStages stages(target_width, profile, rng);
    return mouse::generate_core(start, end, profile, rng, stages);
}

// A new list of new Points, times shifted by `offset` when it is positive.
nb::object point_list(const mouse::Path& p, double offset) {
    const std::size_t n = p.xs.size();
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) throw nb::python_error();
    const bool shift = offset > 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        nb::object pt = make_point(p.xs[i], p.ys[i], shift ? p.ts[i] + offset : p.ts[i]);
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), pt.release().ptr());
    }
    return list;
}

mouse::Vec2 read_start(nb::handle pt) { return {item_double(pt, 0, true), item_double(pt, 1, true)}; }

nb::object generate_core_method(nb::handle self, nb::handle start, nb::handle end, nb::handle target_width) {
    nb::object profile = getattr_(self, own->profile_name);
    const mouse::Vec2 s = read_start(start), e = read_start(end);
    InstanceRng rng(self);
    return point_list(run_pipeline(s, e, target_width, rng, profile), 0.0);
}

// The waypoint chain of one generate_batch call.
class BatchChain final : public mouse::Chain {
public:
    BatchChain(nb::handle self, nb::handle waypoints, nb::handle target_width, InstanceRng& rng)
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
        nb::object key = nb::steal(PyLong_FromSize_t(i));
        nb::object wp = nb::steal(PyObject_GetItem(waypoints_.ptr(), key.ptr()));
        if (!wp) throw nb::python_error();
        previous_ = std::move(current_);
        current_ = wp;
        current_index_ = static_cast<std::ptrdiff_t>(i);
        return {item_double(wp, 0), item_double(wp, 1)};
    }

    double add_segment(const mouse::Endpoint& from, const mouse::Endpoint& to, double offset) override {
        nb::object seg;
        double last;
        if (is_own_method(self_, own->generate_core_name, own->generate_core)) {
            nb::object profile = getattr_(self_, own->profile_name);
            const mouse::Path path = run_pipeline(from.at, to.at, width_, rng_, profile);
            seg = point_list(path, offset);
            last = offset > 0.0 ? path.ts.back() + offset : path.ts.back();
        } else {
            seg = getattr_(self_, own->generate_core_name)(endpoint(from), endpoint(to), width_);
            if (offset > 0.0) seg = shifted(seg, offset);
            nb::object tail = nb::steal(PySequence_GetItem(seg.ptr(), -1));
            if (!tail) throw nb::python_error();
            last = read_double(tail, own->t_name);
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
        nb::list out;
        nb::object off = nb::float_(offset);
        for (nb::handle p : seg) {
            nb::object x = getattr_(p, own->x_name), y = getattr_(p, own->y_name);
            nb::object t = nb::steal(PyNumber_Add(getattr_(p, own->t_name).ptr(), off.ptr()));
            if (!t) throw nb::python_error();
            out.append(shared_types().point({x.release().ptr(), y.release().ptr(), t.release().ptr()}));
        }
        return out;
    }

    nb::handle self_, waypoints_, width_;
    InstanceRng& rng_;
    nb::object result_, previous_, current_;
    std::ptrdiff_t current_index_ = -1;
};

}  // namespace

void init::mouse_movement(nb::module_ m) {
    m.attr("__doc__") = nb::str(kDoc);
    m.attr("np") = nb::module_::import_("numpy");
    for (const char* name : {"Point", "Trajectory", "UserProfile"})
        m.attr(name) = import_from("velmora._shared.types", name);
    m.attr("make_rng") = import_from("velmora._shared.rng", "make_rng");

    own = new Own;  // lives as long as the interpreter's modules
    own->movement = m;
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
        own->module[s] = m.attr(stages[s].first);
        own->name[s] = intern(stages[s].second);
        own->function[s] = own->module[s].attr(own->name[s]);
    }
    own->generate_core_name = intern("_generate_core");
    own->profile_name = intern("_profile");
    own->rng_name = intern("_rng");
    own->x_name = intern("x");
    own->y_name = intern("y");
    own->t_name = intern("t");

    nb::object cls =
        ClassBuilder(m, "HumanMouse", "Generates human-like cursor trajectories from a seed and a UserProfile.")
            .method("__init__",
                    [](nb::handle self, nb::handle profile, nb::handle seed) {
                        nb::object p = profile.is_none() ? own->movement.attr("UserProfile")()
                                                         : nb::borrow(profile);
                        if (PyObject_SetAttr(self.ptr(), own->profile_name.ptr(), p.ptr()) < 0)
                            throw nb::python_error();
                        nb::object rng = own->movement.attr("make_rng")(seed);
                        if (PyObject_SetAttr(self.ptr(), own->rng_name.ptr(), rng.ptr()) < 0)
                            throw nb::python_error();
                    },
                    "def __init__(self, profile: UserProfile | None = None, seed: int | None = None) -> None",
                    nullptr, "self"_a, "profile"_a.none() = nb::none(), "seed"_a.none() = nb::none())
            .method("generate",
                    [](nb::handle self, nb::handle start, nb::handle end, nb::handle target_width) {
                        if (is_own_method(self, own->generate_core_name, own->generate_core))
                            return generate_core_method(self, start, end, target_width);
                        return getattr_(self, own->generate_core_name)(start, end, target_width);
                    },
                    "def generate(self, start: tuple[float, float], end: tuple[float, float], "
                    "target_width: float = 10.0) -> Trajectory",
                    "Generate one human-like movement from start to end onto a target of the\n"
                    "given width (pixels). Returns a list of Points with t in seconds.",
                    "self"_a, "start"_a.none(), "end"_a.none(), "target_width"_a.none() = 10.0)
            .method("_generate_core", generate_core_method,
                    "def _generate_core(self, start: tuple[float, float], end: tuple[float, float], "
                    "target_width: float = 10.0) -> Trajectory",
                    nullptr, "self"_a, "start"_a.none(), "end"_a.none(), "target_width"_a.none() = 10.0)
            .method("set_profile",
                    [](nb::handle self, nb::handle profile) {
                        if (PyObject_SetAttr(self.ptr(), own->profile_name.ptr(), profile.ptr()) < 0)
                            throw nb::python_error();
                    },
                    "def set_profile(self, profile: UserProfile) -> None",
                    "Use another profile from the next call on; the random stream goes on.",
                    "self"_a, "profile"_a.none())
            .class_method("random_profile",
                          [](nb::handle, nb::handle seed) {
                              nb::object rng = own->movement.attr("make_rng")(seed);
                              GeneratorDraws draws(rng);
                              const auto values = mouse::random_profile(draws);
                              nb::dict fields;
                              for (std::size_t i = 0; i < mouse::kProfileFields; ++i)
                                  fields[mouse::kProfileFieldNames[i]] = values[i];
                              return own->movement.attr("UserProfile")(**fields);
                          },
                          "def random_profile(cls, seed: int | None = None) -> UserProfile",
                          "Draw a plausible UserProfile from a generator of its own.",
                          "cls"_a, "seed"_a.none() = nb::none())
            .method("generate_batch",
                    [](nb::handle self, nb::handle waypoints, nb::handle target_width) {
                        InstanceRng rng(self);
                        BatchChain chain(self, waypoints, target_width, rng);
                        mouse::generate_batch(chain, rng);
                        return chain.result();
                    },
                    "def generate_batch(self, waypoints: List[tuple[float, float]], "
                    "target_width: float = 10.0) -> List[Trajectory]",
                    "Chain movements through the waypoints on one timeline, with short pauses\n"
                    "between them. Returns one trajectory per segment.",
                    "self"_a, "waypoints"_a.none(), "target_width"_a.none() = 10.0)
            .build();
    own->generate_core = nb::borrow(_PyType_Lookup(reinterpret_cast<PyTypeObject*>(cls.ptr()),
                                                   own->generate_core_name.ptr()));
}

}  // namespace velmora::binding
