/*
 * Supplies the character and word tests that the timing and error code share. These are ASCII
 * lower-casing of one code point, a word's rank found by binary search in a sorted common-word
 * list, and the punctuation classes that decide sentence and mid-sentence pauses.
 */
#include "text_metrics.hpp"

#include <algorithm>
#include <string>

namespace velmora::typing {

// word_frequency_rank searches this list with lower_bound, so it must stay in ascending byte
// order. A word's rank is its 1-based position here, so inserting a word shifts the rank of every
// later word, and with it their hesitation extra mean.
const std::array<std::string_view, kWordCount> kCommonWords = {{
    "a", "about", "above", "after", "again", "against", "age", "ago", "air", "all", "also",
    "always", "among", "an", "and", "animal", "answer", "any", "appear", "area", "arm", "art",
    "as", "ask", "at", "away", "baby", "back", "ball", "base", "be", "bear", "beat", "because",
    "bed", "began", "begin", "behind", "believe", "best", "better", "between", "bird", "bit",
    "black", "blue", "board", "boat", "body", "book", "both", "bright", "bring", "brother",
    "brought", "burn", "busy", "but", "buy", "by", "can", "carry", "cat", "catch", "cell",
    "center", "century", "change", "check", "children", "circle", "city", "class", "clear",
    "close", "clothe", "coast", "cold", "color", "come", "common", "complete", "consider",
    "contain", "cook", "copy", "could", "count", "course", "cover", "cow", "cross", "cut",
    "dance", "day", "decide", "deep", "describe", "develop", "different", "direct", "distant",
    "divide", "do", "dog", "don", "door", "draw", "drive", "drop", "dry", "during", "early",
    "ease", "east", "eat", "edge", "egg", "eight", "either", "energy", "engine", "enough",
    "equate", "even", "ever", "example", "excite", "exercise", "eye", "face", "fact", "family",
    "far", "farm", "fast", "feel", "felt", "few", "fight", "fill", "final", "fine", "finger",
    "finish", "fire", "first", "fish", "five", "floor", "flower", "food", "foot", "for",
    "force", "forest", "found", "four", "fraction", "free", "friend", "from", "front", "full",
    "fun", "game", "gas", "gave", "general", "get", "girl", "give", "glass", "go", "gold",
    "gone", "good", "got", "govern", "grand", "grass", "great", "green", "ground", "group",
    "hair", "half", "hand", "happen", "happy", "hard", "have", "he", "hear", "heard", "heart",
    "heat", "heavy", "held", "her", "here", "high", "hill", "him", "his", "hold", "home",
    "hope", "horse", "hour", "house", "how", "hundred", "hunt", "ice", "idea", "if", "in",
    "inch", "include", "industry", "instrument", "interest", "into", "island", "it", "its",
    "job", "joy", "jump", "just", "keep", "kept", "kind", "king", "knew", "know", "land",
    "language", "large", "last", "late", "laugh", "law", "lay", "learn", "leave", "left", "leg",
    "length", "less", "let", "letter", "lie", "life", "like", "list", "listen", "little",
    "lone", "look", "love", "main", "make", "map", "mark", "material", "matter", "me",
    "measure", "meet", "men", "metal", "might", "million", "minute", "miss", "money", "month",
    "moon", "morning", "most", "mother", "mount", "mountain", "move", "multiply", "music", "my",
    "natural", "nearing", "need", "never", "new", "next", "night", "nine", "no", "north", "not",
    "nothing", "notice", "now", "numeral", "object", "ocean", "odd", "of", "off", "often", "oh",
    "on", "once", "one", "only", "open", "or", "order", "other", "our", "out", "over", "page",
    "paint", "pair", "paper", "paragraph", "pass", "past", "pattern", "people", "perhaps",
    "person", "phrase", "pick", "picture", "piece", "place", "plain", "plane", "plant", "play",
    "point", "pose", "position", "possible", "power", "present", "press", "probable", "problem",
    "produce", "product", "prove", "pull", "push", "queen", "question", "quick", "quite",
    "race", "rain", "raise", "ran", "reach", "read", "ready", "real", "reason", "record", "red",
    "region", "remember", "represent", "result", "ride", "road", "rock", "roll", "room", "root",
    "rule", "run", "safe", "sail", "sand", "sat", "saw", "say", "science", "sea", "see", "seem",
    "serve", "settle", "seven", "several", "shall", "shape", "she", "ship", "short", "sign",
    "silent", "simple", "since", "sing", "sit", "six", "size", "sky", "sleep", "slow", "snow",
    "so", "soft", "soil", "solve", "some", "song", "soon", "south", "space", "speak", "special",
    "spell", "square", "start", "state", "stay", "step", "still", "stood", "stop", "store",
    "story", "strange", "street", "strong", "study", "subject", "sudden", "summer", "sun",
    "sure", "surface", "syllable", "system", "table", "tail", "take", "talk", "tall", "teach",
    "temperature", "ten", "test", "than", "that", "the", "their", "them", "then", "there",
    "these", "they", "think", "third", "this", "those", "though", "thought", "thousands",
    "time", "tire", "to", "together", "told", "took", "top", "toward", "town", "train",
    "travel", "tree", "true", "try", "turn", "two", "type", "unit", "up", "us", "use", "usual",
    "value", "vary", "verb", "view", "village", "visit", "voice", "vowel", "walk", "wall",
    "want", "war", "warm", "watch", "wave", "way", "we", "weather", "week", "weight", "well",
    "went", "west", "what", "wheel", "when", "whether", "which", "while", "white", "who",
    "whole", "why", "wide", "wild", "will", "wind", "window", "winter", "wish", "with",
    "wonder", "wood", "work", "would", "written", "year", "yes", "yet", "you", "young", "your",
}};

// Upper-case ASCII letters are lowered, and other ASCII characters, including digits, punctuation
// and control characters, pass through unchanged. The Kelvin sign lowers to 'k'. Anything else,
// such as U+00E9, has no table form and gives nothing.
std::optional<char> ascii_lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return static_cast<char>(c - U'A' + U'a');
    if (c < 0x80) return static_cast<char>(c);
    if (c == U'\u212a') return 'k';  // KELVIN SIGN
    return std::nullopt;
}

long word_frequency_rank(std::u32string_view word) {
    // A character whose lower-cased form is not ASCII keeps the whole word
    // out of the table, whose words are all ASCII.
    std::string key;
    key.reserve(word.size());
    // Each character is lowered in turn, so "The" becomes the key "the".
    for (char32_t c : word) {
        std::optional<char> lower = ascii_lower(c);
        if (!lower) return kUnlistedRank;
        key.push_back(*lower);
    }
    // lower_bound returns the first entry not less than the key, so the equality test is what
    // rejects near misses. For example, "cats" lands on "cell" and is reported as unlisted.
    auto it = std::lower_bound(kCommonWords.begin(), kCommonWords.end(), std::string_view(key));
    if (it == kCommonWords.end() || *it != key) return kUnlistedRank;
    // Ranks are 1-based, so "a" ranks 1 and "about" ranks 2.
    return static_cast<long>(it - kCommonWords.begin()) + 1;
}

// These characters only make a sentence-end candidate, and the character that follows must still
// qualify. U+2026 (the ellipsis) counts alongside '.', '!' and '?'.
bool is_sentence_ender(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026'; }

// Only these four ASCII whitespace characters count, so other space characters such as a no-break
// space do not end a sentence.
bool is_sentence_break_space(char32_t c) {
    return c == U' ' || c == U'\n' || c == U'\r' || c == U'\t';
}

// U+2014 counts as pause punctuation, but a hyphen does not.
bool is_pause_punctuation(char32_t c) {
    return c == U',' || c == U';' || c == U':' || c == U'\u2014';
}

}  // namespace velmora::typing
