"""The keystroke simulation: SimulationEngine and the models it drives.

Every test runs against the fixture `sim`, a namespace holding the
library's simulation module by module (sim.engine, sim.digraph,
sim.intraword, sim.hesitation, sim.fatigue, sim.burst_pause,
sim.keyboard_layout, sim.injector, sim.correction). Draws are scripted
through numpy.random (`ScriptedDraws`), so each test pins both the order and
the arguments of the draws and the values built from them. Scripted draws
are not numpy's own, so the engine walks its text written out here, with
its own models or a caller's (`road`); the walk in the core is compared with
the plain reference program in test_typing_simulation_vs_reference.py.
"""

import importlib
import inspect
import math
import types

import numpy as np
import pytest

import typing_simulation_reference as reference
from typing_simulation_reference import ScriptedDraws
from velmora.typing.models.events import KeystrokeEvent
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.utils.hand_map import HandMap

MODULES = {
    "engine": "velmora.typing.simulation.engine",
    "digraph": "velmora.typing.simulation.timing.digraph",
    "intraword": "velmora.typing.simulation.timing.intraword",
    "hesitation": "velmora.typing.simulation.timing.hesitation",
    "fatigue": "velmora.typing.simulation.timing.fatigue",
    "burst_pause": "velmora.typing.simulation.timing.burst_pause",
    "keyboard_layout": "velmora.typing.simulation.errors.keyboard_layout",
    "injector": "velmora.typing.simulation.errors.injector",
    "correction": "velmora.typing.simulation.errors.correction",
}


@pytest.fixture
def sim():
    return types.SimpleNamespace(**{name: importlib.import_module(path) for name, path in MODULES.items()})


@pytest.fixture
def draws():
    """draws(*values) scripts numpy.random until the test ends."""
    active = []

    def start(*values):
        scripted = ScriptedDraws(values).__enter__()
        active.append(scripted)
        return scripted

    yield start
    for scripted in reversed(active):
        scripted.__exit__(None, None, None)


def N(mean, sd):
    return ("normal", (mean, sd), {})


U = ("random", (), {})


def C(weights):
    """One weighted choice: the weights as a numpy array divided by its numpy sum."""
    w = np.array(weights, dtype=float)
    return ("choice", (len(weights),), {"p": tuple(float(x) for x in w / w.sum())})


def rows(events):
    return [(e.key, e.press_time_ms, e.release_time_ms) for e in events]


def plain_profile(**changes):
    """No curve, no fatigue and no extra hesitation: times are the draws themselves."""
    fields = dict(error_rate=0.5, fatigue_coefficient=0.0, intraword_curve_sharpness=0.0,
                  hesitation_word_length_threshold=100, hesitation_frequency_threshold=10**9)
    fields.update(changes)
    return TypistProfile(**fields)


def net_text(events):
    typed = []
    for e in events:
        if e.key == "\b":
            typed.pop()
        else:
            typed.append(e.key)
    return "".join(typed)


S2 = 1.0 / math.sqrt(2)
# The neighbours of "t" in grid order ("3", "4", "5", "r", "y", "f", "g", "h") and their weights.
T_WEIGHTS = [S2, 1.0, S2, 1.0, 1.0, S2, 1.0, S2]


# --- digraph timing ---------------------------------------------------------

class TestDigraph:
    ALTERNATING = {"th", "he", "an", "en", "nd", "ti", "or", "of", "is", "it", "al", "to", "nt", "ng", "ha",
                   "le", "co", "me", "ri", "ro", "ic", "ne", "ch", "ma", "si", "ur"}

    def test_tables(self, sim):
        d = sim.digraph
        assert d.LEFT_HAND == set("qwertasdfgzxcvb")
        assert d.RIGHT_HAND == set("yuiophjklnm,./;'")
        assert d._DIGRAPH_PAIRS == [
            "th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti", "es", "or", "te", "of", "ed",
            "is", "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha", "as", "ou", "io", "le", "ve", "co",
            "me", "de", "hi", "ri", "ro", "ic", "ne", "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si",
            "om", "ur"]
        assert list(d.DEFAULT_DIGRAPH_TABLE) == [(p[0], p[1]) for p in d._DIGRAPH_PAIRS]
        for (a, b), entry in d.DEFAULT_DIGRAPH_TABLE.items():
            flight = (100.0, 22.0) if a + b in self.ALTERNATING else (150.0, 28.0)
            assert entry == (80.0, 20.0) + flight and all(type(v) is float for v in entry)
        assert d.DigraphTimingModel().table is d.DEFAULT_DIGRAPH_TABLE
        assert d.DigraphTimingModel().table is d.DigraphTimingModel().table

    @pytest.mark.parametrize("a, b, expect", [
        ("Q", "p", True), ("p", "space", False), ("", "", False), ("a", " ", True), ("t", "h", True),
        ("e", "r", False), ("1", "a", True),
    ])
    def test_local_hand_rule(self, sim, a, b, expect):
        assert sim.digraph._is_alternating_local(a, b) is expect
        assert sim.digraph._make_digraph_entry(a, b) == ((80.0, 20.0, 100.0, 22.0) if expect
                                                         else (80.0, 20.0, 150.0, 28.0))

    @pytest.mark.parametrize("a, b, hand_map, flight", [
        ("T", "h", HandMap(), (100.0, 22.0)), ("t", "H", HandMap(), (100.0, 22.0)),
        ("e", "r", HandMap(), (150.0, 28.0)),     # a same-hand table pair
        ("h", "t", HandMap(), (100.0, 25.0)),     # only the listed order is in the table
        ("a", "a", HandMap(), (150.0, 30.0)),
        ("f", " ", HandMap(), (100.0, 25.0)), ("k", " ", HandMap(), (150.0, 30.0)),
        ("a", "\n", HandMap(), (150.0, 30.0)),    # the hand map does not know the line feed
        ("a", "\n", None, (100.0, 25.0)),         # the local rule counts it as the other hand
        ("\u212a", "a", HandMap(), (100.0, 25.0)),  # KELVIN SIGN lower-cases to "k"
        ("\u00e9", "a", HandMap(), (150.0, 30.0)),
    ])
    def test_sample_draws_dwell_then_flight(self, sim, draws, a, b, hand_map, flight):
        script = draws(75.0, 130.0)
        assert sim.digraph.DigraphTimingModel().sample(a, b, hand_map) == (75.0, 130.0)
        assert script.calls == [N(80.0, 20.0), N(*flight)]

    def test_draws_are_floored_at_20(self, sim, draws):
        draws(19.9, -5.0, 20.0, 20.5)
        model = sim.digraph.DigraphTimingModel()
        assert model.sample("t", "h", None) == (20.0, 20.0)
        assert model.sample("t", "h", None) == (20.0, 20.5)
        assert math.isnan(model._clip(math.nan)) and model._clip(5.0, 1.0) == 5.0

    @pytest.mark.parametrize("answer, flight", [
        (True, (100.0, 25.0)), ("yes", (100.0, 25.0)), (0, (150.0, 30.0)), ([], (150.0, 30.0)),
        (ValueError("broken"), (100.0, 25.0)), (KeyError("x"), (100.0, 25.0)),  # the local rule
    ])
    def test_hand_map_answer_by_truth_value_or_local_rule(self, sim, draws, answer, flight):
        asked = []

        class Map:
            def is_alternating(self, key_a, key_b):
                asked.append((key_a, key_b))
                if isinstance(answer, Exception):
                    raise answer
                return answer

        script = draws(80.0, 80.0)
        sim.digraph.DigraphTimingModel().sample("A", "!", Map())
        assert asked == [("a", "!")]  # asked with the lower-cased keys
        assert script.calls[1] == N(*flight)

    def test_hand_map_without_the_method_uses_the_local_rule(self, sim, draws):
        script = draws(80.0, 80.0, 80.0, 80.0)
        sim.digraph.DigraphTimingModel().sample("a", "1", HandMap())  # both left-hand keys there
        sim.digraph.DigraphTimingModel().sample("a", "1", object())  # "1" is not in LEFT_HAND
        assert script.calls[1::2] == [N(150.0, 30.0), N(100.0, 25.0)]

    def test_errors_outside_the_ordinary_family_propagate(self, sim, draws):
        class Map:
            def is_alternating(self, key_a, key_b):
                raise SystemExit(3)

        script = draws()
        with pytest.raises(SystemExit):
            sim.digraph.DigraphTimingModel().sample("a", "1", Map())
        assert script.calls == []

    def test_a_model_follows_its_own_table_and_the_live_left_hand(self, sim, draws, monkeypatch):
        model = sim.digraph.DigraphTimingModel()
        model.table = {("x", "y"): (1, 2, 3, 4), ("a", "1"): None}
        script = draws(50.0, 50.0, 50.0, 50.0)
        model.sample("X", "Y", None)
        model.sample("a", "1", None)  # None counts as missing
        assert script.calls == [N(1, 2), N(3, 4), N(80.0, 20.0), N(100.0, 25.0)]
        monkeypatch.setattr(sim.digraph, "LEFT_HAND", {"1"})
        assert sim.digraph._is_alternating_local("a", "1") is True
        assert sim.digraph._is_alternating_local("q", "a") is False

    @pytest.mark.parametrize("a, b, table, error", [
        (None, "a", None, AttributeError), ("a", 5, None, AttributeError),
        ("x", "y", {("x", "y"): (1.0, 2.0, 3.0)}, ValueError),
    ])
    def test_misuse_fails_before_any_draw(self, sim, draws, a, b, table, error):
        model = sim.digraph.DigraphTimingModel()
        if table is not None:
            model.table = table
        script = draws()
        with pytest.raises(error):
            model.sample(a, b, HandMap())
        assert script.calls == []


# --- intra-word curve and fatigue -------------------------------------------

class TestIntraWordCurve:
    @pytest.mark.parametrize("length, factors", [
        (4, [1.0, 1.225, 1.225, 1.0]),
        (5, [1.0, 1.15, 1.3, 1.15, 1.0]),
        (11, [1.0, 1.0286, 1.1036, 1.1964, 1.2714, 1.3, 1.2714, 1.1964, 1.1036, 1.0286, 1.0]),
    ])
    def test_worked_values(self, sim, length, factors):
        curve = sim.intraword.IntraWordCurve()
        got = [curve.scale_factor(i, length, 0.3) for i in range(length)]
        assert got == pytest.approx(factors, abs=5e-5)
        assert got[0] == 1.0 and got[-1] == 1.0

    @pytest.mark.parametrize("length", [0, 1, 2, 3])
    @pytest.mark.parametrize("index, sharpness", [(0, 0.3), (7, -2.0), (-1, math.nan)])
    def test_short_words_are_not_scaled(self, sim, length, index, sharpness):
        assert sim.intraword.IntraWordCurve().scale_factor(index, length, sharpness) == 1.0

    @pytest.mark.parametrize("sharpness", [0.3, 0.15, 0.5, -0.4, 0.0])
    def test_ends_and_centre_are_exact(self, sim, sharpness):
        curve = sim.intraword.IntraWordCurve()
        for length in range(4, 40):
            assert curve.scale_factor(0, length, sharpness) == 1.0
            assert curve.scale_factor(length - 1, length, sharpness) == 1.0
            if length % 2:
                assert curve.scale_factor((length - 1) // 2, length, sharpness) == 1.0 + sharpness
        assert curve.scale_factor(1, 4, sharpness) == pytest.approx(1.0 + 0.75 * sharpness)

    def test_index_outside_the_word_continues_the_cosine(self, sim):
        curve = sim.intraword.IntraWordCurve()
        assert curve.scale_factor(6, 5, 0.3) == pytest.approx(1.3)
        assert curve.scale_factor(-1, 5, 0.3) == pytest.approx(1.15)

    def test_bad_arguments_fail_with_the_hosts_error(self, sim):
        with pytest.raises(TypeError):
            sim.intraword.IntraWordCurve().scale_factor(1, "5", 0.3)


class TestFatigue:
    def test_counter_and_factor(self, sim):
        model = sim.fatigue.FatigueModel(TypistProfile())
        assert vars(model) == {"coefficient": 0.0002, "keystroke_count": 0}
        assert model.apply(80.0) == 80.0  # the first value is not stretched
        model.keystroke_count = 1000
        assert model.apply(100.0) == pytest.approx(120.0)
        assert model.keystroke_count == 1001
        assert model.reset() is None and model.keystroke_count == 0 and model.coefficient == 0.0002
        assert model.apply(55.0) == 55.0

    def test_coefficient_is_copied_once(self, sim):
        profile = TypistProfile(fatigue_coefficient=-0.5)
        model = sim.fatigue.FatigueModel(profile)
        profile.fatigue_coefficient = 10.0
        assert [model.apply(100.0) for _ in range(3)] == [100.0, 50.0, 0.0]


# --- hesitation and pauses --------------------------------------------------

class TestHesitation:
    @pytest.mark.parametrize("word, thresholds, extra_mean", [
        ("because", (7, 5000), 100.0 + 20.0 * 7 + 0.05 * 34),
        ("the", (7, 5000), None), ("The", (7, 5000), None),
        ("the", (3, 10**9), 100.0 + 20.0 * 3 + 0.05 * 460),   # length equal to the threshold
        ("the", (100, 460), 100.0 + 20.0 * 3 + 0.05 * 460),   # rank equal to the threshold
        ("your", (100, 548), None),                           # no listed word ranks above 547
        ("the,", (100, 999999), 100.0 + 20.0 * 4 + 0.05 * 999999),
        (" b", (7, 5000), 100.0 + 20.0 * 2 + 0.05 * 999999),
        ("", (1, 10**6), None),
    ])
    def test_base_then_extra_draw(self, sim, draws, word, thresholds, extra_mean):
        profile = TypistProfile(hesitation_word_length_threshold=thresholds[0],
                                hesitation_frequency_threshold=thresholds[1])
        script = draws(61.0, 333.0)
        got = sim.hesitation.HesitationModel().pause_before_word(word, profile)
        if extra_mean is None:
            assert script.calls == [N(60.0, 15.0)] and got == 61.0
        else:
            assert script.calls == [N(60.0, 15.0), N(extra_mean, 80.0)] and got == 61.0 + 333.0

    def test_worked_mean(self, sim, draws):
        script = draws(60.0, 0.0)
        sim.hesitation.HesitationModel().pause_before_word("because", TypistProfile())
        assert script.calls[1][1][0] == pytest.approx(241.7)

    @pytest.mark.parametrize("base, extra, total", [
        (10.0, 10.0, 20.0 + 50.0), (25.0, 700.0, 25.0 + 600.0), (25.0, 320.0, 345.0),
        (math.nan, math.nan, 70.0),
    ])
    def test_clips(self, sim, draws, base, extra, total):
        draws(base, extra)
        assert sim.hesitation.HesitationModel().pause_before_word("because", TypistProfile()) == total

    @pytest.mark.parametrize("args, result", [
        ((700.0,), 700.0), ((10.0,), 20.0), ((700.0, 50.0, 600.0), 600.0), ((1.0, 50.0, 20.0), 50.0),
        ((999.0, 50.0, 20.0), 50.0), ((math.nan,), 20.0), ((math.inf,), math.inf),
    ])
    def test_clip(self, sim, args, result):
        assert sim.hesitation.HesitationModel()._clip(*args) == result

    def test_frequency_threshold_read_only_when_length_does_not_decide(self, sim, draws):
        profile = types.SimpleNamespace(hesitation_word_length_threshold=3)
        draws(60.0, 200.0)
        assert sim.hesitation.HesitationModel().pause_before_word("abc", profile) == 260.0
        with pytest.raises(AttributeError, match="hesitation_frequency_threshold"):
            sim.hesitation.HesitationModel().pause_before_word("ab", profile)

    @pytest.mark.parametrize("word, profile, error", [
        (None, TypistProfile(), AttributeError),
        ("word", TypistProfile(hesitation_word_length_threshold=None), TypeError),
        ("word", types.SimpleNamespace(), AttributeError),
    ])
    def test_misuse_fails_after_the_base_draw(self, sim, draws, word, profile, error):
        script = draws(60.0)
        with pytest.raises(error):
            sim.hesitation.HesitationModel().pause_before_word(word, profile)
        assert script.calls == [N(60.0, 15.0)]


class TestBurstPause:
    SENTENCE, PUNCTUATION, SPACE = (400.0, 100.0, 50.0), (150.0, 50.0, 20.0), (60.0, 20.0, 10.0)

    @pytest.mark.parametrize("char, next_char, kind", [
        (".", " ", SENTENCE), (".", "\n", SENTENCE), (".", "A", SENTENCE), ("!", "\t", SENTENCE),
        ("\u2026", " ", SENTENCE), ("?", "\u00c9", SENTENCE),
        (".", "a", None), (".", None, None), (".", "", None), (".", "\u00a0", None),
        (",", None, PUNCTUATION), (",", " ", PUNCTUATION), ("\u2014", "x", PUNCTUATION), (";", "", PUNCTUATION),
        (" ", None, SPACE), (" ", "A", SPACE), (" ", " ", SPACE),
        ("\t", "a", None), ("\n", "B", None), ("a", " ", None), ("-", " ", None),
    ])
    @pytest.mark.parametrize("scale", [1.0, 2.0])
    def test_kinds(self, sim, draws, char, next_char, kind, scale):
        script = draws(77.0)
        got = sim.burst_pause.BurstPauseModel().pause_after(char, next_char, TypistProfile(burst_pause_scale=scale))
        if kind is None:
            assert got == 0.0 and script.calls == []
        else:
            mean, sd, _ = kind
            assert script.calls == [N(mean * scale, sd)] and got == 77.0

    @pytest.mark.parametrize("char, next_char, floor", [(".", " ", 50.0), (",", None, 20.0), (" ", None, 10.0)])
    def test_floors(self, sim, draws, char, next_char, floor):
        draws(-30.0, math.nan)
        model = sim.burst_pause.BurstPauseModel()
        profile = TypistProfile(burst_pause_scale=0.0)
        assert model.pause_after(char, next_char, profile) == floor
        assert math.isnan(model.pause_after(char, next_char, profile))  # max(nan, floor) keeps nan

    def test_scale_is_read_before_any_test(self, sim, draws):
        script = draws()
        with pytest.raises(AttributeError, match="burst_pause_scale"):
            sim.burst_pause.BurstPauseModel().pause_after("a", None, types.SimpleNamespace())
        assert script.calls == []


# --- keyboard layout --------------------------------------------------------

class TestKeyboardLayout:
    ROWS = ["`1234567890-=", "qwertyuiop[]\\", "asdfghjkl;'", "zxcvbnm,./"]

    def test_grid(self, sim):
        grid = sim.keyboard_layout.QWERTY_GRID
        assert list(grid.items()) == [(k, (r, c)) for r, row in enumerate(self.ROWS) for c, k in enumerate(row)]
        assert len(grid) == 47 and all(type(r) is int and type(c) is int for r, c in grid.values())

    @pytest.mark.parametrize("key, adjacent", [
        ("f", ["e", "r", "t", "d", "g", "c", "v", "b"]), ("F", ["e", "r", "t", "d", "g", "c", "v", "b"]),
        ("`", ["1", "q", "w"]), ("=", ["-", "]", "\\"]), ("\\", ["-", "=", "]"]), ("z", ["a", "s", "x"]),
        ("q", ["`", "1", "w", "a", "s"]), ("/", ["l", ";", "'", "."]), ("'", ["p", "[", "]", ";", "/"]),
        ("\u212a", ["u", "i", "o", "j", "l", "m", ",", "."]),  # KELVIN SIGN: "k"
        (" ", []), ("", []), ("!", []), ("ab", []), ("\n", []), ("\u00e9", []),
    ])
    def test_adjacent_keys(self, sim, key, adjacent):
        layout = sim.keyboard_layout.KeyboardLayout()
        got = layout.adjacent_keys(key)
        assert got == adjacent
        got.append("x")
        assert layout.adjacent_keys(key) == adjacent  # a new list every call

    def test_neighbour_counts(self, sim):
        counts = {k: len(sim.keyboard_layout.KeyboardLayout().adjacent_keys(k))
                  for k in sim.keyboard_layout.QWERTY_GRID}
        special = {"`": 3, "=": 3, "\\": 3, "z": 3, "/": 4, "]": 6, "[": 7, ";": 7}
        special.update({k: 8 for k in "wertyuiopsdfghjkl"})
        assert counts == {k: special.get(k, 5) for k in counts}

    @pytest.mark.parametrize("key, index, p, result", [
        ("f", 0, [S2, 1.0, S2, 1.0, 1.0, S2, 1.0, S2], "e"),
        ("F", 3, [S2, 1.0, S2, 1.0, 1.0, S2, 1.0, S2], "d"),
        ("`", 2, [1.0, 1.0, S2], "w"),
        ("Q", -1, [1.0, S2, 1.0, 1.0, S2], "s"),  # a look-alike's index is used as a list index
    ])
    def test_random_adjacent_makes_one_weighted_choice(self, sim, draws, key, index, p, result):
        script = draws(index)
        assert sim.keyboard_layout.KeyboardLayout().random_adjacent(key) == result
        assert script.calls == [C(p)]
        (_, _, kwargs), = script.raw
        assert isinstance(kwargs["p"], np.ndarray) and kwargs["p"].dtype == np.float64

    def test_probabilities(self, sim, draws):
        script = draws(0, 0)
        layout = sim.keyboard_layout.KeyboardLayout()
        layout.random_adjacent("f")
        layout.random_adjacent("`")
        assert script.calls[0][2]["p"] == pytest.approx([0.1036, 0.1464, 0.1036, 0.1464, 0.1464, 0.1036, 0.1464,
                                                         0.1036], abs=1e-4)
        assert script.calls[1][2]["p"] == pytest.approx([0.3694, 0.3694, 0.2612], abs=1e-4)

    def test_seeded_choice_picks_a_lower_case_neighbour(self, sim):
        np.random.seed(3)
        picks = {sim.keyboard_layout.KeyboardLayout().random_adjacent("Q") for _ in range(200)}
        assert picks == {"`", "1", "w", "a", "s"}

    @pytest.mark.parametrize("key", [" ", "", "!", "ab", "\t"])
    def test_off_grid_key_has_no_neighbour_and_draws_nothing(self, sim, draws, key):
        script = draws()
        assert sim.keyboard_layout.KeyboardLayout().random_adjacent(key) is None
        assert script.calls == []

    def test_out_of_range_index_fails_as_a_list_index(self, sim, draws):
        draws(3)
        with pytest.raises(IndexError):
            sim.keyboard_layout.KeyboardLayout().random_adjacent("`")

    def test_live_grid_and_subclass(self, sim, draws, monkeypatch):
        monkeypatch.setitem(sim.keyboard_layout.QWERTY_GRID, "\u00e9", (3, 10))
        layout = sim.keyboard_layout.KeyboardLayout()
        assert layout.adjacent_keys("\u00c9") == [";", "'", "/"]
        assert "\u00e9" in layout.adjacent_keys("/")

        class OnlyQ(sim.keyboard_layout.KeyboardLayout):
            def adjacent_keys(self, key):
                return ["q"]

        script = draws(0)
        assert OnlyQ().random_adjacent("F") == "q"
        assert script.calls == [C([1.0 / math.sqrt(10)])]

    def test_non_string_key(self, sim):
        with pytest.raises(AttributeError):
            sim.keyboard_layout.KeyboardLayout().adjacent_keys(5)


# --- error injection --------------------------------------------------------

class TestErrorInjector:
    def injector(self, sim, error_rate=0.5):
        return sim.injector.ErrorInjector(TypistProfile(error_rate=error_rate),
                                          sim.keyboard_layout.KeyboardLayout())

    def test_record(self, sim):
        import dataclasses
        fields = dataclasses.fields(sim.injector.ErrorDecision)
        assert [f.name for f in fields] == ["error_type", "keys_to_type", "intended_key"]
        assert all(f.default is dataclasses.MISSING and f.default_factory is dataclasses.MISSING for f in fields)
        d = sim.injector.ErrorDecision("omission", [], "a")
        d.error_type = None
        assert d == sim.injector.ErrorDecision(None, [], "a")

    @pytest.mark.parametrize("intended, next_key, script, error_type, keys, n_draws", [
        ("t", "h", (0.5,), None, ["t"], 1),
        ("t", "h", (0.49, 0.0, 0), "substitution", ["3"], 3),
        ("T", "h", (0.1, 0.39, 7), "substitution", ["h"], 3),
        ("t", "h", (0.1, 0.4), "transposition", ["h", "t"], 2),
        ("T", "h", (0.1, 0.69), "transposition", ["h", "T"], 2),
        ("t", None, (0.1, 0.5, 3), "substitution", ["r"], 3),
        ("t", "h", (0.1, 0.7, 4), "insertion", ["y", "t"], 3),
        ("t", "h", (0.1, 0.89, 0), "insertion", ["3", "t"], 3),
        ("t", "h", (0.1, 0.9), "omission", [], 2),
        (" ", "x", (0.1, 0.1), None, [" "], 2),
        (" ", "x", (0.1, 0.5), "transposition", ["x", " "], 2),
        (" ", "x", (0.1, 0.8), None, [" "], 2),
        (" ", "x", (0.1, 0.95), "omission", [], 2),
        ("?", None, (0.1, 0.5), None, ["?"], 2),
        ("a", "\n", (0.1, 0.5), "transposition", ["\n", "a"], 2),
    ])
    def test_decisions_and_their_draws(self, sim, draws, intended, next_key, script, error_type, keys, n_draws):
        recorded = draws(*script)
        got = self.injector(sim).decide(intended, next_key)
        assert got == sim.injector.ErrorDecision(error_type=error_type, keys_to_type=keys, intended_key=intended)
        assert recorded.names == ["random", "random", "choice"][:n_draws]
        if n_draws == 3:
            assert recorded.calls[2] == C(T_WEIGHTS) or intended not in "tT"

    @pytest.mark.parametrize("rate, first, errs", [
        (0.0, 0.0, False), (-1.0, 0.3, False), (0.03, 0.03, False), (0.03, 0.0299, True), (1.0, 0.9999, True),
        (2.0, 0.5, True),
    ])
    def test_first_draw_against_the_rate(self, sim, draws, rate, first, errs):
        recorded = draws(first, 0.95)
        got = self.injector(sim, rate).decide("a")
        assert (got.error_type == "omission") is errs
        assert len(recorded.calls) == (2 if errs else 1)

    def test_profile_is_read_at_every_call(self, sim, draws):
        injector = self.injector(sim, 0.0)
        draws(0.5, 0.5, 0.95)
        assert injector.decide("a").error_type is None
        injector.profile.error_rate = 0.6
        assert injector.decide("a").error_type == "omission"
        with pytest.raises(AttributeError):
            sim.injector.ErrorInjector(types.SimpleNamespace(), None).decide("a")

    def test_each_call_builds_a_new_record(self, sim, draws):
        injector = self.injector(sim, 0.0)
        draws(0.5, 0.5)
        a, b = injector.decide("a"), injector.decide("a")
        assert a == b and a is not b and a.keys_to_type is not b.keys_to_type

    def test_layout_is_asked_through_the_injector(self, sim, draws):
        asked = []

        class Layout:
            def random_adjacent(self, key):
                asked.append(key)
                return "?!"

        draws(0.1, 0.8)
        injector = sim.injector.ErrorInjector(TypistProfile(error_rate=0.5), Layout())
        assert injector.decide("E", "x").keys_to_type == ["?!", "E"]
        assert asked == ["E"]

    def test_non_string_key_fails_only_where_the_layout_is_asked(self, sim, draws):
        draws(0.9, 0.1, 0.1)
        injector = self.injector(sim)
        assert injector.decide(7).keys_to_type == [7]
        with pytest.raises(AttributeError):
            injector.decide(7)


# --- correction -------------------------------------------------------------

class TestCorrection:
    def test_no_wrong_key_no_draw(self, sim, draws):
        script = draws()
        d = sim.injector.ErrorDecision("omission", [], "a")
        events, t = sim.correction.CorrectionModel(TypistProfile()).build_correction(d, 123.25)
        assert events == [] and t == 123.25 and script.calls == []

    @pytest.mark.parametrize("style, latency", [
        ("immediate", (150.0, 40.0, 20.0)), ("delayed", (800.0, 200.0, 50.0)),
        ("Immediate", (800.0, 200.0, 50.0)), (None, (800.0, 200.0, 50.0)),
    ])
    @pytest.mark.parametrize("keys", [["x"], ["h", "t"], ["x", "T", "y"]])
    def test_timeline_and_draws(self, sim, draws, style, latency, keys):
        n = len(keys)
        script = draws(*([100.0] + [50.0, 40.0] * n + [70.0, 90.0]))
        d = sim.injector.ErrorDecision("substitution", keys, "T")
        events, t = sim.correction.CorrectionModel(TypistProfile(correction_style=style)).build_correction(d, 1000.0)
        assert script.calls == [N(latency[0], latency[1])] + [N(60.0, 15.0), N(80.0, 20.0)] * n + [
            N(80.0, 20.0), N(100.0, 25.0)]
        presses = [1100.0 + 90.0 * k for k in range(n)]
        assert rows(events) == [("\b", p, p + 50.0) for p in presses] + [("T", 1100.0 + 90.0 * n, 1170.0 + 90.0 * n)]
        assert t == 1260.0 + 90.0 * n
        assert all(type(e) is KeystrokeEvent for e in events)

    @pytest.mark.parametrize("style, floor", [("immediate", 20.0), ("delayed", 50.0)])
    def test_floors(self, sim, draws, style, floor):
        draws(-100.0, 1.0, 2.0, 3.0, 4.0)
        d = sim.injector.ErrorDecision(None, ["x"], "x")  # no error type: still corrected
        events, t = sim.correction.CorrectionModel(TypistProfile(correction_style=style)).build_correction(d, 0.0)
        assert rows(events) == [("\b", floor, floor + 20.0), ("x", floor + 40.0, floor + 60.0)]
        assert t == floor + 80.0

    def test_sums_run_left_to_right(self, sim, draws):
        draws(0.1, 0.2, 0.3, 0.1, 0.7)
        model = type("Raw", (sim.correction.CorrectionModel,), {"_clip": lambda self, v, min_val=20.0: v})
        events, t = model(TypistProfile()).build_correction(sim.injector.ErrorDecision(None, ["x"], "y"), 0.0)
        # t + dwell + flight: (t + dwell) first, then the flight
        assert events[1].press_time_ms == (0.1 + 0.2) + 0.3 != 0.1 + (0.2 + 0.3)
        assert t == (events[1].press_time_ms + 0.1) + 0.7

    @pytest.mark.parametrize("args, result", [((5.0,), 20.0), ((25.0,), 25.0), ((5.0, 50.0), 50.0)])
    def test_clip(self, sim, args, result):
        assert sim.correction.CorrectionModel(TypistProfile())._clip(*args) == result
        assert math.isnan(sim.correction.CorrectionModel(TypistProfile())._clip(math.nan))


# --- the engine -------------------------------------------------------------

class TestWordContext:
    @pytest.mark.parametrize("text, i, context, word", [
        ("hello world", 5, (5, 11), "hello world"), ("hello world", 0, (0, 5), "hello"),
        ("hello world", 6, (0, 5), "world"), ("hello world", 10, (4, 5), "world"),
        (" ab", 0, (0, 3), " ab"), (" ab", 1, (0, 2), "ab"), ("ab ", 2, (2, 3), "ab "),
        ("a  b", 1, (1, 2), "a "), ("a  b", 2, (0, 2), " b"), ("a  b", 3, (0, 1), "b"),
        ("a\nb c", 2, (2, 3), "a\nb"), ("a\tb.c d", 0, (0, 5), "a\tb.c"), ("x", 0, (0, 1), "x"), (" ", 0, (0, 1), " "),
    ])
    def test_spans(self, sim, text, i, context, word):
        engine = sim.engine.SimulationEngine(TypistProfile())
        assert engine._get_word_context(text, i) == context
        assert engine._get_current_word(text, i) == word


class TestConstruction:
    def test_attributes_in_order(self, sim):
        profile = TypistProfile()
        engine = sim.engine.SimulationEngine(profile)
        assert list(vars(engine)) == ["profile", "hand_map", "layout", "digraph_model", "curve", "hesitation",
                                      "fatigue", "burst_pause_model", "error_injector", "correction_model"]
        assert engine.profile is profile and type(engine.hand_map) is HandMap
        kinds = [(engine.layout, sim.keyboard_layout.KeyboardLayout),
                 (engine.digraph_model, sim.digraph.DigraphTimingModel), (engine.curve, sim.intraword.IntraWordCurve),
                 (engine.hesitation, sim.hesitation.HesitationModel), (engine.fatigue, sim.fatigue.FatigueModel),
                 (engine.burst_pause_model, sim.burst_pause.BurstPauseModel),
                 (engine.error_injector, sim.injector.ErrorInjector),
                 (engine.correction_model, sim.correction.CorrectionModel)]
        assert all(type(obj) is cls for obj, cls in kinds)
        assert engine.error_injector.layout is engine.layout
        assert engine.error_injector.profile is profile and engine.correction_model.profile is profile
        assert engine.fatigue.keystroke_count == 0

    @pytest.mark.parametrize("hand_map", [HandMap(), 0, "", object()])
    def test_hand_map_is_stored_unless_none(self, sim, hand_map):
        assert sim.engine.SimulationEngine(TypistProfile(), hand_map).hand_map is hand_map
        assert sim.engine.SimulationEngine(profile=TypistProfile(), hand_map=hand_map).hand_map is hand_map

    def test_profile_is_required(self, sim):
        with pytest.raises(TypeError):
            sim.engine.SimulationEngine()
        with pytest.raises(AttributeError, match="fatigue_coefficient"):
            sim.engine.SimulationEngine(types.SimpleNamespace())

    @pytest.mark.parametrize("owner, name, params", [
        ("engine.SimulationEngine", "__init__", [("self", None), ("profile", None), ("hand_map", None)]),
        ("engine.SimulationEngine", "type_text", [("self", None), ("text", None), ("start_time_ms", 0.0)]),
        ("engine.SimulationEngine", "reset_session", [("self", None)]),
        ("engine.SimulationEngine", "_get_word_context", [("self", None), ("text", None), ("i", None)]),
        ("engine.SimulationEngine", "_get_current_word", [("self", None), ("text", None), ("i", None)]),
        ("digraph.DigraphTimingModel", "sample", [("self", None), ("key_a", None), ("key_b", None),
                                                  ("hand_map", None)]),
        ("digraph.DigraphTimingModel", "_clip", [("self", None), ("value", None), ("min_val", 20.0)]),
        ("intraword.IntraWordCurve", "scale_factor", [("self", None), ("char_index", None),
                                                      ("word_length", None), ("sharpness", None)]),
        ("fatigue.FatigueModel", "__init__", [("self", None), ("profile", None)]),
        ("fatigue.FatigueModel", "apply", [("self", None), ("base_ms", None)]),
        ("hesitation.HesitationModel", "_clip", [("self", None), ("value", None), ("min_val", 20.0),
                                                 ("max_val", math.inf)]),
        ("hesitation.HesitationModel", "pause_before_word", [("self", None), ("word", None), ("profile", None)]),
        ("burst_pause.BurstPauseModel", "_clip", [("self", None), ("value", None), ("min_val", None)]),
        ("burst_pause.BurstPauseModel", "pause_after", [("self", None), ("char", None), ("next_char", None),
                                                         ("profile", None)]),
        ("keyboard_layout.KeyboardLayout", "adjacent_keys", [("self", None), ("key", None)]),
        ("keyboard_layout.KeyboardLayout", "random_adjacent", [("self", None), ("key", None)]),
        ("injector.ErrorInjector", "__init__", [("self", None), ("profile", None), ("layout", None)]),
        ("injector.ErrorInjector", "decide", [("self", None), ("intended_key", None), ("next_key", None)]),
        ("correction.CorrectionModel", "_clip", [("self", None), ("value", None), ("min_val", 20.0)]),
        ("correction.CorrectionModel", "build_correction", [("self", None), ("error_decision", None),
                                                            ("current_time_ms", None)]),
    ])
    def test_parameters(self, sim, owner, name, params):
        module, cls = owner.split(".")
        sig = inspect.signature(getattr(getattr(getattr(sim, module), cls), name))
        empty = inspect.Parameter.empty
        got = [(p.name, None if p.default is empty else p.default) for p in sig.parameters.values()]
        assert got == params
        required = [p.name for p in sig.parameters.values() if p.default is empty]
        if name == "decide":  # next_key alone has a default, None
            assert required == ["self", "intended_key"]


@pytest.mark.as_made("written out", "the draws are scripted: numpy.random's functions are not numpy's own")
class TestTypeTextDraws:
    """One character's steps, branch by branch, on the text "th" or "t"."""

    # text, profile changes, script, draws, events
    CASES = {
        "no error": (
            "th", {}, [50.0, 70.0, 110.0, 0.9, 60.0, 90.0, 0.9],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, N(80.0, 20.0), N(100.0, 22.0), U],
            [("t", 50.0, 120.0), ("h", 230.0, 290.0)]),
        "substitution": (
            "th", {}, [50.0, 70.0, 110.0, 0.1, 0.1, 3, 100.0, 50.0, 40.0, 70.0, 90.0, 60.0, 90.0, 0.9],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U, C(T_WEIGHTS), N(150.0, 40.0), N(60.0, 15.0),
             N(80.0, 20.0), N(80.0, 20.0), N(100.0, 25.0), N(80.0, 20.0), N(100.0, 22.0), U],
            [("r", 50.0, 120.0), ("\b", 330.0, 380.0), ("t", 420.0, 490.0), ("h", 580.0, 640.0)]),
        "transposition": (
            "th", {}, [50.0, 70.0, 110.0, 0.1, 0.5, 100.0, 50.0, 40.0, 50.0, 40.0, 70.0, 90.0, 60.0, 90.0, 0.9],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U, N(150.0, 40.0), N(60.0, 15.0), N(80.0, 20.0),
             N(60.0, 15.0), N(80.0, 20.0), N(80.0, 20.0), N(100.0, 25.0), N(80.0, 20.0), N(100.0, 22.0), U],
            [("h", 50.0, 120.0), ("t", 230.0, 300.0), ("\b", 510.0, 560.0), ("\b", 600.0, 650.0),
             ("t", 690.0, 760.0), ("h", 850.0, 910.0)]),
        "transposition without a next key": (
            "t", {}, [50.0, 70.0, 110.0, 0.1, 0.5, 0, 100.0, 50.0, 40.0, 70.0, 90.0],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U, C(T_WEIGHTS), N(150.0, 40.0), N(60.0, 15.0),
             N(80.0, 20.0), N(80.0, 20.0), N(100.0, 25.0)],
            [("3", 50.0, 120.0), ("\b", 330.0, 380.0), ("t", 420.0, 490.0)]),
        "insertion": (
            "t", {}, [50.0, 70.0, 110.0, 0.1, 0.8, 7, 100.0, 50.0, 40.0, 50.0, 40.0, 70.0, 90.0],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U, C(T_WEIGHTS), N(150.0, 40.0), N(60.0, 15.0),
             N(80.0, 20.0), N(60.0, 15.0), N(80.0, 20.0), N(80.0, 20.0), N(100.0, 25.0)],
            [("h", 50.0, 120.0), ("t", 230.0, 300.0), ("\b", 510.0, 560.0), ("\b", 600.0, 650.0),
             ("t", 690.0, 760.0)]),
        "omission": (
            "t", {}, [50.0, 70.0, 110.0, 0.1, 0.95],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U],
            [("t", 50.0, 120.0)]),
        "substitution off the grid": (
            "!", {}, [50.0, 70.0, 110.0, 0.1, 0.1],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U],
            [("!", 50.0, 120.0)]),
        "insertion off the grid": (
            "\t", {}, [50.0, 70.0, 110.0, 0.1, 0.8],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U],
            [("\t", 50.0, 120.0)]),
        "delayed correction": (
            "t", {"correction_style": "delayed"}, [50.0, 70.0, 110.0, 0.1, 0.1, 0, 300.0, 50.0, 40.0, 70.0, 90.0],
            [N(60.0, 15.0), N(80.0, 20.0), N(150.0, 30.0), U, U, C(T_WEIGHTS), N(800.0, 200.0), N(60.0, 15.0),
             N(80.0, 20.0), N(80.0, 20.0), N(100.0, 25.0)],
            [("3", 50.0, 120.0), ("\b", 530.0, 580.0), ("t", 620.0, 690.0)]),
    }

    @pytest.mark.parametrize("case", CASES)
    def test_branch(self, sim, draws, road, case):
        text, changes, script, calls, expected = self.CASES[case]
        engine = road(sim.engine.SimulationEngine(plain_profile(**changes)))
        recorded = draws(*script)
        events = engine.type_text(text)
        assert recorded.calls == calls
        assert rows(events) == expected
        assert engine.fatigue.keystroke_count == 2 * len(text)

    def test_start_time_and_clock(self, sim, draws):
        engine = sim.engine.SimulationEngine(plain_profile())
        draws(50.0, 70.0, 110.0, 0.9)
        assert rows(engine.type_text("t", 1000.5)) == [("t", 1050.5, 1120.5)]
        draws(50.0, 70.0, 110.0, 0.9)
        assert rows(engine.type_text(text="t", start_time_ms=-50.0)) == [("t", 0.0, 70.0)]

    def test_clock_adds_dwell_plus_flight_in_one_step(self, sim, draws):
        engine = sim.engine.SimulationEngine(plain_profile(error_rate=0.0))
        draws(20.0, 20.1, 20.3, 0.5, 30.0, 30.0, 0.5)
        events = engine.type_text("ab", 0.1)
        clock = 0.1 + 20.0
        assert events[0].press_time_ms == clock
        assert events[1].press_time_ms == clock + (20.1 + 20.3) != (clock + 20.1) + 20.3

    def test_pauses_after_characters(self, sim, draws, road):
        engine = road(sim.engine.SimulationEngine(plain_profile(error_rate=0.0, burst_pause_scale=2.0)))
        recorded = draws()
        np.random.seed(0)
        engine.type_text("a, b. C")
        same, alt = N(150.0, 30.0), N(100.0, 25.0)
        assert recorded.calls == [
            N(60.0, 15.0), N(80.0, 20.0), same, U,                                   # "a"
            N(80.0, 20.0), alt, U, N(300.0, 50.0),                                   # ","
            N(80.0, 20.0), same, U, N(120.0, 20.0),                                  # " "
            N(60.0, 15.0), N(80.0, 20.0), alt, U,                                    # "b"
            N(80.0, 20.0), alt, U, N(800.0, 100.0),                                  # "."
            N(80.0, 20.0), same, U, N(120.0, 20.0),                                  # " "
            N(60.0, 15.0), N(80.0, 20.0), alt, U,                                    # "C", and no pause at the end
        ]

    def test_extra_hesitation_draws(self, sim, draws, road):
        engine = road(sim.engine.SimulationEngine(TypistProfile(error_rate=0.0)))
        recorded = draws()
        np.random.seed(1)
        engine.type_text("because the  x")
        hesitations = [c for c in recorded.calls if c[0] == "normal" and c[1][1] in (15.0, 80.0)]
        assert hesitations == [
            N(60.0, 15.0), N(100.0 + 20.0 * 7 + 0.05 * 34, 80.0),   # "because"
            N(60.0, 15.0),                                          # "the"
            N(60.0, 15.0), N(100.0 + 20.0 * 2 + 0.05 * 999999, 80.0),  # " x", after the second space
            N(60.0, 15.0), N(100.0 + 20.0 * 1 + 0.05 * 999999, 80.0),  # "x"
        ]

    def test_empty_text(self, sim, draws):
        engine = sim.engine.SimulationEngine(TypistProfile())
        recorded = draws()
        assert engine.type_text("") == [] and recorded.calls == [] and engine.fatigue.keystroke_count == 0


class TestTypeTextTiming:
    def test_curve_scales_dwell_and_flight(self, sim, draws):
        engine = sim.engine.SimulationEngine(plain_profile(intraword_curve_sharpness=0.3, error_rate=0.0))
        draws(*([40.0] + [100.0, 100.0, 0.5] * 5))
        events = engine.type_text("abcde")
        dwell = [e.release_time_ms - e.press_time_ms for e in events]
        assert dwell == pytest.approx([100.0, 115.0, 130.0, 115.0, 100.0])
        gaps = [b.press_time_ms - a.release_time_ms for a, b in zip(events, events[1:])]
        assert gaps == pytest.approx([100.0, 115.0, 130.0, 115.0])

    def test_space_between_equal_words_is_the_middle_of_its_span(self, sim, draws):
        engine = sim.engine.SimulationEngine(plain_profile(intraword_curve_sharpness=0.5, error_rate=0.0))
        # "ab" and "cd": the space sees "ab cd" (5 characters) and is its centre
        draws(*([40.0] + [100.0, 100.0, 0.5] * 2 + [100.0, 100.0, 0.5, 0.0] + [40.0] + [100.0, 100.0, 0.5] * 2))
        events = engine.type_text("ab cd")
        assert events[2].key == " " and events[2].release_time_ms - events[2].press_time_ms == 150.0
        assert [e.release_time_ms - e.press_time_ms for e in events[:2] + events[3:]] == [100.0] * 4

    def test_fatigue_stretches_dwell_then_flight(self, sim, draws):
        engine = sim.engine.SimulationEngine(plain_profile(fatigue_coefficient=0.01, error_rate=0.0))
        draws(*([40.0] + [100.0, 100.0, 0.5] * 4))
        events = engine.type_text("abcd")
        assert [e.release_time_ms - e.press_time_ms for e in events] == pytest.approx([100.0, 102.0, 104.0, 106.0])
        gaps = [b.press_time_ms - a.release_time_ms for a, b in zip(events, events[1:])]
        assert gaps == pytest.approx([101.0, 103.0, 105.0])
        assert events[0].release_time_ms - events[0].press_time_ms == 100.0  # the first dwell is untouched

    def test_fatigue_carries_over_until_reset(self, sim):
        engine = sim.engine.SimulationEngine(TypistProfile(fatigue_coefficient=0.001))
        text = "Fatigue, carried over."

        def run():
            np.random.seed(42)
            return engine.type_text(text)

        first, second = run(), run()
        assert engine.fatigue.keystroke_count == 4 * len(text)
        assert second[-1].release_time_ms > first[-1].release_time_ms
        assert engine.reset_session() is None and engine.fatigue.keystroke_count == 0
        assert run() == first
        np.random.seed(42)
        assert sim.engine.SimulationEngine(TypistProfile(fatigue_coefficient=0.001)).type_text(text) == first

    def test_omission_looks_like_a_correct_keystroke(self, sim, draws):
        engine = sim.engine.SimulationEngine(plain_profile(fatigue_coefficient=0.01, intraword_curve_sharpness=0.3))
        draws(50.0, 70.0, 110.0, 0.9, 60.0, 90.0, 0.9, 70.0, 110.0, 0.9, 0.0)
        correct = engine.type_text("tha")
        engine.reset_session()
        draws(50.0, 70.0, 110.0, 0.9, 60.0, 90.0, 0.1, 0.95, 70.0, 110.0, 0.9, 0.0)
        assert engine.type_text("tha") == correct


class TestModelsAreAskedAsTheyStandNow:
    def recorders(self, log, decision):
        class Hesitation:
            def pause_before_word(self, word, profile):
                log.append(("pause_before_word", word, profile))
                return 10.0

        class Digraph:
            def sample(self, key_a, key_b, hand_map):
                log.append(("sample", key_a, key_b, hand_map))
                return [30.0, 40.0]

        class Curve:
            def scale_factor(self, char_index, word_length, sharpness):
                log.append(("scale_factor", char_index, word_length, sharpness))
                return 2.0

        class Fatigue:
            def apply(self, base_ms):
                log.append(("apply", base_ms))
                return base_ms + 1.0

        class Injector:
            def decide(self, intended_key, next_key):
                log.append(("decide", intended_key, next_key))
                return decision if intended_key == "a" else reference.ErrorDecision(None, [intended_key], intended_key)

        class Correction:
            def build_correction(self, error_decision, current_time_ms):
                log.append(("build_correction", error_decision, current_time_ms))
                return (KeystrokeEvent("\b", -1.0, -2.0),), current_time_ms + 7.0

        class Pause:
            def pause_after(self, char, next_char, profile):
                log.append(("pause_after", char, next_char, profile))
                return 5.0

        return dict(hesitation=Hesitation(), digraph_model=Digraph(), curve=Curve(), fatigue=Fatigue(),
                    error_injector=Injector(), correction_model=Correction(), burst_pause_model=Pause())

    @pytest.mark.parametrize("error_type, keys, first_events, clock_after_a", [
        (None, ["a"], [("a", 10.0, 71.0)], 10.0 + 142.0 + 5.0),
        ("substitution", ["x"], [("x", 10.0, 71.0), ("\b", -1.0, -2.0)], 10.0 + 142.0 + 7.0 + 5.0),
        ("", ["x"], [("x", 10.0, 71.0), ("\b", -1.0, -2.0)], 10.0 + 142.0 + 7.0 + 5.0),  # not None: corrected
        ("whatever", ["x", "yz", "w"], [("x", 10.0, 71.0), ("yz", 152.0, 213.0), ("w", 294.0, 355.0),
                                        ("\b", -1.0, -2.0)], 10.0 + 3 * 142.0 + 7.0 + 5.0),
        ("omission", [], [("\b", -1.0, -2.0), ("a", 17.0, 78.0)], 10.0 + 7.0 + 142.0 + 5.0),
    ])
    def test_swapped_models_get_the_engines_arguments(self, sim, error_type, keys, first_events,
                                                      clock_after_a):
        log = []
        decision = reference.ErrorDecision(error_type, keys, "a")
        profile, hand_map = TypistProfile(intraword_curve_sharpness=0.25), HandMap()
        engine = sim.engine.SimulationEngine(profile, hand_map)
        for name, model in self.recorders(log, decision).items():
            setattr(engine, name, model)
        events = engine.type_text("ab")
        assert rows(events) == first_events + [("b", clock_after_a, clock_after_a + 61.0)]

        correction = []
        if error_type is not None:
            correction = [("build_correction", decision, 10.0 + len(keys) * 142.0)]
        per_char = lambda c, i, nxt: [("sample", "a", c, hand_map), ("scale_factor", i, 2, 0.25), ("apply", 60.0),
                                      ("apply", 80.0), ("decide", c, nxt)]
        assert log == ([("pause_before_word", "ab", profile)] + per_char("a", 0, "b") + correction
                       + [("pause_after", "a", "b", profile)] + per_char("b", 1, None)
                       + [("pause_after", "b", None, profile)])

    def test_subclassed_engine_and_models_are_obeyed(self, sim, draws):
        words = []

        class Engine(sim.engine.SimulationEngine):
            def _get_word_context(self, text, i):
                return 2, 5

            def _get_current_word(self, text, i):
                words.append((text, i))
                return "word"

        class Digraph(sim.digraph.DigraphTimingModel):
            def _clip(self, value, min_val=20.0):
                return 100.0

        engine = Engine(plain_profile(intraword_curve_sharpness=0.5, error_rate=0.0))
        engine.digraph_model = Digraph()
        draws(40.0, 1.0, 2.0, 0.5, 1.0, 2.0, 0.5, 0.0, 40.0, 1.0, 2.0, 0.5)
        events = engine.type_text("a b")
        assert words == [("a b", 0), ("a b", 2)]
        assert [e.release_time_ms - e.press_time_ms for e in events] == [150.0] * 3

    def test_replaced_profile_reaches_only_the_engines_own_reads(self, sim, draws):
        old = plain_profile(error_rate=0.0, correction_style="immediate")
        engine = sim.engine.SimulationEngine(old)
        engine.profile = plain_profile(error_rate=1.0, burst_pause_scale=3.0, hesitation_word_length_threshold=1)
        recorded = draws()
        np.random.seed(5)
        engine.type_text(" ")
        assert recorded.calls == [N(60.0, 15.0), N(100.0 + 20.0 + 0.05 * 999999, 80.0), N(80.0, 20.0),
                                  N(150.0, 30.0), U, N(180.0, 20.0)]
        old.error_rate = 1.0  # the injector still holds the first profile: an omission now
        recorded = draws(40.0, 100.0, 100.0, 100.0, 0.5, 0.95)
        assert rows(engine.type_text("a")) == [("a", 140.0, 240.0)]
        assert recorded.names == ["normal", "normal", "normal", "normal", "random", "random"]

    def test_profile_fields_read_at_use(self, sim, draws):
        profile = plain_profile(error_rate=0.0, fatigue_coefficient=0.0)
        engine = sim.engine.SimulationEngine(profile)
        profile.fatigue_coefficient = 5.0  # copied at construction: no effect
        profile.intraword_curve_sharpness = 1.0
        draws(*([40.0] + [100.0, 100.0, 0.5] * 5))
        events = engine.type_text("abcde")
        assert events[2].release_time_ms - events[2].press_time_ms == 200.0
        assert events[0].release_time_ms - events[0].press_time_ms == 100.0

    @pytest.mark.parametrize("hand_map, flight", [
        (HandMap(), (150.0, 30.0)), (None, (100.0, 25.0)), (object(), (100.0, 25.0)),
    ])
    def test_hand_map_failures_fall_back_to_the_local_rule(self, sim, draws, hand_map, flight):
        class Broken:
            def is_alternating(self, key_a, key_b):
                raise RuntimeError("no")

        for hm in (hand_map, Broken()) if hand_map is None else (hand_map,):
            engine = sim.engine.SimulationEngine(plain_profile(error_rate=0.0), hm)
            engine.hand_map = hm
            recorded = draws(40.0, 100.0, 100.0, 0.5, 100.0, 100.0, 0.5)
            engine.type_text("a\n")
            assert recorded.calls[5] == N(*flight)

    def test_interrupting_hand_map_stops_the_call(self, sim, draws):
        class Exiting:
            def is_alternating(self, key_a, key_b):
                raise SystemExit(1)

        engine = sim.engine.SimulationEngine(plain_profile(), Exiting())
        recorded = draws(40.0)
        with pytest.raises(SystemExit):
            engine.type_text("ab")
        assert recorded.calls == [N(60.0, 15.0)]


class TestBadInput:
    @pytest.mark.parametrize("text, error, n_draws", [
        (123, TypeError, 0), (None, TypeError, 0),
        (["a", "b"], AttributeError, 1),  # a list slice has no lower(): fails in the word rank
    ])
    def test_text_that_is_not_a_string(self, sim, draws, text, error, n_draws):
        engine = sim.engine.SimulationEngine(TypistProfile())
        recorded = draws()
        with pytest.raises(error):
            engine.type_text(text)
        assert len(recorded.calls) == n_draws

    @pytest.mark.parametrize("missing, n_draws", [
        ("hesitation_word_length_threshold", 1), ("intraword_curve_sharpness", 3), ("error_rate", 4),
        ("burst_pause_scale", 4),
    ])
    def test_profile_missing_a_field(self, sim, draws, missing, n_draws):
        fields = vars(plain_profile(error_rate=0.0)).copy()
        del fields[missing]
        engine = sim.engine.SimulationEngine(types.SimpleNamespace(**fields))
        recorded = draws(60.0, 80.0, 80.0, 0.5)
        with pytest.raises(AttributeError, match=missing):
            engine.type_text("ab")
        assert len(recorded.calls) == n_draws


class TestSeededRuns:
    TEXTS = ["The quick brown fox jumps over the lazy dog.", "Hello, World! Is it 5 o'clock? Yes\u2014now.",
             "  leading\tand\ndouble  spaces ", "Caf\u00e9 \u00dcBER na\u00efve \u2026 OK", "x", "A"]
    PROFILES = {"expert": TypistProfile.expert(), "average": TypistProfile(), "novice": TypistProfile.novice(),
                "clumsy": TypistProfile(error_rate=0.4, correction_style="delayed")}

    @pytest.mark.parametrize("name", PROFILES)
    @pytest.mark.parametrize("seed", [0, 1, 2])
    def test_well_formed_and_reproducible(self, sim, name, seed):
        profile = self.PROFILES[name]
        grid = set(sim.keyboard_layout.QWERTY_GRID)
        for text in self.TEXTS:
            np.random.seed(seed)
            events = sim.engine.SimulationEngine(profile).type_text(text, 100.0)
            after = np.random.random()
            np.random.seed(seed)
            again = sim.engine.SimulationEngine(profile).type_text(text, 100.0)
            assert again == events and np.random.random() == after
            assert net_text(events) == text  # every error is corrected
            assert all(type(e) is KeystrokeEvent and type(e.press_time_ms) is float for e in events)
            assert all(e.key in text or e.key in grid or e.key == "\b" for e in events)
            assert all(e.release_time_ms - e.press_time_ms >= 20.0 for e in events)
            assert all(b.press_time_ms > a.release_time_ms for a, b in zip(events, events[1:]))
            assert events[0].press_time_ms >= 120.0

    def test_unread_fields_change_nothing(self, sim):
        text = "Same events, whatever the speed."
        np.random.seed(9)
        a = sim.engine.SimulationEngine(TypistProfile()).type_text(text)
        np.random.seed(9)
        b = sim.engine.SimulationEngine(TypistProfile(base_wpm=1.0, hand_alternation_bonus_ms=-5.0)).type_text(text)
        assert a == b


# --- the library's package surfaces -----------------------------------------

@pytest.fixture
def library():
    return importlib.import_module("velmora.typing.simulation")


TIMING = ["DigraphTimingModel", "IntraWordCurve", "HesitationModel", "FatigueModel", "BurstPauseModel"]
ERRORS = ["KeyboardLayout", "ErrorInjector", "CorrectionModel"]


class TestSurfaces:
    def test_all_in_order(self, library):
        timing = importlib.import_module("velmora.typing.simulation.timing")
        errors = importlib.import_module("velmora.typing.simulation.errors")
        assert library.__all__ == ["SimulationEngine"]
        assert timing.__all__ == TIMING
        assert errors.__all__ == ERRORS
        for package, names in ((library, ["SimulationEngine"]), (timing, TIMING), (errors, ERRORS)):
            ns = {}
            exec(f"from {package.__name__} import *", ns)
            assert sorted(k for k in ns if k != "__builtins__") == sorted(names)

    def test_names_are_their_modules_objects(self, library):
        base = "velmora.typing.simulation"
        engine = importlib.import_module(f"{base}.engine")
        assert library.SimulationEngine is engine.SimulationEngine
        typing_root = importlib.import_module("velmora.typing")
        assert typing_root.SimulationEngine is engine.SimulationEngine
        i = typing_root.__all__.index("TypistProfile")
        assert typing_root.__all__[i + 1] == "SimulationEngine"
        modules = dict(zip(TIMING, ["digraph", "intraword", "hesitation", "fatigue", "burst_pause"]))
        for name, module in modules.items():
            mod = importlib.import_module(f"{base}.timing.{module}")
            assert getattr(importlib.import_module(f"{base}.timing"), name) is getattr(mod, name)
        for name, module in zip(ERRORS, ["keyboard_layout", "injector", "correction"]):
            mod = importlib.import_module(f"{base}.errors.{module}")
            assert getattr(importlib.import_module(f"{base}.errors"), name) is getattr(mod, name)
        errors = importlib.import_module(f"{base}.errors")
        assert not hasattr(errors, "ErrorDecision") and not hasattr(errors, "QWERTY_GRID")

    @pytest.mark.parametrize("name", [
        "engine", "timing.digraph", "timing.intraword", "timing.hesitation", "timing.fatigue",
        "timing.burst_pause", "errors.keyboard_layout", "errors.injector", "errors.correction",
    ])
    def test_modules_have_no_all(self, library, name):
        module = importlib.import_module(f"velmora.typing.simulation.{name}")
        assert module.__name__ == f"velmora.typing.simulation.{name}"
        assert not hasattr(module, "__all__")

    def test_load_order(self, library, run_python):
        out = run_python("""
            import sys
            import velmora.typing.simulation.timing.fatigue
            print(" ".join(n for n in sys.modules if n.startswith("velmora.typing.simulation")))
        """)
        names = out.split()
        leaves = ["errors.keyboard_layout", "errors.injector", "errors.correction", "timing.digraph",
                  "timing.intraword", "timing.hesitation", "timing.fatigue", "timing.burst_pause"]
        positions = [names.index(f"velmora.typing.simulation.{leaf}") for leaf in leaves]
        assert positions == sorted(positions)
