"""HandMap and its two QWERTY tables."""

import inspect
import math
import typing

import pytest

from velmora.typing.utils import hand_map
from velmora.typing.utils.hand_map import QWERTY_HAND_FINGER, QWERTY_POSITIONS, HandMap

# key hand finger row column, in the hand-and-finger table's order
TABLE = """
` L 0 0 0.0 | 1 L 0 0 1.0 | 2 L 1 0 2.0 | 3 L 2 0 3.0 | 4 L 3 0 4.0 | 5 L 3 0 5.0 | 6 R 3 0 6.0
7 R 3 0 7.0 | 8 R 2 0 8.0 | 9 R 1 0 9.0 | 0 R 0 0 10.0 | - R 0 0 11.0 | = R 0 0 12.0
q L 0 1 1.5 | w L 1 1 2.5 | e L 2 1 3.5 | r L 3 1 4.5 | t L 3 1 5.5 | y R 3 1 6.5 | u R 3 1 7.5
i R 2 1 8.5 | o R 1 1 9.5 | p R 0 1 10.5 | [ R 0 1 11.5 | ] R 0 1 12.5 | \\ R 0 1 13.5
a L 0 2 1.75 | s L 1 2 2.75 | d L 2 2 3.75 | f L 3 2 4.75 | g L 3 2 5.75 | h R 3 2 6.75
j R 3 2 7.75 | k R 2 2 8.75 | l R 1 2 9.75 | ; R 0 2 10.75 | ' R 0 2 11.75 | enter R 0 2 13.0
z L 0 3 2.25 | x L 1 3 3.25 | c L 2 3 4.25 | v L 3 3 5.25 | b L 3 3 6.25 | n R 3 3 7.25
m R 3 3 8.25 | , R 2 3 9.25 | . R 1 3 10.25 | / R 0 3 11.25
<space> R 4 4 6.0 | space R 4 4 6.0 | shift L 0 3 0.0 | ctrl L 0 4 1.0 | alt L 4 4 3.0
backspace R 0 0 13.5 | tab L 0 1 0.0 | caps L 0 2 0.0
"""
ROWS = []
for cell in TABLE.replace("\n", "|").split("|"):
    if cell.strip():
        key, hand, finger, row, col = cell.split()
        ROWS.append((" " if key == "<space>" else key, hand, int(finger), int(row), float(col)))


@pytest.fixture
def hm():
    return HandMap()


def test_tables_hold_the_layout():
    assert len(ROWS) == 56
    assert list(QWERTY_HAND_FINGER.items()) == [(k, (h, f)) for k, h, f, _, _ in ROWS]
    assert QWERTY_POSITIONS == {k: (r, c) for k, _, _, r, c in ROWS}
    for row, col in QWERTY_POSITIONS.values():
        assert type(row) is int and type(col) is float
    # grid order: row by row, left to right, then the space-bar row
    keys = list(QWERTY_POSITIONS)
    assert keys[:14] == [k for k, *_ in ROWS[:13]] + ["backspace"]
    assert keys[14:28] == ["tab"] + [k for k, *_ in ROWS[13:26]]
    assert keys[28:41] == ["caps"] + [k for k, *_ in ROWS[26:38]]
    assert keys[41:52] == ["shift"] + [k for k, *_ in ROWS[38:48]]
    assert keys[52:] == [" ", "space", "ctrl", "alt"]


def test_type_names_and_annotations():
    assert hand_map._HandFinger == typing.Tuple[str, int]
    assert hand_map._GridPos == typing.Tuple[float, float]
    assert hand_map.__annotations__ == {"QWERTY_HAND_FINGER": "Dict[str, _HandFinger]",
                                        "QWERTY_POSITIONS": "Dict[str, _GridPos]"}
    assert not hasattr(hand_map, "__all__")


def test_class_shares_the_module_tables():
    assert HandMap.hand_finger is QWERTY_HAND_FINGER
    assert HandMap.positions is QWERTY_POSITIONS
    assert vars(HandMap()) == {}
    QWERTY_HAND_FINGER["\u00e9"] = ("L", 2)
    try:
        assert HandMap().get_hand("\u00c9") == "L"
        assert hand_map.HandMap.hand_finger["\u00e9"] == ("L", 2)
    finally:
        del QWERTY_HAND_FINGER["\u00e9"]
    assert HandMap().get_hand("\u00e9") is None


@pytest.mark.parametrize("key, hand, finger", [
    ("a", "L", 0), ("J", "R", 3), ("g", "L", 3), (" ", "R", 4), ("space", "R", 4), ("SPACE", "R", 4),
    ("Space", "R", 4), ("spc", "R", 4), ("alt", "L", 4), ("BKSP", "R", 0), ("Bs", "R", 0),
    ("RET", "R", 0), ("enter", "R", 0), ("Tab", "L", 0),
    ("\u212a", "R", 2),  # KELVIN SIGN lower-cases to "k"
    ("?", None, None), ("!", None, None), (":", None, None), ("\b", None, None), ("\n", None, None),
    ("\t", None, None), ("return", None, None), ("\u00e9", None, None), ("\uff21", None, None),
    ("\u0130", None, None),  # lower-cases to two code points
    ("", None, None), ("aa", None, None), (b"a", None, None),
])
def test_hand_and_finger(hm, key, hand, finger):
    assert hm.get_hand(key) == hand
    assert hm.get_finger(key) == finger


@pytest.mark.parametrize("key, normal", [
    ("BKSP", "backspace"), ("bs", "backspace"), ("Ret", "enter"), ("SPC", "space"), (" ", "space"),
    ("Backspace", "backspace"), ("Q", "q"), ("\u212a", "k"), ("\u00c9", "\u00e9"), ("x y", "x y"),
])
def test_normalise(key, normal):
    assert HandMap._normalise(key) == normal
    assert HandMap()._normalise(key) == normal


@pytest.mark.parametrize("a, b, expect", [
    ("a", "j", True), ("a", " ", True), ("alt", "space", True), ("Q", "P", True), ("t", "y", True),
    ("f", "g", False), ("j", "spc", False), ("a", "a", False), ("a", "?", False), ("?", "a", False),
    ("?", "!", False), ("\b", "a", False),
])
def test_is_alternating(hm, a, b, expect):
    assert hm.is_alternating(a, b) is expect


@pytest.mark.parametrize("a, b, distance", [
    ("q", "w", 1.0), ("f", "j", 3.0), ("1", "backspace", 12.5), ("a", "q", 1.0307764064044151),
    ("q", "z", 2.1360009363293826), (" ", "space", 0.0), ("a", "?", 0.0), ("?", "a", 0.0),
    ("Q", "BKSP", math.hypot(12.0, -1.0)),
])
def test_finger_distance(hm, a, b, distance):
    assert hm.finger_distance(a, b) == distance


def test_every_distance_is_math_hypot(hm):
    for a, (ra, ca) in QWERTY_POSITIONS.items():
        for b, (rb, cb) in QWERTY_POSITIONS.items():
            assert hm.finger_distance(a, b) == math.hypot(cb - ca, rb - ra)


@pytest.mark.parametrize("call", [
    lambda hm: hm.get_hand(None), lambda hm: hm.get_finger(5), lambda hm: hm.is_alternating("a", None),
    lambda hm: hm.is_alternating(None, "a"), lambda hm: hm.finger_distance("a", ["q"]),
    lambda hm: HandMap._normalise(3.0),
])
def test_non_string_keys_fail_with_attribute_error(hm, call):
    with pytest.raises(AttributeError, match="lower"):
        call(hm)


class TestLateBinding:
    def test_subclass_normalise_is_used_by_every_query(self):
        class Dvorak(HandMap):
            @staticmethod
            def _normalise(key):
                return {"x": "j", "y": "a"}.get(key, key)

        d = Dvorak()
        assert (d.get_hand("x"), d.get_finger("x")) == ("R", 3)
        assert d.is_alternating("x", "y") is True
        assert d.finger_distance("y", "x") == 6.0
        assert d.get_hand("A") is None  # no lower-casing left

    def test_subclass_get_hand_is_used_by_is_alternating(self):
        asked = []

        class Counting(HandMap):
            def get_hand(self, key):
                asked.append(key)
                return "L" if key == "left" else super().get_hand(key)

        c = Counting()
        assert c.is_alternating("left", "j") is True
        assert c.is_alternating("?", "left") is False  # both hands are always looked up
        assert asked == ["left", "j", "?", "left"]

    def test_instance_tables_and_attributes(self, hm):
        hm.hand_finger = {"a": ("R", 1), "b": ("R", 2)}
        hm.positions = {"a": (0, 0.0), "b": (3, 4.0)}
        assert hm.get_hand("A") == "R" and hm.get_finger("b") == 2
        assert hm.is_alternating("a", "b") is False
        assert hm.finger_distance("a", "b") == 5.0
        hm.get_hand = lambda key: key
        assert hm.is_alternating("L", "R") is True
        assert HandMap().get_hand("a") == "L"


    @pytest.mark.parametrize("attr, value, a, b, expect", [
        ("hand_finger", {"a": ("R", 1), "b": ("L", 2)}, "a", "b", True),
        ("hand_finger", property(lambda self: {"q": ("R", 0), "w": ("L", 0)}), "q", "w", True),
        ("get_hand", lambda self, key: key, "Q", "W", True),
        ("_normalise", staticmethod(lambda key: {"x": "j"}.get(key, key)), "x", "a", True),
        ("is_alternating", lambda self, a, b: "asked", "a", "a", "asked"),
    ])
    def test_class_changes_reach_every_instance(self, hm, monkeypatch, attr, value, a, b, expect):
        assert hm.is_alternating(a, b) is not expect  # as the library made it
        monkeypatch.setattr(HandMap, attr, value)
        assert hm.is_alternating(a, b) == expect


def test_signatures():
    expect = {
        "_normalise": "(key: 'str') -> 'str'",
        "get_hand": "(self, key: 'str') -> 'Optional[str]'",
        "get_finger": "(self, key: 'str') -> 'Optional[int]'",
        "is_alternating": "(self, key_a: 'str', key_b: 'str') -> 'bool'",
        "finger_distance": "(self, key_a: 'str', key_b: 'str') -> 'float'",
    }
    for name, sig in expect.items():
        assert str(inspect.signature(getattr(HandMap, name))) == sig
    assert isinstance(vars(HandMap)["_normalise"], staticmethod)
    assert HandMap().get_hand(key="a") == "L"
    assert HandMap().finger_distance(key_b="w", key_a="q") == 1.0
    with pytest.raises(TypeError):
        HandMap(1)
