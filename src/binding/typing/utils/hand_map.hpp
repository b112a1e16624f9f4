// The hand map, for the bindings that ask it.
#pragma once

#include <nanobind/nanobind.h>

namespace velmora::binding {

namespace nb = nanobind;

// hand_map.is_alternating(key_a, key_b) as the call answers it, before any
// truth test: a bool while the method is the library's own, else what the
// object's attribute returns; any error of the call propagates.
nb::object hand_map_answer(nb::handle hand_map, nb::handle key_a, nb::handle key_b);

// True while `hand_map` answers is_alternating exactly as the built-in
// QWERTY table does, so the question can be put to that table without
// asking the object: an exact HandMap whose methods and hand table are the
// library's own, the table holding what it was made with. Reading this runs
// no code of a caller's.
bool hand_map_answers_from_table(nb::handle hand_map);

}  // namespace velmora::binding
