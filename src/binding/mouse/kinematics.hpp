// Submovement records across the boundary, for the bindings that pass plans
// between Python and C++.
#pragma once

#include <nanobind/nanobind.h>

#include <span>
#include <vector>

#include "core/mouse/kinematics.hpp"

namespace velmora::binding {

namespace nb = nanobind;

// A new list of Submovement records.
nb::object submovement_list(std::span<const mouse::Submovement> subs);

// The submovements of any iterable of objects with dx, dy, onset and
// duration.
std::vector<mouse::Submovement> read_submovements(nb::handle subs);

}  // namespace velmora::binding
