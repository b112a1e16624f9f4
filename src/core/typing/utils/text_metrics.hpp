// velmora.typing.utils.text_metrics: the common-word table and the character
// tests that decide the pause after a typed character.
#pragma once

#include <array>
#include <string_view>

namespace velmora::typing {

inline constexpr std::size_t kWordCount = 547;

// The rank of a word that the table does not list.
inline constexpr long kUnlistedRank = 999999;

// The common words, lower-case ASCII, in ascending code-point order: a word's
// rank is its 1-based position here.
extern const std::array<std::string_view, kWordCount> kCommonWords;

// ".", "!", "?" and the horizontal ellipsis.
bool is_sentence_ender(char32_t c);
// The characters after an ender that end a sentence whatever follows:
// space, line feed, carriage return and tab, and no other whitespace.
bool is_sentence_break_space(char32_t c);
// ",", ";", ":" and the em dash; not the hyphen or the en dash.
bool is_pause_punctuation(char32_t c);

}  // namespace velmora::typing
