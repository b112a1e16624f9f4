// velmora.typing.utils.text_metrics: the word ranks and the character tests.
#include "binding/typing/utils/text_metrics.hpp"

#include <optional>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "core/typing/utils/text_metrics.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

struct TextMetrics : ModuleBase {
    nb::object word_rank;  // _WORD_RANK as made
    host::WatchedTable word_rank_entries;
};
ModuleState<TextMetrics> state("velmora.typing.utils.text_metrics");  // for its current _WORD_RANK

// The code point of a one-character string. Anything else matches none of
// the character sets; like a set lookup, it must still be hashable.
std::optional<char32_t> set_member(nb::handle ch) {
    if (PyUnicode_Check(ch.ptr())) {
        if (PyUnicode_GET_LENGTH(ch.ptr()) == 1) return PyUnicode_READ_CHAR(ch.ptr(), 0);
        return std::nullopt;
    }
    if (PyObject_Hash(ch.ptr()) == -1) throw nb::python_error();
    return std::nullopt;
}

// The code point of a one-character string, compared by equality only.
std::optional<char32_t> single_char(nb::handle ch) {
    if (PyUnicode_Check(ch.ptr()) && PyUnicode_GET_LENGTH(ch.ptr()) == 1)
        return PyUnicode_READ_CHAR(ch.ptr(), 0);
    return std::nullopt;
}

// Made at the first lookup that misses, and at the next where memory ran out.
nb::handle unlisted() {
    static PyObject* rank = nullptr;
    if (!rank) rank = PyLong_FromLong(typing::kUnlistedRank);
    if (!rank) throw nb::python_error();
    return rank;
}

}  // namespace

nb::object word_frequency_rank(nb::handle word) {
    nb::object key = host::lower(word);
    // A global of this module, as the function body would read it.
    nb::object ranks = host::global(state->module, name<"_WORD_RANK">());
    if (PyDict_CheckExact(ranks.ptr())) {
        PyObject* rank = nullptr;
        if (PyDict_GetItemRef(ranks.ptr(), key.ptr(), &rank) < 0) throw nb::python_error();
        return rank ? nb::steal(rank) : nb::borrow(unlisted());
    }
    return ranks.attr("get")(key, unlisted());
}

bool default_word_ranks() {
    TextMetrics& T = *state;
    return host::holds_global(T.module, name<"_WORD_RANK">(), T.word_rank) && T.word_rank_entries.as_made();
}

nb::object is_sentence_boundary(nb::handle ch, nb::handle next_char) {
    std::optional<char32_t> c = set_member(ch);
    if (!c || !typing::is_sentence_ender(*c)) return nb::bool_(false);
    std::optional<char32_t> next = single_char(next_char);
    if (next && typing::is_sentence_break_space(*next)) return nb::bool_(true);
    // The host's isupper(), with its Unicode rules.
    return host::call_method(next_char, name<"isupper">());
}

bool is_punctuation_pause(nb::handle ch) {
    std::optional<char32_t> c = set_member(ch);
    return c && typing::is_pause_punctuation(*c);
}

void init::typing_utils_text_metrics(nb::module_ m) {
    TextMetrics& T = state.start(m);

    // The set, then the list sorted from it, then the ranks numbered from
    // the list; later changes to the set or the list change no rank.
    nb::object words = nb::steal(PySet_New(nullptr));
    if (!words) throw nb::python_error();
    nb::list word_list = host::new_list();
    nb::dict word_rank = host::new_dict();
    long rank = 0;
    for (std::string_view w : typing::kCommonWords) {
        nb::str s(w.data(), w.size());
        if (PySet_Add(words.ptr(), s.ptr()) < 0) throw nb::python_error();
        word_list.append(s);
        word_rank[s] = nb::int_(++rank);
    }
    m.attr("TOP_10K_WORDS") = words;
    m.attr("_WORD_LIST") = word_list;
    m.attr("_WORD_RANK") = word_rank;
    T.word_rank = word_rank;
    T.word_rank_entries.watch(word_rank);
    nb::dict annotations = host::new_dict();
    annotations["TOP_10K_WORDS"] = nb::str("set[str]");
    annotations["_WORD_LIST"] = nb::str("list[str]");
    annotations["_WORD_RANK"] = nb::str("dict[str, int]");
    m.attr("__annotations__") = annotations;

    def(m, "word_frequency_rank", [](nb::handle word) { return word_frequency_rank(word); },
        "def word_frequency_rank(word: str) -> int", nullptr, "word"_a.none());
    def(m, "is_sentence_boundary",
        [](nb::handle ch, nb::handle next_char) { return is_sentence_boundary(ch, next_char); },
        "def is_sentence_boundary(char: str, next_char: str) -> bool", nullptr, "char"_a.none(),
        "next_char"_a.none());
    def(m, "is_punctuation_pause", [](nb::handle ch) { return is_punctuation_pause(ch); },
        "def is_punctuation_pause(char: str) -> bool", nullptr, "char"_a.none());
}

}  // namespace velmora::binding
