// velmora.typing.detection.features.intraword_curve, for the classifier.
#pragma once

#include "binding/typing/detection/analyzer.hpp"

namespace velmora::binding {

// IntraWordCurveFeature.analyze over the series of `in`.
nb::object analyze_intraword_curve(nb::handle self, Series& in, Run& run);
// An untouched IntraWordCurveFeature.
bool own_intraword_curve(nb::handle feature);

}  // namespace velmora::binding
