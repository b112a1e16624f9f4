"""The word ranks and the sentence-boundary and punctuation tests."""

import inspect

import pytest

from velmora.typing.utils import text_metrics as tm
from velmora.typing.utils.text_metrics import is_punctuation_pause, is_sentence_boundary, word_frequency_rank


def test_tables_are_built_from_one_another():
    assert isinstance(tm.TOP_10K_WORDS, set) and len(tm.TOP_10K_WORDS) == 547
    assert tm._WORD_LIST == sorted(tm.TOP_10K_WORDS)
    assert list(tm._WORD_RANK.items()) == [(w, i) for i, w in enumerate(tm._WORD_LIST, 1)]
    assert all(w.isascii() and w.isalpha() and w.islower() and 1 <= len(w) <= 11 for w in tm.TOP_10K_WORDS)
    for word in ("is", "i", "was", "are"):
        assert word not in tm.TOP_10K_WORDS
    assert tm.__annotations__ == {"TOP_10K_WORDS": "set[str]", "_WORD_LIST": "list[str]",
                                  "_WORD_RANK": "dict[str, int]"}
    assert not hasattr(tm, "__all__")


@pytest.mark.parametrize("word, rank", [
    ("a", 1), ("about", 2), ("an", 14), ("and", 15), ("the", 460), ("The", 460), ("THE", 460),
    ("your", 547), ("instrument", tm._WORD_LIST.index("instrument") + 1),
    ("\u212aING", tm._WORD_RANK["king"]),  # KELVIN SIGN lower-cases to "k"
    ("is", 999999), ("", 999999), ("the,", 999999), (" the", 999999), ("th\u00e9", 999999),
    ("\uff54\uff48\uff45", 999999),  # full-width letters stay full-width
])
def test_word_frequency_rank(word, rank):
    assert word_frequency_rank(word) == rank
    assert word_frequency_rank(word=word) == rank


def test_ranks_come_from_the_current_rank_table(monkeypatch):
    tm.TOP_10K_WORDS.discard("the")
    monkeypatch.setattr(tm, "_WORD_LIST", [])
    try:
        assert word_frequency_rank("the") == 460  # set and list changes change no rank
    finally:
        tm.TOP_10K_WORDS.add("the")
    monkeypatch.setattr(tm, "_WORD_RANK", {"the": 3, "is": "often"})
    assert word_frequency_rank("The") == 3
    assert word_frequency_rank("IS") == "often"
    assert word_frequency_rank("a") == 999999
    monkeypatch.undo()
    assert word_frequency_rank("a") == 1


@pytest.mark.parametrize("char, next_char, expect", [
    (".", " ", True), (".", "\n", True), (".", "\r", True), (".", "\t", True),
    (".", "T", True), (".", "\u00c9", True), (".", "\u03a3", True), ("!", "A", True),
    ("?", " ", True), ("\u2026", "A", True), ("\u2026", " ", True),
    (".", "t", False), (".", "1", False), (".", "\u00a0", False), (".", "\f", False), (".", "\v", False),
    (".", "", False), (".", "(", False), (".", '"', False), (".", ".", False),
    (".", "AB", True), (".", "Ab", False),  # the host's isupper on the whole string
    (",", " ", False), ("a", "A", False), (";", "\n", False), ("..", " ", False), ("", " ", False),
    ("a", None, False), (5, " ", False), (None, None, False),
])
def test_is_sentence_boundary(char, next_char, expect):
    assert is_sentence_boundary(char, next_char) is expect
    assert is_sentence_boundary(char=char, next_char=next_char) is expect


@pytest.mark.parametrize("char, expect", [
    (",", True), (";", True), (":", True), ("\u2014", True),
    ("-", False), ("\u2013", False), (".", False), ("", False), (",,", False), (None, False), (44, False),
])
def test_is_punctuation_pause(char, expect):
    assert is_punctuation_pause(char) is expect


@pytest.mark.parametrize("call, error", [
    (lambda: word_frequency_rank(None), AttributeError),
    (lambda: is_sentence_boundary(".", None), AttributeError),
    (lambda: is_sentence_boundary("!", 5), AttributeError),
    (lambda: is_sentence_boundary(["."], " "), TypeError),
    (lambda: is_punctuation_pause([","]), TypeError),
    (lambda: is_sentence_boundary("."), TypeError),
])
def test_misuse_fails_with_host_errors(call, error):
    with pytest.raises(error):
        call()


def test_signatures():
    assert str(inspect.signature(word_frequency_rank)) == "(word: 'str') -> 'int'"
    assert str(inspect.signature(is_sentence_boundary)) == "(char: 'str', next_char: 'str') -> 'bool'"
    assert str(inspect.signature(is_punctuation_pause)) == "(char: 'str') -> 'bool'"
