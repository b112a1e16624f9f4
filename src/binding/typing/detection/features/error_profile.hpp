// velmora.typing.detection.features.error_profile, for the classifier.
#pragma once

#include "binding/typing/detection/analyzer.hpp"

namespace velmora::binding {

// ErrorProfileFeature.analyze over the series of `in`.
nb::object analyze_error_profile(nb::handle self, Series& in, Run& run);
// An untouched ErrorProfileFeature.
bool own_error_profile(nb::handle feature);

}  // namespace velmora::binding
