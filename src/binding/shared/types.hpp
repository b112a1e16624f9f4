// The shared mouse records, for the bindings that build or read them.
#pragma once

#include "../records.hpp"

namespace velmora::binding {

struct SharedTypes {
    nb::object Point, UserProfile, FeatureVector, DetectionResult;
    RecordMaker point;  // Point(x, y, t) without the Python __init__
};

// Loads velmora._shared.types on first use.
const SharedTypes& shared_types();

inline nb::object make_point(double x, double y, double t) {
    return shared_types().point({PyFloat_FromDouble(x), PyFloat_FromDouble(y), PyFloat_FromDouble(t)});
}

}  // namespace velmora::binding
