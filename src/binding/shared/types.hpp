// The shared mouse records, for the bindings that build or read them.
#pragma once

#include "binding/records.hpp"
#include "binding/state.hpp"
#include "core/mouse/features.hpp"
#include "core/mouse/shared_types.hpp"

namespace velmora::binding {

struct SharedTypes : ModuleBase {
    nb::object Point, UserProfile, FeatureVector, DetectionResult;
    RecordMaker point, feature_vector;  // instances without the Python __init__
};

// velmora._shared.types, loaded on first use.
extern ModuleState<SharedTypes> shared_types;

inline nb::object make_point(double x, double y, double t) {
    return shared_types->point({PyFloat_FromDouble(x), PyFloat_FromDouble(y), PyFloat_FromDouble(t)});
}

// A new FeatureVector record holding `fv`.
nb::object feature_record(const mouse::FeatureVector& fv);

// A UserProfile, or any object with its fields, read attribute by attribute
// when an algorithm asks for a value.
class PyProfile final : public mouse::Profile {
public:
    explicit PyProfile(nb::handle obj) : obj_(obj) {}

    double get(mouse::ProfileField f) const override;
    // The attribute itself, for handing on to Python code unchanged.
    nb::object attr(mouse::ProfileField f) const;
    nb::handle object() const { return obj_; }

private:
    nb::handle obj_;
};

}  // namespace velmora::binding
