// The text tests, for the bindings that ask them directly.
#pragma once

#include <nanobind/nanobind.h>

namespace velmora::binding {

namespace nb = nanobind;

// word_frequency_rank(word), reading the module's _WORD_RANK now.
nb::object word_frequency_rank(nb::handle word);
// Whether _WORD_RANK is the table the library made, unchanged since: then
// the core's copy stands for it. Asked without running code of a caller's.
bool default_word_ranks();
// is_sentence_boundary(char, next_char): a bool, or whatever next_char's
// isupper() answers.
nb::object is_sentence_boundary(nb::handle ch, nb::handle next_char);
bool is_punctuation_pause(nb::handle ch);

}  // namespace velmora::binding
