// velmora.typing.detection.features.paste_detector, for the classifier.
#pragma once

#include "binding/typing/detection/analyzer.hpp"

namespace velmora::binding {

// PasteDetector.analyze over the series of `in`.
nb::object analyze_paste_detector(nb::handle self, Series& in, Run& run);
// An untouched PasteDetector.
bool own_paste_detector(nb::handle feature);

}  // namespace velmora::binding
