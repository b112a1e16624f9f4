// velmora.typing.utils.text_metrics: the common-word table and the character
// tests that decide the pause after a typed character.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora::typing {

inline constexpr std::size_t kWordCount = 547;

// The rank of a word that the table does not list.
inline constexpr long kUnlistedRank = 999999;

// The common words, lower-case ASCII, in ascending code-point order: a word's
// rank is its 1-based position here.
extern const std::array<std::string_view, kWordCount> kCommonWords;

// The one ASCII character that the host's lower() makes of `c`, or nothing
// when the lower-cased form is not ASCII. Besides ASCII itself only the
// KELVIN SIGN lower-cases into ASCII ("k"), so this decides exactly whether a
// lower-cased character can equal a key of an ASCII table.
std::optional<char> ascii_lower(char32_t c);

// word_frequency_rank over the default table: the word lower-cased with the
// host's rules, then looked up; kUnlistedRank for a word the table lacks.
long word_frequency_rank(std::u32string_view word);

// ".", "!", "?" and the horizontal ellipsis.
bool is_sentence_ender(char32_t c);
// The characters after an ender that end a sentence whatever follows:
// space, line feed, carriage return and tab, and no other whitespace.
bool is_sentence_break_space(char32_t c);
// ",", ";", ":" and the em dash; not the hyphen or the en dash.
bool is_pause_punctuation(char32_t c);

}  // namespace velmora::typing
