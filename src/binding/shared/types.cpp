// velmora._shared.types: Point, Trajectory, UserProfile, FeatureVector, DetectionResult.
#include "binding/shared/types.hpp"

#include "binding/host.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

// The first use through -> or * imports velmora._shared.types when nothing has imported it yet.
ModuleState<SharedTypes> shared_types("velmora._shared.types");

namespace {

// The profile field names, interned once.
nb::handle field_name(mouse::ProfileField f) {
    // Built once per process, in kProfileFields order, so a ProfileField value indexes its own
    // name.
    static const auto names = [] {
        std::array<nb::handle, mouse::kProfileFieldCount> a;
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = intern(mouse::kProfileFields[i].name);
        return a;
    }();
    return names[static_cast<std::size_t>(f)];
}

// Chosen by each feature field's C++ type; each returns a new reference.
PyObject* to_python(double v) { return PyFloat_FromDouble(v); }
PyObject* to_python(std::int64_t v) { return PyLong_FromLongLong(v); }
PyObject* to_python(bool v) { return PyBool_FromLong(v); }

}  // namespace

// Read afresh on every call, so a change to the object is seen by the next read.
double PyProfile::get(mouse::ProfileField f) const { return host::float_attr(obj_, field_name(f)); }

nb::object PyProfile::attr(mouse::ProfileField f) const { return host::get(obj_, field_name(f)); }

nb::object feature_record(const mouse::FeatureVector& fv) {
    // The values follow VELMORA_FEATURE_FIELDS, the same list init::shared_types expands to
    // declare the record, so each position matches its field.
    return shared_types->feature_vector({
#define VELMORA_FIELD(name, type, annotation) to_python(fv.name),
        VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
    });
}

void init::shared_types(nb::module_ m) {
    // The state starts first; the later steps fill it in.
    SharedTypes& t = binding::shared_types.start(m);
    // The annotations "List[str]" and Trajectory name typing.List.
    import_names(m, "typing", {"List"});
    t.Point = make_record(m, "Point", nullptr,
                          {Field::of("x", "float"), Field::of("y", "float"), Field::of("t", "float")},
                          {.frozen = true});
    t.point = RecordMaker(t.Point);

    m.attr("Trajectory") = nb::module_::import_("typing").attr("List")[t.Point];

    std::vector<Field> profile;
    // The defaults come from the same table the profile's getters index.
    for (const mouse::ProfileFieldInfo& f : mouse::kProfileFields)
        profile.push_back(Field::with_default(f.name, "float", nb::float_(f.default_value)));
    t.UserProfile = make_record(m, "UserProfile",
                                "Per-user movement personality. Varies across individuals.\n"
                                "Defaults are drawn from the empirical centre of the population.",
                                profile);

    std::vector<Field> features;
#define VELMORA_FIELD(name, type, annotation) \
    features.push_back(Field::with_default(#name, annotation, nb::steal(to_python(type{}))));
    VELMORA_FEATURE_FIELDS(VELMORA_FIELD)
#undef VELMORA_FIELD
    t.FeatureVector =
        make_record(m, "FeatureVector", "Scalar features extracted from a trajectory for detection.", features);
    t.feature_vector = RecordMaker(t.FeatureVector);

    // This is made after FeatureVector because its `features` factory calls that class; each
    // result then gets a default FeatureVector and a new list of its own.
    t.DetectionResult = make_record(
        m, "DetectionResult", "Output of MovementDetector.classify().",
        {Field::of("label", "str"), Field::of("confidence", "float"), Field::of("is_human", "bool"),
         Field::with_factory("features", "FeatureVector", t.FeatureVector),
         Field::with_factory("explanations", "List[str]", nb::module_::import_("builtins").attr("list"))});
}

// velmora._shared: re-exports the records.
void init::shared(nb::module_ m) {
    // Importing the types module runs its init first, so these attributes exist.
    nb::module_ t = import("velmora._shared.types");
    for (const char* name : {"Point", "Trajectory", "UserProfile", "FeatureVector", "DetectionResult"})
        m.attr(name) = t.attr(name);
    set_all(m, {"Point", "Trajectory", "UserProfile", "FeatureVector", "DetectionResult"});
}

}  // namespace velmora::binding
