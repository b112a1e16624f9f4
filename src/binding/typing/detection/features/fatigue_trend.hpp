// velmora.typing.detection.features.fatigue_trend, for the classifier.
#pragma once

#include "binding/typing/detection/analyzer.hpp"

namespace velmora::binding {

// FatigueTrendFeature.analyze over the series of `in`.
nb::object analyze_fatigue_trend(nb::handle self, Series& in, Run& run);
// An untouched FatigueTrendFeature.
bool own_fatigue_trend(nb::handle feature);

}  // namespace velmora::binding
