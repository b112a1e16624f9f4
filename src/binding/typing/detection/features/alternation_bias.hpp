// velmora.typing.detection.features.alternation_bias, for the classifier.
#pragma once

#include "binding/typing/detection/analyzer.hpp"

namespace velmora::binding {

// AlternationBiasFeature.analyze over the series of `in`.
nb::object analyze_alternation_bias(nb::handle self, Series& in, Run& run);
// An untouched AlternationBiasFeature.
bool own_alternation_bias(nb::handle feature);

}  // namespace velmora::binding
