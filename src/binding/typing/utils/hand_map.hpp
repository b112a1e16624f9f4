// The hand map, for the bindings that ask it.
#pragma once

#include <nanobind/nanobind.h>

namespace velmora::binding {

namespace nb = nanobind;

// The HandMap class; loads velmora.typing.utils.hand_map on first use.
nb::handle hand_map_class();

// hand_map.is_alternating(key_a, key_b) as the call answers it, before any
// truth test: a bool while the method is the library's own, else what the
// object's attribute returns; any error of the call propagates.
nb::object hand_map_answer(nb::handle hand_map, nb::handle key_a, nb::handle key_b);

// hand_map.is_alternating(key_a, key_b), answered in C++ while the method is
// the library's own and through the object's attribute otherwise; any error
// of the call propagates.
bool hand_map_is_alternating(nb::handle hand_map, nb::handle key_a, nb::handle key_b);

// The same answer as it comes back (a bool from the library's own method,
// whatever a caller's method returns), before its truth is asked.
nb::object hand_map_answer(nb::handle hand_map, nb::handle key_a, nb::handle key_b);

// True while `hand_map` answers is_alternating exactly as the built-in
// QWERTY table does, so the question can be put to that table without
// asking the object: an exact HandMap whose methods and hand table are the
// library's own, the table unchanged since it was made. Reading this runs
// no code of a caller's.
bool hand_map_answers_from_table(nb::handle hand_map);

}  // namespace velmora::binding
