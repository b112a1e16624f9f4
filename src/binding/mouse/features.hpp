// velmora.mouse._internal.features, for the bindings that extract or build
// feature vectors.
#pragma once

#include <nanobind/nanobind.h>

#include "core/mouse/features.hpp"

namespace velmora::binding {

namespace nb = nanobind;

// extract_all(trajectory, target_width) as the module runs it now, obeying a
// caller's replacement of any stage it calls through the module. The result
// is also left in `*out` when given, so a caller can go on in C++.
nb::object extract_all(nb::handle trajectory, nb::handle target_width,
                       mouse::FeatureVector* out = nullptr);

}  // namespace velmora::binding
