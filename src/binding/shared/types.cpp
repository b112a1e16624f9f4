// velmora._shared.types: Point, Trajectory, UserProfile, FeatureVector, DetectionResult.
#include "types.hpp"

#include "../registry.hpp"

namespace velmora::binding {

namespace {

SharedTypes* types = nullptr;

std::vector<Field> float_fields(std::initializer_list<std::pair<const char*, double>> defaults) {
    std::vector<Field> out;
    for (auto [name, v] : defaults) out.push_back(Field::with_default(name, "float", nb::float_(v)));
    return out;
}

// The profile field names, interned once.
nb::handle field_name(mouse::ProfileField f) {
    static const auto* names = [] {
        auto* a = new std::array<nb::handle, mouse::kProfileFields>;
        for (std::size_t i = 0; i < mouse::kProfileFields; ++i) (*a)[i] = intern(mouse::kProfileFieldNames[i]);
        return a;
    }();
    return (*names)[static_cast<std::size_t>(f)];
}

}  // namespace

double PyProfile::get(mouse::ProfileField f) const { return read_double(obj_, field_name(f)); }

nb::object PyProfile::attr(mouse::ProfileField f) const {
    nb::object v = nb::steal(PyObject_GetAttr(obj_.ptr(), field_name(f).ptr()));
    if (!v) throw nb::python_error();
    return v;
}

const SharedTypes& shared_types() {
    if (!types) import("velmora._shared.types");
    return *types;
}

void init::shared_types(nb::module_ m) {
    auto* t = new SharedTypes;  // lives as long as the interpreter's modules
    t->Point = make_record(m, "Point", nullptr,
                           {Field::of("x", "float"), Field::of("y", "float"), Field::of("t", "float")},
                           {.frozen = true});
    t->point = RecordMaker(t->Point, {"x", "y", "t"});

    m.attr("Trajectory") = nb::module_::import_("typing").attr("List")[t->Point];

    t->UserProfile = make_record(
        m, "UserProfile",
        "Per-user movement personality. Varies across individuals.\n"
        "Defaults are drawn from the empirical centre of the population.",
        float_fields({{"fitts_a", 0.127},
                      {"fitts_b", 0.157},
                      {"undershoot_ratio", 0.9},
                      {"undershoot_noise", 0.05},
                      {"neuromotor_noise_k", 0.04},
                      {"curvature_bias", 0.08},
                      {"curvature_noise", 0.04},
                      {"submovement_mean", 2.8},
                      {"submovement_std", 0.6},
                      {"correction_aggressiveness", 0.92},
                      {"jitter_amplitude", 0.4},
                      {"sample_rate", 100.0},
                      {"speed_factor", 1.0}}));

    std::vector<Field> features;
    auto f = [&](const char* name) { features.push_back(Field::with_default(name, "float", nb::float_(0.0))); };
    auto i = [&](const char* name) { features.push_back(Field::with_default(name, "int", nb::int_(0))); };
    f("linearity_ratio");
    f("max_abs_deviation");
    f("avg_deviation");
    f("area_under_curve");
    f("time_to_peak_velocity_ratio");
    f("velocity_peak_to_mean_ratio");
    f("velocity_cv");
    f("deceleration_tail_ratio");
    i("estimated_submovement_count");
    features.push_back(Field::with_default("has_overshoot", "bool", nb::bool_(false)));
    f("correction_distance");
    i("x_direction_flips");
    i("y_direction_flips");
    f("jitter_density");
    f("inter_sample_cv");
    f("duration_seconds");
    f("distance_pixels");
    f("fitts_ratio");
    t->FeatureVector =
        make_record(m, "FeatureVector", "Scalar features extracted from a trajectory for detection.", features);

    t->DetectionResult = make_record(
        m, "DetectionResult", "Output of MovementDetector.classify().",
        {Field::of("label", "str"), Field::of("confidence", "float"), Field::of("is_human", "bool"),
         Field::with_factory("features", "FeatureVector", t->FeatureVector),
         Field::with_factory("explanations", "List[str]", nb::module_::import_("builtins").attr("list"))});
    types = t;
}

// velmora._shared: re-exports the records.
void init::shared(nb::module_ m) {
    nb::module_ t = import("velmora._shared.types");
    for (const char* name : {"Point", "Trajectory", "UserProfile", "FeatureVector", "DetectionResult"})
        m.attr(name) = t.attr(name);
    set_all(m, {"Point", "Trajectory", "UserProfile", "FeatureVector", "DetectionResult"});
}

}  // namespace velmora::binding
