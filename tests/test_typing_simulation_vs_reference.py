"""The library's keystroke simulation against the plain reference program.

With numpy's process-wide generator seeded alike, both must give the same
events to the last bit (key, and press and release times with their types),
leave the generator in the same state and the fatigue counter at the same
count, for odd profiles, hand maps, texts and changed tables, and fail alike
where they fail. Each case runs on the engine's roads (`road`): as the
library made it, which walks in the core unless the case's set-up refuses
the core (marked `as_made`), and written out with its own models or a
caller's.
"""

import json
import math
import struct
import sys
import types
import warnings
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import roads
import typing_simulation_reference as reference
from typing_simulation_reference import ScriptedDraws
from velmora.typing.models.events import KeystrokeEvent
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation import engine as library
from velmora.typing.simulation.errors import correction as library_correction
from velmora.typing.simulation.errors import injector as library_injector
from velmora.typing.simulation.errors import keyboard_layout as library_layout
from velmora.typing.simulation.timing import burst_pause as library_burst_pause
from velmora.typing.simulation.timing import digraph as library_digraph
from velmora.typing.simulation.timing import fatigue as library_fatigue
from velmora.typing.simulation.timing import hesitation as library_hesitation
from velmora.typing.simulation.timing import intraword as library_intraword
from velmora.typing.utils import text_metrics
from velmora.typing.utils.hand_map import HandMap


def long_text(n_words, seed):
    words = ("the quick brown fox jumps over lazy dog because temperature instrument I a of "
             "Σίσυφος naïve café ÜBER straße 42 3.14 e-mail don't OK x").split()
    gaps = [" "] * 12 + [", ", ". ", "! ", "? ", "\n", "\t", "  ", "; ", ": ", "—", " … ", ".\n"]
    rng = np.random.default_rng(seed)
    parts = []
    for _ in range(n_words):
        parts.append(words[rng.integers(len(words))])
        parts.append(gaps[rng.integers(len(gaps))])
    return "".join(parts)


TEXTS = [
    "The quick brown fox jumps over the lazy dog.",
    "Hello, World! Is it 5 o'clock? Yes; no: maybe\u2014later\u2026 OK.",
    "ABC 123 xYz 4.5e6 MiXeD CaSe tt hh",
    "  leading\tand\ntrailing  double  spaces \r\n ",
    "Caf\u00e9 stra\u00dfe \u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2 \U0001F600 na\u00efve \u2026 \u2014 \u00dcBER \u212a \u0130",
    "lone \ud800 surrogates\udfff. Tab\tand\x00nul",
    "",
    "x",
    " ",
    "Q",
    ".",
    long_text(120, 1),
]

class Real(float):
    """A float of a caller's class that computes as a float."""


# Numbers of a caller's class whose own operations the program meets: the
# clock's first is `current_time_ms += pause_ms`, the counter's `+= 1`.
class Late(float):
    """A clock whose += runs a second late."""

    def __iadd__(self, other):
        return float(self) + float(other) + 1000.0


class LateInt(int):
    def __iadd__(self, other):
        return int(self) + int(other) + 1000


class _RunsLate:
    def __iadd__(self, other):
        return float(self) + float(other) + 1000.0


class LateByAMixin(float, _RunsLate):
    """Its += is found after float's namespace, which has none."""


class LateBelow(Late):
    """Its own namespace holds nothing: Late's += answers."""


class Named(Real):
    """Adds a method and a docstring, and computes as a float."""

    def describe(self):
        return f"{self} ms"


class Start(float):
    """A start that adds the first pause to itself its own way."""

    def __iadd__(self, other):
        return self + other + 0.5


class Whole(int):
    """An int of a caller's class that computes as an int."""


class Rate(float):
    """An error rate whose own comparison says no draw falls below it."""

    def __le__(self, other):
        return True


class Length(int):
    """A threshold whose own comparison says every word reaches it."""

    def __le__(self, other):
        return True


class Computed(TypistProfile):
    """A profile whose error rate is a property, beside the value it stores."""

    error_rate = property(lambda self: 0.5, lambda self, value: self.__dict__.__setitem__("error_rate", value))


class Forwarding(TypistProfile):
    """A profile that reads its fields its own way."""

    def __getattribute__(self, name):
        value = object.__getattribute__(self, name)
        return 3 * value if name == "burst_pause_scale" else value


def without(profile, field):
    """The profile with a field left to its class's default."""
    delattr(profile, field)
    return profile


class Style(str):
    """A correction style that compares without regard to case."""

    def __eq__(self, other):
        return isinstance(other, str) and self.lower() == other.lower()

    __hash__ = str.__hash__


PROFILES = {
    "expert": TypistProfile.expert(),
    "average": TypistProfile(),
    "novice": TypistProfile.novice(),
    "error-prone, delayed": TypistProfile(error_rate=0.45, correction_style="delayed"),
    "always mistyping": TypistProfile(error_rate=1.0, fatigue_coefficient=0.01),
    "odd numbers": TypistProfile(error_rate=0.2, fatigue_coefficient=-0.002, intraword_curve_sharpness=-0.7,
                                 burst_pause_scale=0.0, hesitation_word_length_threshold=0,
                                 hesitation_frequency_threshold=-5, correction_style="IMMEDIATE"),
    "not a number": TypistProfile(error_rate=math.nan, intraword_curve_sharpness=math.inf),
    "numpy and int fields": TypistProfile(error_rate=np.float32(0.3), burst_pause_scale=np.int64(2),
                                          hesitation_word_length_threshold=np.int64(4),
                                          hesitation_frequency_threshold=2.5e2,
                                          correction_style=np.str_("immediate")),
    "numpy numbers in the clock": TypistProfile(intraword_curve_sharpness=np.float32(0.3),
                                                fatigue_coefficient=np.float64(0.001), error_rate=0.1),
    "int numbers in the clock": TypistProfile(intraword_curve_sharpness=1, fatigue_coefficient=0, error_rate=0),
    "a namespace": types.SimpleNamespace(**vars(TypistProfile.novice())),
    # As a config file or a numpy table hands them over.
    "loaded from JSON": TypistProfile(**json.loads(
        '{"error_rate": 0.05, "correction_style": "immediate", "hesitation_word_length_threshold": 6, '
        '"hesitation_frequency_threshold": 400, "burst_pause_scale": 1, "intraword_curve_sharpness": 2, '
        '"fatigue_coefficient": 0}')),
    "an int coefficient": TypistProfile(fatigue_coefficient=3, error_rate=0.2),
    "numpy float64 fields": TypistProfile(**{k: np.float64(v) if type(v) is float else v
                                             for k, v in vars(TypistProfile.novice()).items()}),
    "numpy integer fields": TypistProfile(error_rate=np.uint8(0), burst_pause_scale=np.int16(2),
                                          intraword_curve_sharpness=np.int64(1),
                                          hesitation_word_length_threshold=np.int8(5),
                                          hesitation_frequency_threshold=np.uint64(300)),
    "numpy int64 and int32 fields": TypistProfile(burst_pause_scale=np.int64(3), intraword_curve_sharpness=np.int32(2),
                                                  hesitation_frequency_threshold=np.int64(5000), error_rate=0.2),
    "fractional thresholds": TypistProfile(hesitation_word_length_threshold=4.5,
                                           hesitation_frequency_threshold=np.float64(299.5)),
    "float subclass fields": TypistProfile(**{k: Real(v) if type(v) is float else v
                                              for k, v in vars(TypistProfile.average()).items()}),
    # Where numpy's or Python's arithmetic gives what doubles would not.
    "an int coefficient past 2**53": TypistProfile(fatigue_coefficient=2**53 + 1),
    "a numpy integer coefficient": TypistProfile(fatigue_coefficient=np.int64(1)),
    "numpy float32 fields": TypistProfile(**{k: np.float32(v) if type(v) is float else v
                                             for k, v in vars(TypistProfile.novice()).items()}),
    # Fields read as the profile's class reads them.
    "a field left to its class's default": without(TypistProfile.novice(), "error_rate"),
    "a field read through a property": Computed(),
    "fields read its own way": Forwarding(),
    # A field of a caller's class: one that compares its own way is asked.
    "int subclass fields": TypistProfile(error_rate=0.2, burst_pause_scale=Whole(2), intraword_curve_sharpness=Whole(1),
                                         fatigue_coefficient=Whole(0), hesitation_word_length_threshold=Whole(6),
                                         hesitation_frequency_threshold=Whole(400)),
    "an error rate comparing its own way": TypistProfile(error_rate=Rate(0.5)),
    "a threshold comparing its own way": TypistProfile(hesitation_word_length_threshold=Length(99)),
    "a style comparing its own way": TypistProfile(error_rate=0.5, correction_style=Style("IMMEDIATE")),
    "a numpy str style": TypistProfile(error_rate=0.5, correction_style=np.str_("delayed")),
    "a style with a NUL": TypistProfile(error_rate=0.5, correction_style="immediate\x00"),
    # Thresholds no word reaches, or every word does, however the core holds them.
    "thresholds never met, as floats": TypistProfile(hesitation_word_length_threshold=math.nan,
                                                     hesitation_frequency_threshold=float(sys.maxsize)),  # 2**63
    "thresholds never met, past int64": TypistProfile(hesitation_word_length_threshold=2**63,
                                                      hesitation_frequency_threshold=2**63),
    "a length threshold always met, past int64": TypistProfile(hesitation_word_length_threshold=-(2**63) - 1,
                                                               hesitation_frequency_threshold=10**6),
    "a frequency threshold of minus infinity": TypistProfile(hesitation_word_length_threshold=99,
                                                             hesitation_frequency_threshold=-math.inf),
    "a numpy NaN threshold": TypistProfile(hesitation_frequency_threshold=np.float64(math.nan)),
    "a numpy infinite error rate": TypistProfile(error_rate=np.float64(math.inf)),
    # Ints and numpy integers at 2**53, and past it.
    "ints at 2**53": TypistProfile(intraword_curve_sharpness=2**53, burst_pause_scale=-(2**53)),
    "an int sharpness past 2**53": TypistProfile(intraword_curve_sharpness=2**53 + 1),
    "an int scale past -2**53": TypistProfile(burst_pause_scale=-(2**53) - 1),
    "an int coefficient of 2**53": TypistProfile(fatigue_coefficient=2**53),  # its products leave 2**53
    "numpy integers at 2**53": TypistProfile(intraword_curve_sharpness=np.int64(2**53),
                                             burst_pause_scale=np.int64(-(2**53)),
                                             hesitation_frequency_threshold=np.uint64(2**53)),
    "a numpy int64 past 2**53": TypistProfile(hesitation_frequency_threshold=np.int64(2**53 + 1)),
    "a numpy int64 past -2**53": TypistProfile(hesitation_frequency_threshold=np.int64(-(2**53) - 1)),
    "a numpy uint64 past 2**53": TypistProfile(hesitation_frequency_threshold=np.uint64(2**53 + 1)),
    # Where numpy computes a term of the clock, every term within its quiet
    # range (zero, or 2**-200 to 2**200 in magnitude), and past it.
    "numpy's quiet range at its edges": TypistProfile(intraword_curve_sharpness=np.float64(2.0**200),
                                                      burst_pause_scale=0.0, fatigue_coefficient=-(2.0**-200)),
    "a numpy sharpness past the quiet range": TypistProfile(
        intraword_curve_sharpness=np.float64(math.nextafter(2.0**200, math.inf))),
    "a coefficient below it, with a numpy sharpness": TypistProfile(
        intraword_curve_sharpness=np.int64(1), fatigue_coefficient=math.nextafter(2.0**-200, 0)),
    "a scale past it, with a numpy coefficient": TypistProfile(
        fatigue_coefficient=np.float64(0.001), burst_pause_scale=-math.nextafter(2.0**200, math.inf)),
    "floats past it, with no numpy": TypistProfile(burst_pause_scale=2.0**201, intraword_curve_sharpness=2.0**-201,
                                                   fatigue_coefficient=-(2.0**201)),
    "a numpy scale at its edge": TypistProfile(burst_pause_scale=np.float64(-(2.0**200))),
    "a numpy scale past it": TypistProfile(burst_pause_scale=np.float64(math.nextafter(2.0**200, math.inf))),
}


def written_out(why):
    """A case whose set-up refuses the walk in the core from the start."""
    return pytest.mark.as_made("written out", why)


def cases(names, marks):
    """The case names, each marked as `marks` gives for it."""
    return [pytest.param(name, marks=marks[name]) if name in marks else name for name in names]


# The walk in the core reads a profile's numbers where it computes with them
# as the Python expressions do: not numpy's float32, ints or numpy integers
# past 2**53, an int coefficient whose products leave 2**53, numpy's integer
# arithmetic, numpy values its scalar operations may overflow, or numpy's
# NaN and infinities compared; nor a field whose class compares its own way,
# nor one read through code of the profile's class.
PROFILE_CASES = cases(PROFILES, {
    **dict.fromkeys(
        ["numpy and int fields", "numpy numbers in the clock", "an int coefficient past 2**53",
         "a numpy integer coefficient", "numpy float32 fields", "a numpy NaN threshold",
         "a numpy infinite error rate", "an int sharpness past 2**53", "an int scale past -2**53",
         "an int coefficient of 2**53", "a numpy int64 past 2**53", "a numpy int64 past -2**53",
         "a numpy uint64 past 2**53", "a numpy sharpness past the quiet range",
         "a coefficient below it, with a numpy sharpness", "a scale past it, with a numpy coefficient",
         "a numpy scale past it"],
        written_out("profile numbers the core does not compute with as Python does")),
    **dict.fromkeys(
        ["an error rate comparing its own way", "a threshold comparing its own way", "a style comparing its own way"],
        written_out("a profile field whose class compares its own way")),
    **dict.fromkeys(["a field read through a property", "fields read its own way"],
                    written_out("a profile whose class reads a field its own way")),
})


def bits(x):
    """A value to the bit: its type, and a float's eight bytes."""
    return type(x).__name__, struct.pack("<d", x) if isinstance(x, float) else repr(x)


def fingerprint(events):
    assert type(events) is list
    return [(type(e).__name__, type(e.key).__name__, e.key, bits(e.press_time_ms), bits(e.release_time_ms))
            for e in events]


def generator_state():
    name, keys, pos, has_gauss, cached = np.random.get_state()
    return name, keys.tobytes(), pos, has_gauss, cached


def typed(module, profile, texts, seed, start=0.0, hand_map=None, prepare=lambda engine: engine):
    """One engine, after seeding, types the texts in turn and then, after
    reset_session, the first once more: what each call gave with the counter
    after it, and the generator's state at the end."""
    np.random.seed(seed)
    engine = prepare(module.SimulationEngine(profile, hand_map))
    out = [(fingerprint(engine.type_text(text, start)), engine.fatigue.keystroke_count) for text in texts]
    engine.reset_session()
    out.append((fingerprint(engine.type_text(texts[0], start)), engine.fatigue.keystroke_count))
    out.append(generator_state())
    return out


def assert_same(got, expected):
    """Call by call, so a difference shows where it starts."""
    assert len(got) == len(expected)
    for call, (a, b) in enumerate(zip(got, expected)):
        assert a == b, call


class TestSameEvents:
    STARTS = [0.0, 1234.5, 7, -50.25, True, 10**20, np.float64(12.75), np.int32(-3), Real(2.5),
              np.int64(1_712_345_678_901), np.uint64(7), 2**1024 - 2**970 - 1]  # the largest int a float holds

    @pytest.mark.parametrize("name", PROFILE_CASES)
    def test_texts_in_turn_on_one_engine(self, road, name):
        profile = PROFILES[name]
        for seed in range(4):
            start = self.STARTS[seed]
            expected = typed(reference, profile, TEXTS, seed, start)
            assert_same(typed(library, profile, TEXTS, seed, start, prepare=road), expected)

    @pytest.mark.parametrize("name", ["average", "novice", "error-prone, delayed"])
    def test_many_seeds(self, name):
        profile, texts = PROFILES[name], TEXTS[:2]
        for seed in range(150):
            assert_same(typed(library, profile, texts, seed), typed(reference, profile, texts, seed))

    @pytest.mark.parametrize("name", ["novice", "always mistyping"])
    def test_long_text(self, road, name):
        text = long_text(1500, 7)
        for seed in (3, 4):
            expected = typed(reference, PROFILES[name], [text], seed, 100.0)
            assert_same(typed(library, PROFILES[name], [text], seed, 100.0, prepare=road), expected)

    def test_every_start(self, road):
        for start in self.STARTS:
            expected = typed(reference, PROFILES["novice"], TEXTS[1:2], 11, start)
            assert typed(library, PROFILES["novice"], TEXTS[1:2], 11, start, prepare=road) == expected

    OWN = written_out("a start with an operation of its own")

    @pytest.mark.parametrize("start", [pytest.param(Late(10.0), id="a float subclass's +=", marks=OWN),
                                       pytest.param(LateInt(10), id="an int subclass's +=", marks=OWN),
                                       pytest.param(LateByAMixin(10.0), id="+= from a mixin after float", marks=OWN),
                                       pytest.param(LateBelow(10.0), id="+= from a class between", marks=OWN),
                                       pytest.param(Named(10.0), id="a subclass with a method of its own")])
    def test_a_start_of_a_number_subclass(self, road, start):
        expected = typed(reference, PROFILES["novice"], TEXTS[:2], 11, start)
        assert typed(library, PROFILES["novice"], TEXTS[:2], 11, start, prepare=road) == expected

    @written_out("a counter whose += is its own")
    def test_a_counter_of_an_int_subclass(self, road):
        def counted(module):
            np.random.seed(5)
            engine = module.SimulationEngine(PROFILES["novice"])
            if module is library:
                engine = road(engine)
            engine.fatigue.keystroke_count = LateInt(3)
            out = fingerprint(engine.type_text(TEXTS[1]))
            return out, engine.fatigue.keystroke_count, type(engine.fatigue.keystroke_count)

        assert counted(library) == counted(reference)

    # The walk in the core keeps the fatigue counter as a machine integer, and
    # an int coefficient's products with it within 2**53: it takes a text
    # only while its keystrokes (two counts a character) keep both so. Past
    # that, the text is written out; typed again after the reset, it is not.
    SHORT = TEXTS[1]
    COUNTERS = {
        "a counter ending at the int64 edge": (2**63 - 1 - 2 * len(SHORT), 0.0002),
        "a counter ending past it": (2**63 - 2 * len(SHORT), 0.0002),
        "an int coefficient's products ending at 2**53": (2**33 - 2 * len(SHORT), 2**20),
        "an int coefficient's products ending past it": (2**33 - 2 * len(SHORT) + 1, 2**20),
    }

    @pytest.mark.parametrize("name", cases(COUNTERS, dict.fromkeys(
        ["a counter ending past it", "an int coefficient's products ending past it"],
        pytest.mark.as_made("partly in the core", "a counter the keystrokes take out of the core's range"))))
    def test_a_counter_near_the_edge_of_the_core(self, road, name):
        count, coefficient = self.COUNTERS[name]

        def counting(engine):
            engine.fatigue.keystroke_count = count
            return engine

        profile = TypistProfile(fatigue_coefficient=coefficient, error_rate=0.2)
        expected = typed(reference, profile, [self.SHORT], 9, prepare=counting)
        assert typed(library, profile, [self.SHORT], 9, prepare=lambda e: road(counting(e))) == expected

    @written_out("a start whose arithmetic numpy does in float32 or float16, or may overflow, or that adds its own way")
    @pytest.mark.parametrize("start", [np.float32(12.75), np.float16(-3.5),
                                       np.float64(math.nextafter(2.0**200, math.inf)), Start(2.5)])
    def test_a_start_the_core_does_not_follow(self, road, start):
        expected = typed(reference, PROFILES["novice"], TEXTS[1:2], 11, start)
        assert typed(library, PROFILES["novice"], TEXTS[1:2], 11, start, prepare=road) == expected

    @written_out("a start too large for a float")
    def test_a_start_too_large_for_a_float_fails_as_in_python(self, road):
        def attempt(module, prepare):
            np.random.seed(3)
            engine = prepare(module.SimulationEngine(PROFILES["novice"]))
            with pytest.raises(OverflowError) as caught:
                engine.type_text(TEXTS[1], 2**1024 - 2**970)
            return str(caught.value), engine.fatigue.keystroke_count, generator_state()

        assert attempt(library, road) == attempt(reference, lambda e: e)

    @written_out("numpy values whose scalar arithmetic overflows")
    def test_numpy_warns_where_its_arithmetic_overflows(self, road):
        profile = TypistProfile(intraword_curve_sharpness=np.float64(1e306))

        def run(module, prepare):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                out = typed(module, profile, TEXTS[:2], 3, prepare=prepare)
            return out, [(w.category, str(w.message)) for w in caught]

        expected = run(reference, lambda e: e)
        assert expected[1]
        assert run(library, road) == expected

    TEXT_CLASSES = {
        "numpy.str_": np.str_,
        "a str subclass": type("Text", (str,), {}),
        "one indexing its own way": type("Text", (str,), {"__getitem__": lambda self, i: str.__getitem__(self, i)}),
        "one iterating its own way": type("Text", (str,), {"__iter__": lambda self: iter(list(str(self)))}),
        "one measuring its own way": type("Text", (str,), {"__len__": lambda self: str.__len__(self)}),
    }

    @pytest.mark.parametrize("name", cases(TEXT_CLASSES, dict.fromkeys(
        ["one indexing its own way", "one iterating its own way", "one measuring its own way"],
        written_out("a text whose class reads its characters its own way"))))
    def test_a_text_of_a_str_class(self, road, name):
        text = self.TEXT_CLASSES[name](TEXTS[1] + " " + TEXTS[4] + " " + TEXTS[11])
        expected = typed(reference, PROFILES["error-prone, delayed"], [text], 6)
        assert typed(library, PROFILES["error-prone, delayed"], [text], 6, prepare=road) == expected


class TestAnyText:
    @settings(max_examples=150, deadline=None, derandomize=True)
    @given(text=st.text(max_size=40) | st.text(" .,!?\u2026\u2014;:\n\taAeEtThH1", max_size=40),
           seed=st.integers(0, 2**32 - 1))
    def test_same_events(self, text, seed):
        for profile in (PROFILES["error-prone, delayed"], PROFILES["odd numbers"]):
            assert typed(library, profile, [text], seed) == typed(reference, profile, [text], seed)


class AnsweringInNumpy(HandMap):
    def is_alternating(self, key_a, key_b):
        return np.bool_(super().is_alternating(key_a, key_b))


class Failing:
    def is_alternating(self, key_a, key_b):
        raise LookupError(key_a)


class EmptyTables(HandMap):
    hand_finger = {}


class Drawing(HandMap):
    """A subclass whose answer first draws from numpy's process-wide
    generator, in the middle of the call's own draws."""

    def is_alternating(self, key_a, key_b):
        np.random.random()
        return super().is_alternating(key_a, key_b)


def no_hand_map(engine):
    engine.hand_map = None
    return engine


class TestHandMaps:
    HAND_MAPS = {
        "a hand map": (HandMap(), None),
        "a subclass answering numpy bools": (AnsweringInNumpy(), None),
        "one that fails": (Failing(), None),
        "a subclass with empty tables": (EmptyTables(), None),
        "a subclass that draws": (Drawing(), None),
        "none at all": (None, no_hand_map),
    }

    @pytest.mark.parametrize("name", cases(HAND_MAPS, {
        name: written_out("a hand map of the caller's class, or none") for name in HAND_MAPS if name != "a hand map"}))
    def test_same_events(self, road, name):
        hand_map, change = self.HAND_MAPS[name]
        prepare = (lambda e: road(change(e))) if change else road
        for profile in (PROFILES["average"], PROFILES["error-prone, delayed"]):
            for seed in range(3):
                expected = typed(reference, profile, TEXTS[:5], seed, hand_map=hand_map, prepare=change or (lambda e: e))
                assert typed(library, profile, TEXTS[:5], seed, hand_map=hand_map, prepare=prepare) == expected


class Decision:
    """A caller's decision record, built by keyword, that presses the keys
    in the other order."""

    def __init__(self, error_type, keys_to_type, intended_key):
        self.error_type, self.keys_to_type, self.intended_key = error_type, keys_to_type[::-1], intended_key


class Event(KeystrokeEvent):
    pass


def later_release(self, key, press_time_ms, release_time_ms):
    """A caller's __init__ for the library's own event record: each event
    released a millisecond later."""
    self.key, self.press_time_ms, self.release_time_ms = key, press_time_ms, release_time_ms + 1.0


# The engine's own rule for the pairs outside the table decides only where
# it has no hand map, and the walk in the core needs one.
LOCAL_RULE = ["left hand", "local rule"]


class TestChangedTablesAndNames:
    # Each change is made between two calls on one engine, in the library's
    # module and in the reference's alike (the word ranks are the library's
    # own in both): the second call must follow it as the reference does. As
    # made, the core walks the first call and sees the change: the second is
    # written out.
    CHANGES = {
        "digraph table": lambda mp, m: (
            mp.setitem(m.digraph.DEFAULT_DIGRAPH_TABLE, ("o", " "), (10.0, 1.0, 500.0, 5.0)),
            mp.setitem(m.digraph.DEFAULT_DIGRAPH_TABLE, ("t", "h"), None),
            mp.delitem(m.digraph.DEFAULT_DIGRAPH_TABLE, ("h", "e"))),
        "key grid": lambda mp, m: (
            mp.setitem(m.layout.QWERTY_GRID, "\u00e9", (2, 11)), mp.delitem(m.layout.QWERTY_GRID, "e"),
            mp.setitem(m.layout.QWERTY_GRID, "o", (1.5, 8))),
        "a new key grid": lambda mp, m: mp.setattr(m.layout, "QWERTY_GRID", {"a": (0, 0), "e": (0, 1)}),
        "word ranks": lambda mp, m: (
            mp.setitem(text_metrics._WORD_RANK, "quick", 10**6), mp.delitem(text_metrics._WORD_RANK, "the"),
            mp.setitem(text_metrics._WORD_RANK, "fox", 2.5)),
        "word ranks cleared": lambda mp, m: text_metrics._WORD_RANK.clear(),
        "left hand": lambda mp, m: mp.setattr(m.digraph, "LEFT_HAND", set("yuiop ")),
        "local rule": lambda mp, m: mp.setattr(m.digraph, "_is_alternating_local", lambda a, b: a < b),
        "word rank function": lambda mp, m: mp.setattr(m.hesitation, "word_frequency_rank",
                                                        lambda word: 50 * len(word)),
        "sentence test": lambda mp, m: mp.setattr(m.burst_pause, "is_sentence_boundary", lambda c, n: c in "aeiou"),
        "pause test": lambda mp, m: mp.setattr(m.burst_pause, "is_punctuation_pause", lambda c: c == "o"),
        "event record": lambda mp, m: (mp.setattr(m.engine, "KeystrokeEvent", Event),
                                       mp.setattr(m.correction, "KeystrokeEvent", Event)),
        "decision record": lambda mp, m: mp.setattr(m.injector, "ErrorDecision", Decision),
        # The record classes themselves changed: their own __init__ replaced.
        "event record's __init__": lambda mp, m: mp.setattr(m.correction.KeystrokeEvent, "__init__", later_release),
        "decision record's __init__": lambda mp, m: mp.setattr(m.injector.ErrorDecision, "__init__",
                                                               Decision.__init__),
    }
    OURS = types.SimpleNamespace(digraph=library_digraph, layout=library_layout, hesitation=library_hesitation,
                                 burst_pause=library_burst_pause, engine=library, injector=library_injector,
                                 correction=library_correction)
    THEIRS = types.SimpleNamespace(**{name: reference for name in vars(OURS)})

    def two_calls(self, monkeypatch, modules, change, prepare=lambda engine: engine):
        text = TEXTS[0] + " " + TEXTS[4]
        # A deleted key comes back at the end: the tables are restored in order.
        tables = [modules.digraph.DEFAULT_DIGRAPH_TABLE, modules.layout.QWERTY_GRID, text_metrics._WORD_RANK]
        saved = [dict(table) for table in tables]
        try:
            np.random.seed(5)
            engine = prepare(modules.engine.SimulationEngine(TypistProfile(error_rate=0.3)))
            if change in LOCAL_RULE:
                engine.hand_map = None
            with roads.taken() as first:
                before = fingerprint(engine.type_text(text))
            if change:
                self.CHANGES[change](monkeypatch, modules)
            with roads.taken() as second:
                after = fingerprint(engine.type_text(text))
        finally:
            monkeypatch.undo()
            for table, contents in zip(tables, saved):
                table.clear()
                table.update(contents)
        return (before, after, engine.fatigue.keystroke_count, generator_state()), (first, second)

    @pytest.mark.parametrize("change", cases(CHANGES, {
        name: written_out("no hand map") if name in LOCAL_RULE else
        pytest.mark.as_made("partly in the core", "the change sends the second call down the walk written out")
        for name in CHANGES}))
    def test_obeyed_from_the_next_call(self, road, monkeypatch, change):
        expected, _ = self.two_calls(monkeypatch, self.THEIRS, change)
        got, (first, second) = self.two_calls(monkeypatch, self.OURS, change, road)
        assert got == expected
        if road.param == "as made" and change not in LOCAL_RULE:
            assert "typed written out" not in first and "typed in the core" not in second
        assert expected != self.two_calls(monkeypatch, self.THEIRS, None)[0]  # the change shows


@pytest.mark.as_made("written out", "scripted draws, and profiles, texts or starts the walk in the core does not take")
class TestSameFailures:
    """Where the reference fails, the library fails alike: the same error at
    the same draw, the counter as far as it got, nothing returned."""

    def failing_profile(self, missing=None, **fields):
        values = vars(TypistProfile(error_rate=0.3)) | fields
        if missing:
            del values[missing]
        return types.SimpleNamespace(**values)

    CASES = {
        "start too large for a float": dict(start=10**400),
        "start that is text": dict(start="0"),
        "text that is a list": dict(text=list("ab cd")),
        "text that is a number": dict(text=12),
        "no length threshold": dict(missing="hesitation_word_length_threshold"),
        "no frequency threshold": dict(missing="hesitation_frequency_threshold"),
        "no sharpness": dict(missing="intraword_curve_sharpness"),
        "no error rate": dict(missing="error_rate"),
        "no correction style": dict(missing="correction_style", error_rate=1.0),
        "no pause scale": dict(missing="burst_pause_scale"),
        "sharpness that is text": dict(intraword_curve_sharpness="x"),
        "error rate of None": dict(error_rate=None),
        "scale that is text": dict(burst_pause_scale="2"),
        "threshold of None": dict(hesitation_frequency_threshold=None, hesitation_word_length_threshold=99),
    }

    @pytest.mark.parametrize("case", CASES)
    def test_same_error_at_the_same_draw(self, road, case):
        fields = dict(self.CASES[case])
        start, text = fields.pop("start", 0.0), fields.pop("text", "Hi there, quick fox.")

        def attempt(module, prepare):
            np.random.seed(2)
            engine = prepare(module.SimulationEngine(self.failing_profile(**fields)))
            with ScriptedDraws() as recorded:
                with pytest.raises(Exception) as caught:
                    engine.type_text(text, start)
            return type(caught.value), str(caught.value), recorded.calls, engine.fatigue.keystroke_count

        assert attempt(library, road) == attempt(reference, lambda e: e)

    def test_a_hand_map_that_exits_midway(self, road):
        class Exiting(HandMap):
            asked = 0

            def is_alternating(self, key_a, key_b):
                type(self).asked += 1
                if type(self).asked == 4:
                    raise SystemExit(2)
                return super().is_alternating(key_a, key_b)

        def attempt(module, prepare):
            Exiting.asked = 0
            np.random.seed(8)
            engine = prepare(module.SimulationEngine(TypistProfile(error_rate=0.5), Exiting()))
            with ScriptedDraws() as recorded:
                with pytest.raises(SystemExit):
                    engine.type_text("a quick brown fox")
            return recorded.calls, engine.fatigue.keystroke_count, generator_state()

        assert attempt(library, road) == attempt(reference, lambda e: e)


# --- each model's methods on odd arguments ---------------------------------------

def deep_bits(value):
    """A result to the bit: floats by their bytes, records by their fields,
    containers item by item, everything else by type and repr."""
    if isinstance(value, float) and type(value) is float:
        return "float", struct.pack("<d", value)
    if isinstance(value, (list, tuple)):
        return type(value).__name__, [deep_bits(v) for v in value]
    if hasattr(value, "__dataclass_fields__"):
        return type(value).__name__, [(k, deep_bits(getattr(value, k))) for k in value.__dataclass_fields__]
    return type(value).__name__, repr(value)


def outcome(call, script=()):
    """What a call gives, with the draws it asked for (answered by `script`,
    then by the seeded generator): its result, or its error's type and text."""
    np.random.seed(0)
    with ScriptedDraws(script) as recorded:
        try:
            result = ("result", deep_bits(call()))
        except Exception as e:  # noqa: BLE001 - the error is what is compared
            result = ("error", type(e).__name__, str(e))
    return result, recorded.calls


LIBRARY = types.SimpleNamespace(engine=library, digraph=library_digraph, intraword=library_intraword, fatigue=library_fatigue,
                                hesitation=library_hesitation, burst_pause=library_burst_pause,
                                layout=library_layout, injector=library_injector, correction=library_correction)
REFERENCE = types.SimpleNamespace(**{name: reference for name in vars(LIBRARY)})


def fatigue_apply(coefficient, count, base):
    def call(m):
        model = m.fatigue.FatigueModel(TypistProfile(fatigue_coefficient=coefficient))
        model.keystroke_count = count
        return model.apply(base), model.keystroke_count
    return call


def pause_before(word, length, frequency):
    profile = types.SimpleNamespace(hesitation_word_length_threshold=length, hesitation_frequency_threshold=frequency)
    return lambda m: m.hesitation.HesitationModel().pause_before_word(word, profile)


def pause_after(ch, following, scale):
    return lambda m: m.burst_pause.BurstPauseModel().pause_after(ch, following,
                                                                 types.SimpleNamespace(burst_pause_scale=scale))


def decide(intended, following, rate):
    return lambda m: m.injector.ErrorInjector(types.SimpleNamespace(error_rate=rate),
                                              m.layout.KeyboardLayout()).decide(intended, following)


def correct(keys, now, style, intended="T"):
    return lambda m: m.correction.CorrectionModel(types.SimpleNamespace(correction_style=style)).build_correction(
        types.SimpleNamespace(keys_to_type=keys, intended_key=intended), now)


def word(method, text, i):
    return lambda m: getattr(m.engine.SimulationEngine(TypistProfile()), method)(text, i)


def sample(a, b, hand_map=None, table=None):
    def call(m):
        model = m.digraph.DigraphTimingModel()
        if table is not None:
            model.table = table
        return model.sample(a, b, hand_map)
    return call


class TestMethodsAlike:
    CALLS = {
        # the word questions
        "context past the end": (word("_get_word_context", "hello", 7), ()),
        "context before the start": (word("_get_word_context", "hello", -7), ()),
        "context from the end": (word("_get_word_context", "hel lo", -3), ()),
        "context in a list": (word("_get_word_context", ["a", " ", "b", "c"], 2), ()),
        "context in bytes": (word("_get_word_context", b"ab cd", 3), ()),
        "context at a float": (word("_get_word_context", "ab cd", 2.0), ()),
        "context at a huge position": (word("_get_word_context", "ab cd", 2**70), ()),
        "context at a bool": (word("_get_word_context", "ab cd", True), ()),
        "context of non-ASCII": (word("_get_word_context", "\u00e9t\u00e9 \U0001F600x \u2014", 5), ()),
        "word from the end": (word("_get_current_word", "hel lo", -3), ()),
        "word of an empty text": (word("_get_current_word", "", 0), ()),
        "word in a tuple": (word("_get_current_word", ("a", "b", " ", "c"), 0), ()),
        "word past the end": (word("_get_current_word", "ab", 5), ()),
        # the curve
        "curve, ints and a float": (lambda m: m.intraword.IntraWordCurve().scale_factor(1, 5, 0.3), ()),
        "curve, an int sharpness": (lambda m: m.intraword.IntraWordCurve().scale_factor(1, 5, 2), ()),
        "curve, numpy numbers": (lambda m: m.intraword.IntraWordCurve().scale_factor(
            np.int64(2), np.int64(7), np.float32(0.3)), ()),
        "curve, float positions": (lambda m: m.intraword.IntraWordCurve().scale_factor(1.5, 6.0, 0.3), ()),
        "curve, a fraction": (lambda m: m.intraword.IntraWordCurve().scale_factor(1, 5, Fraction(1, 3)), ()),
        "curve, text sharpness": (lambda m: m.intraword.IntraWordCurve().scale_factor(1, 5, "x"), ()),
        "curve, infinite angle": (lambda m: m.intraword.IntraWordCurve().scale_factor(math.inf, 5, 0.3), ()),
        "curve, huge word": (lambda m: m.intraword.IntraWordCurve().scale_factor(3, 2**70, 0.3), ()),
        "curve, a bool length": (lambda m: m.intraword.IntraWordCurve().scale_factor(1, True, "x"), ()),
        # fatigue
        "fatigue, floats": (fatigue_apply(0.001, 10, 80.0), ()),
        "fatigue, numpy coefficient": (fatigue_apply(np.float32(0.001), 10, 80.0), ()),
        "fatigue, fraction base": (fatigue_apply(0.001, 10, Fraction(1, 3)), ()),
        "fatigue, float counter": (fatigue_apply(0.001, 2.5, 80.0), ()),
        "fatigue, huge counter": (fatigue_apply(0.001, 2**70, 80.0), ()),
        "fatigue, counter at the int64 edge": (fatigue_apply(0.5, 2**63 - 1, 80.0), ()),
        "fatigue, text base": (fatigue_apply(0.001, 0, "80"), ()),
        # hesitation
        "hesitation, numpy thresholds": (pause_before("because", np.int64(7), np.int64(5000)), (61.0, 300.0)),
        "hesitation, float thresholds": (pause_before("the", 3.5, 460.0), (61.0, 300.0)),
        "hesitation, a list word": (pause_before(["b", "e"], 1, 1), (61.0, 300.0)),
        "hesitation, no threshold": (pause_before("word", None, 5), (61.0,)),
        "hesitation, a huge threshold": (pause_before("word", 2**70, -(2**70)), (61.0, 300.0)),
        # pauses
        "pause, an int scale": (pause_after(".", " ", 2), (500.0,)),
        "pause, a numpy scale": (pause_after(",", None, np.float32(1.5)), (160.0,)),
        "pause, text scale": (pause_after(" ", "a", "x"), ()),
        "pause, text scale and no pause": (pause_after("a", "b", "x"), ()),
        "pause, an empty next": (pause_after(".", "", 1.0), ()),
        "pause, two characters": (pause_after(". ", None, 1.0), ()),
        "pause, a number": (pause_after(5, None, 1.0), ()),
        "pause, an unhashable": (pause_after([], None, 1.0), ()),
        "pause, None after an ender": (pause_after(".", None, 1.0), ()),
        # layout
        "neighbours of KELVIN SIGN": (lambda m: m.layout.KeyboardLayout().adjacent_keys("\u212a"), ()),
        "neighbours of a sharp s": (lambda m: m.layout.KeyboardLayout().random_adjacent("\u00df"), ()),
        "neighbours of a number": (lambda m: m.layout.KeyboardLayout().adjacent_keys(5), ()),
        "a neighbour drawn": (lambda m: m.layout.KeyboardLayout().random_adjacent("G"), (2,)),
        # injector
        "decision, a numpy rate": (decide("t", "h", np.float32(0.5)), (0.25, 0.8, 1)),
        "decision, an int rate": (decide("t", None, 1), (0.25, 0.5, 4)),
        "decision, no rate": (decide("t", "h", None), (0.25,)),
        "decision, a number key": (decide(7, None, 1.0), (0.25, 0.1)),
        # correction
        "correction, a tuple of keys": (correct(("x", "y"), 100.0, "immediate"), (150.0, 60.0, 80.0, 60.0, 80.0,
                                                                               80.0, 100.0)),
        "correction, an int clock": (correct(["x"], 100, "delayed"), (800.0, 60.0, 80.0, 80.0, 100.0)),
        "correction, a numpy clock": (correct(["x"], np.float32(100.5), "immediate"), (150.0, 60.0, 80.0, 80.0,
                                                                                     100.0)),
        "correction, a fraction clock": (correct(["x"], Fraction(1, 3), "immediate"), ()),
        "correction, no keys": (correct([], Fraction(1, 3), None), ()),
        "correction, text clock": (correct(["x"], "0", "immediate"), (150.0,)),
        # digraph
        "digraph, int entry": (sample("X", "y", table={("x", "y"): (1, 2, 3, 4)}), ()),
        "digraph, a short entry": (sample("x", "y", table={("x", "y"): (1.0, 2.0)}), ()),
        "digraph, a list entry": (sample("x", "y", table={("x", "y"): [80.0, 5.0, 90.0, 5.0]}), ()),
        "digraph, a hand map of the wrong kind": (sample("a", "b", hand_map=5), ()),
    }

    @pytest.mark.parametrize("case", CALLS)
    def test_same_answer(self, case):
        call, script = self.CALLS[case]
        assert outcome(lambda: call(LIBRARY), script) == outcome(lambda: call(REFERENCE), script)


def models_of(module):
    """The model classes a module namespace holds: the reference's, or the
    library's from their own modules."""
    if module is reference:
        return reference
    return types.SimpleNamespace(ErrorInjector=library_injector.ErrorInjector,
                                 CorrectionModel=library_correction.CorrectionModel,
                                 DigraphTimingModel=library_digraph.DigraphTimingModel,
                                 IntraWordCurve=library_intraword.IntraWordCurve,
                                 HesitationModel=library_hesitation.HesitationModel,
                                 FatigueModel=library_fatigue.FatigueModel,
                                 BurstPauseModel=library_burst_pause.BurstPauseModel)


def subclass(base, *args, **methods):
    return type("Caller" + base.__name__, (base,), methods)(*args)


def acting_hand_map(n, action):
    """A hand map of a caller's that runs `action` once, on its n-th answer."""

    class Acting(HandMap):
        calls = 0

        def is_alternating(self, a, b):
            Acting.calls += 1
            if Acting.calls == n:
                action()
            return super().is_alternating(a, b)

    return Acting()


@pytest.mark.as_made("written out", "numpy.random.normal wrapped, or a hand map of the caller's class")
class TestChangesDuringACall:
    """Caller code run in the middle of a call (here a draw) that changes
    what the engine reads: the tables, the profile's fields, the counter and
    the models themselves are looked up where they are used, so the rest of
    the call follows the change. Such code runs within the walk in the core
    only between its stretches, where test_typing_in_core.py changes things."""

    CHANGES = {
        "error rate": lambda engine, m: setattr(engine.profile, "error_rate", 1.0),
        "pause scale": lambda engine, m: setattr(engine.profile, "burst_pause_scale", 3.0),
        "sharpness": lambda engine, m: setattr(engine.profile, "intraword_curve_sharpness", 0.9),
        "another profile": lambda engine, m: setattr(engine, "profile", TypistProfile.novice()),
        "no hand map": lambda engine, m: setattr(engine, "hand_map", None),
        "counter": lambda engine, m: setattr(engine.fatigue, "keystroke_count", 1000),
        "coefficient": lambda engine, m: setattr(engine.fatigue, "coefficient", 0.05),
        "digraph table": lambda engine, m: m.digraph.DEFAULT_DIGRAPH_TABLE.__setitem__(("e", "r"),
                                                                                       (300.0, 1.0, 300.0, 1.0)),
        "word ranks": lambda engine, m: text_metrics._WORD_RANK.__setitem__("lazy", 10**6),
        "another error injector": lambda engine, m: setattr(
            engine, "error_injector", m.models.ErrorInjector(TypistProfile(error_rate=1.0), engine.layout)),
        "fatigue model deleted": lambda engine, m: delattr(engine, "fatigue"),
        "fatigue's apply on the instance": lambda engine, m: setattr(engine.fatigue, "apply", lambda base: base * 2.5),
        "another digraph model": lambda engine, m: setattr(
            engine, "digraph_model", subclass(m.models.DigraphTimingModel, sample=lambda self, a, b, h: (33.0, 44.0))),
        "another correction model": lambda engine, m: setattr(
            engine, "correction_model",
            subclass(m.models.CorrectionModel, engine.profile, build_correction=lambda self, d, now: ([], now + 1000.0))),
        "another pause model": lambda engine, m: setattr(
            engine, "burst_pause_model", subclass(m.models.BurstPauseModel, pause_after=lambda self, c, n, p: 5.0)),
        "another hesitation": lambda engine, m: setattr(
            engine, "hesitation", subclass(m.models.HesitationModel, pause_before_word=lambda self, w, p: 7.0)),
        "another curve": lambda engine, m: setattr(
            engine, "curve", subclass(m.models.IntraWordCurve, scale_factor=lambda self, i, n, s: 2.0)),
    }

    @pytest.mark.parametrize("change", CHANGES)
    def test_followed_at_once(self, road, monkeypatch, change):
        text = "The quick brown fox jumps over the lazy dog,\nleisurely 42\ttimes\n."

        def run(modules, prepare):
            tables = [modules.digraph.DEFAULT_DIGRAPH_TABLE, text_metrics._WORD_RANK]
            saved = [dict(t) for t in tables]
            np.random.seed(4)
            engine = prepare(modules.engine.SimulationEngine(TypistProfile(error_rate=0.2)))
            real, calls = np.random.normal, []

            def normal(*args):
                calls.append(args)
                if len(calls) == 40 and change:
                    self.CHANGES[change](engine, modules)
                return real(*args)

            monkeypatch.setattr(np.random, "normal", normal)
            try:
                events = fingerprint(engine.type_text(text))
            except AttributeError as e:
                events = ("raised", str(e))
            finally:
                monkeypatch.undo()
                for table, contents in zip(tables, saved):
                    table.clear()
                    table.update(contents)
            return events, calls, getattr(engine, "fatigue", types.SimpleNamespace(keystroke_count=None)).keystroke_count

        theirs = types.SimpleNamespace(engine=reference, digraph=reference, models=models_of(reference))
        expected = run(theirs, lambda e: e)
        ours = types.SimpleNamespace(engine=library, digraph=library_digraph, models=models_of(library))
        assert run(ours, road) == expected
        change = None
        assert run(theirs, lambda e: e) != expected  # the change shows

    def test_a_hand_map_that_replaces_a_model(self, road):
        # The caller's hand map itself swaps the error injector for one that
        # always mistypes, once, midway.
        def run(module, prepare):
            def swap():
                engine.error_injector = models_of(module).ErrorInjector(TypistProfile(error_rate=1.0), engine.layout)

            np.random.seed(8)
            engine = prepare(module.SimulationEngine(TypistProfile(error_rate=0.0), acting_hand_map(4, swap)))
            return fingerprint(engine.type_text("zq xv zq")), generator_state()

        expected = run(reference, lambda e: e)
        assert run(library, road) == expected
        assert sum(e[2] == "\x08" for e in expected[0]) > 0


@pytest.mark.as_made("written out", "a hand map of the caller's class, or a changed table")
class TestDrawsLeftToNumpy:
    """Where numpy.random's functions, or the generator behind them, are not
    what they were, the draws are numpy's own calls and follow them."""

    @pytest.fixture
    def numpy_restored(self):
        bit_generator = np.random.get_bit_generator()
        yield
        np.random.set_bit_generator(bit_generator)

    def test_a_new_bit_generator_set_midway(self, road, numpy_restored):
        def run(module, prepare):
            np.random.set_bit_generator(np.random.MT19937(0))
            np.random.seed(3)
            hand_map = acting_hand_map(6, lambda: np.random.set_bit_generator(np.random.PCG64(1)))
            engine = prepare(module.SimulationEngine(TypistProfile(error_rate=0.3), hand_map))
            events = fingerprint(engine.type_text("zq xv zq xv zq xv zq xv"))
            return events, np.random.get_state(legacy=False), np.random.normal()

        assert run(library, road) == run(reference, lambda e: e)

    # Each process-wide function the walk draws with, replaced by one that
    # draws otherwise: made from numpy's own function it replaces.
    REPLACEMENTS = {
        "normal by laplace": ("normal", lambda real: np.random.laplace),
        "normal by one that draws normals itself": ("normal", lambda real: lambda *a: (real(), real(*a))[1]),
        "normal by another RandomState's own": ("normal", lambda real: np.random.RandomState(7).normal),
        "random by one that draws twice": ("random", lambda real: lambda *a: (real(), real(*a))[1]),
        "choice by one that draws first": ("choice", lambda real: lambda *a, **k: (np.random.mtrand._rand.random(),
                                                                                   real(*a, **k))[1]),
    }

    @pytest.mark.as_made("partly in the core", "numpy's own draws, then the replaced one")
    @pytest.mark.parametrize("replacement", REPLACEMENTS)
    def test_a_replaced_draw(self, road, monkeypatch, replacement):
        text = long_text(40, 3)  # long enough for the normals to be kept in C
        function, make = self.REPLACEMENTS[replacement]

        def run(module, prepare, replace=make):
            np.random.seed(6)
            engine = prepare(module.SimulationEngine(TypistProfile(error_rate=0.2)))
            with roads.taken() as own:
                before = fingerprint(engine.type_text(text))
            with monkeypatch.context() as m:
                m.setattr(np.random, function, replace(getattr(np.random, function)))
                with roads.taken() as replaced:
                    events = fingerprint(engine.type_text(text))
            return (before, events, generator_state(), np.random.normal()), (own, replaced)

        got, (own, replaced) = run(library, road)
        expected = run(reference, lambda e: e)[0]
        assert got == expected
        if road.param == "as made":
            assert "typed written out" not in own and "typed in the core" not in replaced
        assert expected != run(reference, lambda e: e, lambda real: real)[0]  # the replacement shows

    @pytest.mark.parametrize("length", [10, 64, 200])
    def test_a_negative_spread_in_the_table(self, road, monkeypatch, length):
        text = ("the " * 60)[:length]

        def run(module, digraph, prepare):
            monkeypatch.setitem(digraph.DEFAULT_DIGRAPH_TABLE, ("h", "e"), (80.0, -1.0, 90.0, 5.0))
            np.random.seed(2)
            engine = prepare(module.SimulationEngine(TypistProfile()))
            try:
                engine.type_text(text)
            except ValueError as e:
                return str(e), generator_state(), engine.fatigue.keystroke_count
            finally:
                monkeypatch.undo()

        expected = run(reference, reference, lambda e: e)
        assert expected[0] == "scale < 0"
        assert run(library, library_digraph, road) == expected


class TestReplacedProfile:
    # The error injector and the correction model keep the profile they were
    # built with; the engine's own profile attribute, replaced, reaches only
    # the hesitation, the curve and the pause after a character, while a
    # change to the first profile's fields still reaches the error models.
    @staticmethod
    def replaced(engine, change_original=False):
        original = engine.profile
        engine.profile = TypistProfile(error_rate=1.0, correction_style="delayed", burst_pause_scale=2.0,
                                       intraword_curve_sharpness=0.9, hesitation_word_length_threshold=2)
        if change_original:
            original.error_rate = 0.5
        return engine

    @pytest.mark.parametrize("change_original", [False, True])
    def test_reaches_only_the_engines_own_reads(self, road, change_original):
        def prepare(engine):
            return self.replaced(engine, change_original)

        for seed in (0, 5):
            expected = typed(reference, TypistProfile(error_rate=0.0), TEXTS, seed, prepare=prepare)
            assert_same(typed(library, TypistProfile(error_rate=0.0), TEXTS, seed,
                              prepare=lambda e: road(prepare(e))), expected)
