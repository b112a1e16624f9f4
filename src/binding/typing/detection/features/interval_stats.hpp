// velmora.typing.detection.features.interval_stats, for the classifier.
#pragma once

#include "binding/typing/detection/analyzer.hpp"

namespace velmora::binding {

// IntervalStatsFeature.analyze over the series of `in`.
nb::object analyze_interval_stats(nb::handle self, Series& in, Run& run);
// An untouched IntervalStatsFeature, its two moments its own too.
bool own_interval_stats(nb::handle feature);

}  // namespace velmora::binding
