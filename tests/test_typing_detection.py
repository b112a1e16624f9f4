"""Keystroke bot detection: the session series, the six feature analyzers and
the classifier, through their Python surface.

Every test reaches the detection through the fixture `det`, which hands out
the library's modules and classes; tests/test_typing_detection_agreement.py
compares the library with the plain reference program
(typing_detection_reference).
"""

import importlib
import math
import sys
from types import SimpleNamespace

import numpy as np
import pytest

from velmora.typing import KeystrokeEvent
from velmora.typing.utils import HandMap

NAN = float("nan")
INF = float("inf")

FEATURES = ["interval_stats", "alternation_bias", "intraword_curve", "error_profile", "paste_detector",
            "fatigue_trend"]
ANALYZER_ATTRS = ["_interval_stats", "_alternation_bias", "_intraword_curve", "_error_profile",
                  "_paste_detector", "_fatigue_trend"]
MODULES = ["analyzer", "interval_stats", "alternation_bias", "intraword_curve", "error_profile",
           "paste_detector", "fatigue_trend", "classifier"]
CLASSES = ["SessionAnalyzer", "FeatureResult", "IntervalStatsFeature", "AlternationBiasFeature",
           "IntraWordCurveFeature", "ErrorProfileFeature", "PasteDetector", "FatigueTrendFeature",
           "DetectionResult", "BotClassifier"]
VERDICTS = {"human", "likely_human", "suspicious", "likely_bot", "bot"}


def _module(short):
    package = "velmora.typing.detection"
    return importlib.import_module(f"{package}.{short}" if short in ("analyzer", "classifier")
                                   else f"{package}.features.{short}")


@pytest.fixture
def det():
    """The detection under test: its classes, and each of its modules by short
    name (a module-level name is replaced through these)."""
    ns = SimpleNamespace(**{m: _module(m) for m in MODULES})
    for name in CLASSES:
        setattr(ns, name, getattr(ns.classifier if name in vars(ns.classifier) else ns.interval_stats, name))
    return ns


def typed(keys, flights=100.0, dwells=50.0, start=0.0):
    """Events for `keys`, each held `dwells` ms and pressed `flights` ms after
    the previous release (scalars or one value per event / gap)."""
    keys = list(keys)
    if isinstance(flights, (int, float)):
        flights = [flights] * max(len(keys) - 1, 0)
    if isinstance(dwells, (int, float)):
        dwells = [dwells] * len(keys)
    events = []
    press = start
    for i, key in enumerate(keys):
        if i:
            press = events[-1].release_time_ms + flights[i - 1]
        events.append(KeystrokeEvent(key, press, press + dwells[i]))
    return events


def scripted(det, events=(), **answers):
    """A SessionAnalyzer over `events` whose named series answer the given
    values; returns it with the log of the scripted calls."""
    calls = []

    class Scripted(det.SessionAnalyzer):
        pass

    for name, value in answers.items():
        def method(self, *args, _name=name, _value=value):
            calls.append((_name, args))
            return _value
        setattr(Scripted, name, method)
    return Scripted(list(events)), calls


def keys_of(words):
    return [[e.key for e in word] for word in words]


class Fixed:
    """An analyzer stand-in with a given score and flags."""

    def __init__(self, det, score, flags=(), log=None, name=None):
        self.det, self.score, self.flags, self.log, self.name = det, score, list(flags), log, name

    def analyze(self, analyzer):
        if self.log is not None:
            self.log.append(self.name)
        return self.det.FeatureResult(score=self.score, flags=list(self.flags), details={"name": self.name})


def fixed_classifier(det, scores, flags=None, **kwargs):
    clf = det.BotClassifier(**kwargs)
    flags = flags or {}
    for name, attr, score in zip(FEATURES, ANALYZER_ATTRS, scores):
        setattr(clf, attr, Fixed(det, score, flags.get(name, ()), name=name))
    return clf


# --- the session series --------------------------------------------------------

class TestSessionAnalyzer:
    THEN_A = [("t", 0, 80), ("h", 100, 170), ("e", 200, 260), ("n", 300, 380), (" ", 400, 450), ("a", 500, 560)]
    LEADING_SPACE = [(" ", 0, 40), ("t", 100, 180), ("h", 200, 270), ("e", 300, 360), ("n", 400, 480),
                     (" ", 500, 550), ("a", 600, 660)]

    @pytest.mark.parametrize("rows, flights, positions", [
        (THEN_A, [20.0, 30.0, 40.0, 20.0, 50.0], [(1, 4, 20.0), (2, 4, 30.0), (3, 4, 40.0)]),
        (LEADING_SPACE, [60.0, 20.0, 30.0, 40.0, 20.0, 50.0],
         [(0, 4, 60.0), (1, 4, 20.0), (2, 4, 30.0), (3, 4, 40.0)]),
    ])
    def test_worked_sessions(self, det, rows, flights, positions):
        events = [KeystrokeEvent(k, float(p), float(r)) for k, p, r in rows]
        a = det.SessionAnalyzer(events)
        assert a.flight_times() == flights
        assert keys_of(a.words()) == [["t", "h", "e", "n"], ["a"]]
        first = 1 if rows[0][0] == " " else 0
        assert all(w is e for w, e in zip(a.words()[0], events[first:first + 4]))
        assert a.intraword_positions() == positions
        assert a.dwell_times() == [e.dwell_ms for e in events]
        assert a.down_down_intervals() == [b[1] - r[1] for r, b in zip(rows, rows[1:])]
        assert a.digraphs() == [(e.key, f.key, ft) for e, f, ft in zip(events, events[1:], flights)]

    @pytest.mark.parametrize("keys, words", [
        (["a", "b", " ", "\b", "c"], [["a", "b"], ["c"]]),           # no reach into a finished word
        (["a", "b", "\b", "\b", "\b", "c"], [["c"]]),
        (["W", "o", "SPACE", "x", "BackSpace", "y"], [["W", "o"], ["y"]]),
        ([" ", " ", "a", "space", " ", "b", " "], [["a"], ["b"]]),   # runs of spaces make no empty word
        (["enter", "shift", ",", "\n", "", "\t", "q"], [["enter", "shift", ",", "\n", "", "\t", "q"]]),
        (["spc", "bksp", "Ret"], [["spc", "bksp", "Ret"]]),          # the hand map's aliases are no breaks
        ([None, "x"], [[None, "x"]]),
    ])
    def test_word_split(self, det, keys, words):
        a = det.SessionAnalyzer(typed(keys))
        assert keys_of(a.words()) == words

    def test_corrected_word_keeps_its_positions_in_a_row(self, det):
        events = typed("worx\bd", flights=[10.0, 20.0, 30.0, 40.0, 50.0])
        a = det.SessionAnalyzer(events)
        assert a.words() == [[events[0], events[1], events[2], events[5]]]
        # the last position carries the gap from the backspace's release to "d"
        assert a.intraword_positions() == [(1, 4, 10.0), (2, 4, 20.0), (3, 4, 50.0)]

    def test_short_words_and_the_first_event_give_no_positions(self, det):
        assert det.SessionAnalyzer(typed("abc de fgh")).intraword_positions() == []
        assert det.SessionAnalyzer(typed("abcd", flights=7.0)).intraword_positions() == [
            (1, 4, 7.0), (2, 4, 7.0), (3, 4, 7.0)]

    def test_overlapping_and_backward_presses(self, det):
        events = [KeystrokeEvent("a", 0.0, 100.0), KeystrokeEvent("b", 50.0, 120.0),
                  KeystrokeEvent("c", 20.0, 30.0), KeystrokeEvent("d", 40.0, 45.0)]
        a = det.SessionAnalyzer(events)
        assert a.flight_times() == [0.0, 0.0, 10.0]
        assert a.down_down_intervals() == [50.0, -30.0, 20.0]
        assert a.paste_gaps() == [0.0, 0.0]
        assert a.dwell_times() == [100.0, 70.0, 10.0, 5.0]

    def test_paste_gaps_are_the_flight_times_below_five(self, det):
        a = det.SessionAnalyzer(typed("abcde", flights=[0.0, 4.875, 5.0, 12.0]))
        assert a.flight_times() == [0.0, 4.875, 5.0, 12.0]
        assert a.paste_gaps() == [0.0, 4.875]

    @pytest.mark.parametrize("flights, n_bins, bins", [
        ([10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0], 3, [15.0, 35.0, 60.0]),
        ([100.0], None, [100.0] + [0.0] * 9),
        ([float(i) for i in range(25)], None, [0.5 + 2 * i for i in range(9)] + [21.0]),  # size 2, last takes 7
        ([float(i) for i in range(12)], None, [float(i) for i in range(9)] + [10.0]),     # last takes 3
        ([1.0, 2.0, 3.0, 4.0], None, [1.0, 2.0, 3.0, 4.0] + [0.0] * 6),
        ([1.0, 2.0, 3.0], 1, [2.0]),
        ([1.0, 2.0, 3.0], -2, []),
        ([1.0, 2.0, 3.0], 7, [1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.0]),
        ([0.1] * 10, 1, [0.1]),              # the host's compensated sum; plain addition gives less
        ([1e16, 1.0, -1e16, 1.0], 1, [0.5]),   # plain or pairwise addition gives 0.25
        ([1, 2, 3, 4], 3, [1.0, 2.0, 3.5]),   # integer flight times, as integer times give them
        ([10.0, 20.0, 30.0], np.int64(2), [10.0, 25.0]),
    ])
    def test_time_bins(self, det, flights, n_bins, bins):
        a, _ = scripted(det, flight_times=flights)
        assert (a.time_bins() if n_bins is None else a.time_bins(n_bins)) == bins

    def test_time_bins_zero_divides_only_with_flight_times(self, det):
        with pytest.raises(ZeroDivisionError, match="^integer division or modulo by zero$"):
            det.SessionAnalyzer(typed("ab")).time_bins(0)
        assert det.SessionAnalyzer(typed("a")).time_bins(0) == []

    @pytest.mark.parametrize("events", [[], typed("a", dwells=70.0)])
    def test_empty_and_single_event(self, det, events):
        a = det.SessionAnalyzer(events)
        for name in ("flight_times", "down_down_intervals", "digraphs", "words", "intraword_positions",
                     "paste_gaps", "time_bins"):
            assert getattr(a, name)() == ([] if name != "words" or not events else [events])
        assert a.time_bins(0) == [] and a.time_bins(-1) == []
        assert a.dwell_times() == [e.dwell_ms for e in events]

    def test_constructor_keeps_the_list_and_empty_caches(self, det):
        events = typed("ab")
        a = det.SessionAnalyzer(events)
        assert a._events is events
        assert list(vars(a)) == ["_events", "_flight_times", "_dwell_times", "_down_down_intervals",
                                 "_digraphs", "_words", "_intraword_positions", "_paste_gaps"]
        assert all(v is None for k, v in vars(a).items() if k != "_events")

    def test_cached_series_are_the_same_list_and_time_bins_a_new_one(self, det):
        a = det.SessionAnalyzer(typed("hello world"))
        for name in ("flight_times", "dwell_times", "down_down_intervals", "digraphs", "words",
                     "intraword_positions", "paste_gaps"):
            first = getattr(a, name)()
            assert getattr(a, name)() is first, name
            assert getattr(a, "_" + name) is first
        assert a.time_bins() == a.time_bins() and a.time_bins() is not a.time_bins()
        assert a._compute_words() == a.words() and a._compute_words() is not a.words()
        assert a._compute_intraword_positions() == a.intraword_positions()
        assert a._compute_intraword_positions() is not a.intraword_positions()

    def test_caches_go_stale_and_series_computed_later_see_the_change(self, det):
        events = typed("a")
        a = det.SessionAnalyzer(events)
        assert a.flight_times() == []       # an empty cached list stays cached
        events.extend(typed("bcdef", start=1000.0))
        assert a.flight_times() == [] and a.time_bins() == []
        with pytest.raises(IndexError, match="list index out of range"):
            a.digraphs()                    # walks the longer list over the stale flight times
        assert len(a.dwell_times()) == 6
        assert keys_of(a.words()) == [list("abcdef")]

    def test_series_read_through_the_instance(self, det):
        # digraphs, positions, paste gaps and bins all take a replaced flight_times
        a, calls = scripted(det, typed("abcd"), flight_times=[1.0, 2.0, 3.0])
        assert a.digraphs() == [("a", "b", 1.0), ("b", "c", 2.0), ("c", "d", 3.0)]
        assert a.intraword_positions() == [(1, 4, 1.0), (2, 4, 2.0), (3, 4, 3.0)]
        assert a.paste_gaps() == [1.0, 2.0, 3.0]
        assert a.time_bins(3) == [1.0, 2.0, 3.0]
        assert calls == [("flight_times", ())] * 4

    def test_a_cache_set_by_hand_is_used(self, det):
        a = det.SessionAnalyzer(typed("abc"))
        a._flight_times = [4.0, 40.0]
        assert a.paste_gaps() == [4.0] and a.time_bins(2) == [4.0, 40.0]

    @pytest.mark.parametrize("rows, flights", [
        ([(0.0, NAN), (10.0, 20.0), (NAN, 50.0)], [0.0, 0.0]),
        ([(0.0, 10.0), (INF, INF), (30.0, 40.0)], [INF, 0.0]),
        ([(0.0, -INF), (5.0, 10.0)], [INF]),
        ([(0.0, 10.0), (-INF, 5.0)], [0.0]),
        ([(100.0, 110.0), (50.0, 60.0), (0.0, 10.0)], [0.0, 0.0]),   # presses going backwards
    ])
    def test_flight_times_of_odd_numbers_follow_the_formula(self, det, rows, flights):
        events = [KeystrokeEvent("k", p, r) for p, r in rows]
        assert det.SessionAnalyzer(events).flight_times() == flights


# --- the feature result and interval statistics --------------------------------

def test_feature_result_defaults_are_fresh(det):
    a, b = det.FeatureResult(0.5), det.FeatureResult(score=0.5)
    assert a == b and a.flags == [] and a.details == {}
    a.flags.append("X")
    a.details["k"] = 1
    assert b.flags == [] and b.details == {}
    assert det.FeatureResult(0.1, ["A"], {"k": 2}) == det.FeatureResult(score=0.1, flags=["A"], details={"k": 2})


SPREAD = [40.0, 60.0, 80.0, 100.0]   # dwell times with a sample deviation far above 8.0


def spread(n):
    return (SPREAD * (n // 4 + 1))[:n]


class TestIntervalStats:
    KEYS = ["flight_mean_ms", "flight_sd_ms", "flight_skewness", "flight_kurtosis", "flight_cv",
            "dwell_mean_ms", "dwell_sd_ms"]

    @pytest.mark.parametrize("flights, dwells, flags, score", [
        ([], [], [], 0.0),
        ([12.0], [80.0, 120.0], ["IMPOSSIBLE_SPEED"], 0.4),
        ([150.0] * 3, spread(4), ["LOW_FLIGHT_SD", "LOW_CV"], 0.6),
        ([150.0] * 3, [50.0] * 4, ["LOW_FLIGHT_SD", "LOW_DWELL_SD", "LOW_CV"], 0.8),
        ([0.0] * 4, spread(5), ["LOW_FLIGHT_SD", "LOW_CV", "IMPOSSIBLE_SPEED"], 1.0),
        ([100.0, 115.0, 130.0], [38.0, 54.0, 54.0, 54.0], [], 0.0),          # deviations of exactly 15.0 and 8.0
        ([95.0, 100.0, 105.0], spread(4), ["LOW_FLIGHT_SD"], 0.35),   # a variation of exactly 0.05
        ([20.0, 200.0, 400.0], spread(4), [], 0.0),                   # a shortest flight of exactly 20.0
        ([100.0] * 14 + [1000.0], spread(16), ["PERFECT_RHYTHM"], 0.15),
        ([100.0] * 13 + [1000.0], spread(15), [], 0.0),               # 14 values cannot reach 10.0
        ([19.0] * 14 + [20.0], [50.0] * 16,
         ["LOW_FLIGHT_SD", "LOW_DWELL_SD", "LOW_CV", "IMPOSSIBLE_SPEED", "PERFECT_RHYTHM"], 1.0),
    ])
    def test_flags_and_score(self, det, flights, dwells, flags, score):
        events = typed("k" * len(dwells), flights=flights, dwells=dwells)
        result = det.IntervalStatsFeature().analyze(det.SessionAnalyzer(events))
        assert result.flags == flags
        assert result.score == score and type(result.score) is float
        assert list(result.details) == self.KEYS

    def test_details(self, det):
        empty = det.IntervalStatsFeature().analyze(det.SessionAnalyzer([]))
        assert empty == det.FeatureResult(score=0.0, flags=[], details=dict.fromkeys(self.KEYS, 0.0))
        single = det.IntervalStatsFeature().analyze(det.SessionAnalyzer(typed("a", dwells=70.0)))
        assert single.details == dict(dict.fromkeys(self.KEYS, 0.0), dwell_mean_ms=70.0)
        d = det.IntervalStatsFeature().analyze(det.SessionAnalyzer(typed("abc", [12.0, 30.0], [80.0, 120.0, 100.0])))
        assert d.details["flight_mean_ms"] == 21.0
        assert d.details["flight_sd_ms"] == pytest.approx(12.727922061357855)
        assert d.details["flight_cv"] == pytest.approx(12.727922061357855 / 21.0)
        assert (d.details["flight_skewness"], d.details["flight_kurtosis"]) == (0.0, 0.0)
        assert d.details["dwell_sd_ms"] == 20.0
        outlier = det.IntervalStatsFeature().analyze(
            det.SessionAnalyzer(typed("k" * 16, [100.0] * 14 + [1000.0], spread(16))))
        assert outlier.details["flight_kurtosis"] == pytest.approx(183 / 14 - 3)
        assert outlier.details["flight_skewness"] == pytest.approx(13 / math.sqrt(14))

    def test_overlapping_keys_anywhere_are_impossibly_fast(self, det):
        events = typed("abcdefg", flights=150.0, dwells=spread(7))
        events[4] = KeystrokeEvent("e", events[3].release_time_ms - 10.0, events[4].release_time_ms)
        result = det.IntervalStatsFeature().analyze(det.SessionAnalyzer(events))
        assert "IMPOSSIBLE_SPEED" in result.flags

    @pytest.mark.parametrize("values, skew, kurt", [
        ([0.0, 0.0, 3.0], math.sqrt(0.5), 0.0),
        ([0.0, 0.0, 0.0, 4.0], 2 / math.sqrt(3), 7 / 3 - 3),
        ([1.0, 2.0], 0.0, 0.0),
        ([5.0] * 4, 0.0, 0.0),
    ])
    def test_moments(self, det, values, skew, kurt):
        arr = np.array(values)
        feature = det.IntervalStatsFeature()
        for owner in (det.IntervalStatsFeature, feature):
            got_skew, got_kurt = owner._skewness(arr), owner._kurtosis(arr)
            assert got_skew == pytest.approx(skew, abs=1e-12) and type(got_skew) is float
            assert got_kurt == pytest.approx(kurt, abs=1e-12) and type(got_kurt) is float

    def test_replaced_moments_weights_and_variation_are_used(self, det, monkeypatch):
        seen = []

        class Custom(det.IntervalStatsFeature):
            _WEIGHTS = {"LOW_CV": 0.1, "IMPOSSIBLE_SPEED": 0.2, "PERFECT_RHYTHM": 0.3}

            @staticmethod
            def _skewness(arr):
                seen.append(("skew", len(arr)))
                return 1.5

            def _kurtosis(self, arr):
                seen.append(("kurt", len(arr)))
                return 11.0

        def cv(values):
            seen.append(("cv", type(values), values))
            return 0.01

        monkeypatch.setattr(det.interval_stats, "coefficient_of_variation", cv)
        session = det.SessionAnalyzer(typed("abcde", [10.0, 300.0, 400.0, 500.0], spread(5)))
        result = Custom().analyze(session)
        assert seen == [("skew", 4), ("kurt", 4), ("cv", list, [10.0, 300.0, 400.0, 500.0])]
        assert result.flags == ["LOW_CV", "IMPOSSIBLE_SPEED", "PERFECT_RHYTHM"]
        assert result.score == 0.6   # the host's sum; plain addition gives 0.6000000000000001
        assert (result.details["flight_skewness"], result.details["flight_kurtosis"]) == (1.5, 11.0)
        negative = Custom()
        negative._WEIGHTS = {"LOW_CV": -1.0}
        assert negative.analyze(session).score == 0.0

        seen.clear()
        zero = Custom().analyze(det.SessionAnalyzer(typed("abc", 0.0, spread(3))))
        assert [s[0] for s in seen] == ["skew", "kurt"]   # a zero mean asks for no variation
        assert zero.details["flight_cv"] == 0.0

    def test_series_come_from_the_analyzer_and_stay_untouched(self, det):
        a, calls = scripted(det, flight_times=[150.0, 150.0, 150.0], dwell_times=[60.0])
        result = det.IntervalStatsFeature().analyze(a)
        assert calls == [("flight_times", ()), ("dwell_times", ())]
        assert result.flags == ["LOW_FLIGHT_SD", "LOW_CV"]
        assert result.details["dwell_mean_ms"] == 60.0


# --- alternation bias ---------------------------------------------------------

def alternation_events(alt_flight, same_flight, n_alt=5, n_same=5):
    """n_alt hand-alternating letter pairs ("a"/"j"), a space, then n_same
    same-hand pairs ("f"/"g"); the pairs around the space never count."""
    alt_keys = ("aj" * n_alt + "a")[:n_alt + 1]
    same_keys = ("fg" * n_same + "f")[:n_same + 1]
    flights = [alt_flight] * n_alt + [300.0, 300.0] + [same_flight] * n_same
    return typed(list(alt_keys) + [" "] + list(same_keys), flights=flights)


class RecordingHands(HandMap):
    def __init__(self):
        super().__init__()
        self.asked = []

    def is_alternating(self, key_a, key_b):
        self.asked.append((key_a, key_b))
        return super().is_alternating(key_a, key_b)


class TestAlternationBias:
    @pytest.mark.parametrize("alt, same, flags, score", [
        (120.0, 160.0, [], 0.0),
        (100.0, 80.0, ["REVERSED_ALTERNATION_BIAS"], 0.8),
        (100.0, 90.0, ["NO_ALTERNATION_BIAS"], 0.5),      # exactly -10.0
        (100.0, 105.0, ["NO_ALTERNATION_BIAS"], 0.5),
        (100.0, 110.0, ["WEAK_ALTERNATION_BIAS"], 0.0),   # exactly 10.0
        (100.0, 125.0, [], 0.0),                          # exactly 25.0
    ])
    def test_tiers(self, det, alt, same, flags, score):
        result = det.AlternationBiasFeature(HandMap()).analyze(det.SessionAnalyzer(alternation_events(alt, same)))
        assert result.flags == flags and result.score == score
        assert result.details == {"n_alternating": 5, "n_same_hand": 5, "alternating_mean_ms": alt,
                                  "same_hand_mean_ms": same, "difference_ms": same - alt, "confidence": "high"}

    @pytest.mark.parametrize("events, n_alt, n_same", [
        ([], 0, 0),
        (alternation_events(100.0, 100.0, n_alt=4), 4, 5),
        (alternation_events(100.0, 100.0, n_same=4), 5, 4),
        (typed(["a", "1", "j", ",", "a", "shift", "j", "\b", "a", "Space", "j", "é", "a", "?"]), 0, 0),
    ])
    def test_too_few_pairs(self, det, events, n_alt, n_same):
        result = det.AlternationBiasFeature(HandMap()).analyze(det.SessionAnalyzer(events))
        assert result == det.FeatureResult(score=0.0, flags=[], details={
            "n_alternating": n_alt, "n_same_hand": n_same, "confidence": "low"})

    def test_upper_case_letters_count_and_reach_the_map_as_typed(self, det):
        hands = RecordingHands()
        events = typed(["T", "h", "e", " ", "F", "G", "1", "k"])
        result = det.AlternationBiasFeature(hands).analyze(det.SessionAnalyzer(events))
        assert hands.asked == [("T", "h"), ("h", "e"), ("F", "G")]
        assert result.details["n_alternating"] == 2 and result.details["n_same_hand"] == 1

    @pytest.mark.parametrize("error", [KeyError, AttributeError])
    def test_lookup_failures_skip_the_pair(self, det, error):
        class Failing(HandMap):
            def is_alternating(self, key_a, key_b):
                if key_a == "f":
                    raise error(key_a)
                return super().is_alternating(key_a, key_b)

        result = det.AlternationBiasFeature(Failing()).analyze(det.SessionAnalyzer(alternation_events(1.0, 2.0)))
        assert result.details == {"n_alternating": 5, "n_same_hand": 2, "confidence": "low"}

    def test_missing_map_skips_every_pair_and_other_errors_pass(self, det):
        events = alternation_events(100.0, 150.0)
        assert det.AlternationBiasFeature(None).analyze(det.SessionAnalyzer(events)).details == {
            "n_alternating": 0, "n_same_hand": 0, "confidence": "low"}

        class Broken(HandMap):
            def is_alternating(self, key_a, key_b):
                raise ValueError("broken map")

        with pytest.raises(ValueError, match="broken map"):
            det.AlternationBiasFeature(Broken()).analyze(det.SessionAnalyzer(events))
        with pytest.raises(ValueError, match="broken map"):
            det.BotClassifier(Broken()).classify(events)

    def test_minimum_read_through_the_instance(self, det):
        feature = det.AlternationBiasFeature(HandMap())
        feature.MIN_SAMPLE = 2
        events = alternation_events(100.0, 150.0, n_alt=2, n_same=3)
        assert feature.analyze(det.SessionAnalyzer(events)).details["difference_ms"] == 50.0

        class Strict(det.AlternationBiasFeature):
            MIN_SAMPLE = 6

        assert Strict(HandMap()).analyze(det.SessionAnalyzer(alternation_events(1.0, 2.0))).details[
            "confidence"] == "low"

    def test_digraphs_come_from_the_analyzer(self, det):
        pairs = [("a", "j", 10.0)] * 5 + [("f", "g", 40.0)] * 5 + [("x", "x", 1e9), ("a", " ", 1e9)]
        a, calls = scripted(det, digraphs=pairs)
        result = det.AlternationBiasFeature(HandMap()).analyze(a)
        assert calls == [("digraphs", ())]
        assert result.details["difference_ms"] == pytest.approx(1e9 / 6 + 40.0 * 5 / 6 - 10.0)


# --- the intra-word curve ------------------------------------------------------

def curve_positions(means, repeats=3, word_len=4):
    """`repeats` positions at each place p of a word, with flights that average
    to means[p]."""
    return [(p, word_len, m) for _ in range(repeats) for p, m in enumerate(means)]


class TestIntraWordCurve:
    FULL_KEYS = ["quadratic_a", "quadratic_b", "quadratic_c", "sd_across_positions_ms", "n_samples",
                 "n_position_means"]

    @pytest.mark.parametrize("positions, n_samples", [
        ([], 0),
        (curve_positions([100.0, 120.0, 140.0], repeats=3), 9),
        ([(1, 4, 100.0), (2, 4, 120.0)] * 5, 10),   # enough positions, but two points
    ])
    def test_too_little_data(self, det, positions, n_samples):
        a, _ = scripted(det, intraword_positions=positions)
        assert det.IntraWordCurveFeature().analyze(a) == det.FeatureResult(
            score=0.0, flags=[], details={"confidence": "low", "n_samples": n_samples})

    @pytest.mark.parametrize("means, sd, flags, score", [
        ([100.0, 130.0, 130.0, 100.0], 17.320508075688775, [], 0.0),
        ([100.0, 103.0, 104.0, 100.0], 2.0615528128088303, ["FLAT_INTRAWORD_CURVE"], 0.7),
        ([100.0, 110.0, 112.0, 100.0], 6.4031242374328485, ["NEARLY_FLAT_INTRAWORD_CURVE"], 0.4),
        ([95.0, 100.0, 105.0], 5.0, ["NEARLY_FLAT_INTRAWORD_CURVE"], 0.4),
        ([90.0, 100.0, 110.0], 10.0, [], 0.0),
        ([120.0] * 4, 0.0, ["FLAT_INTRAWORD_CURVE"], 0.7),
    ])
    def test_tiers(self, det, means, sd, flags, score):
        positions = curve_positions(means, repeats=4)
        a, _ = scripted(det, intraword_positions=positions)
        result = det.IntraWordCurveFeature().analyze(a)
        assert result.flags == flags and result.score == score
        assert list(result.details) == self.FULL_KEYS
        assert result.details["sd_across_positions_ms"] == pytest.approx(sd, abs=1e-12)
        assert result.details["n_samples"] == len(positions)
        assert result.details["n_position_means"] == len(means)

    def test_quadratic_through_the_position_means(self, det):
        positions = [(p, 4, t) for p, ts in enumerate([(90.0, 110.0, 100.0), (120.0, 140.0, 130.0),
                                                        (130.0, 130.0, 130.0), (95.0, 105.0, 100.0)])
                     for t in ts]
        a, _ = scripted(det, intraword_positions=positions)
        d = det.IntraWordCurveFeature().analyze(a).details
        assert d["quadratic_a"] == pytest.approx(-135.0)
        assert d["quadratic_b"] == pytest.approx(135.0)
        assert d["quadratic_c"] == pytest.approx(100.0)
        assert d["n_samples"] == 12 and d["n_position_means"] == 4
        flat = det.IntraWordCurveFeature().analyze(scripted(det, intraword_positions=curve_positions([80.0] * 4))[0])
        assert flat.details["quadratic_a"] == pytest.approx(0.0, abs=1e-9)
        assert flat.details["quadratic_b"] == pytest.approx(0.0, abs=1e-9)
        assert flat.details["quadratic_c"] == pytest.approx(80.0)

    def test_each_word_length_gives_its_own_points(self, det):
        positions = curve_positions([100.0, 110.0, 120.0, 130.0], repeats=1) + \
            curve_positions([100.0, 100.0, 100.0, 100.0, 100.0, 160.0], repeats=1, word_len=6)
        a, _ = scripted(det, intraword_positions=positions)
        d = det.IntraWordCurveFeature().analyze(a).details
        assert d["n_samples"] == 10 and d["n_position_means"] == 10
        x = [p / 3 for p in range(4)] + [p / 5 for p in range(6)]
        y = [100.0, 110.0, 120.0, 130.0, 100.0, 100.0, 100.0, 100.0, 100.0, 160.0]
        assert [d["quadratic_a"], d["quadratic_b"], d["quadratic_c"]] == pytest.approx(list(np.polyfit(x, y, 2)))
        assert d["sd_across_positions_ms"] == pytest.approx(float(np.std(y, ddof=1)))

    def test_typed_words(self, det):
        # " tiger" three times: the gaps into t, i, g, e, r and the next space
        flights = [150.0, 100.0, 160.0, 170.0, 110.0, 200.0] * 3
        events = typed(" tiger" * 3, flights=flights[:17])
        result = det.IntraWordCurveFeature().analyze(det.SessionAnalyzer(events))
        assert result.details["n_samples"] == 15 and result.details["n_position_means"] == 5
        assert result.flags == [] and result.score == 0.0

    def test_minimum_is_read_from_the_module(self, det, monkeypatch):
        a, _ = scripted(det, intraword_positions=curve_positions([100.0, 200.0, 300.0], repeats=1))
        assert det.IntraWordCurveFeature().analyze(a).details == {"confidence": "low", "n_samples": 3}
        monkeypatch.setattr(det.intraword_curve, "MIN_SAMPLES", 3)
        assert det.IntraWordCurveFeature().analyze(a).details["sd_across_positions_ms"] == 100.0


# --- the error profile -----------------------------------------------------------

def with_backspaces(total, at=(), key="\b", flights=100.0):
    keys = ["a"] * total
    for i in at:
        keys[i] = key
    return typed(keys, flights=flights)


class TestErrorProfile:
    @pytest.mark.parametrize("events, flags, score, kpc, error_rate", [
        ([], ["KPC_TOO_PERFECT"], 0.3, 1.0, 0.0),
        (with_backspaces(50), ["KPC_TOO_PERFECT"], 0.3, 1.0, 0.0),
        (with_backspaces(51), ["ZERO_ERRORS", "KPC_TOO_PERFECT"], 0.6, 1.0, 0.0),
        (with_backspaces(100), ["ZERO_ERRORS", "KPC_TOO_PERFECT"], 0.6, 1.0, 0.0),
        (with_backspaces(101), ["ZERO_ERRORS", "KPC_TOO_PERFECT", "IMPOSSIBLY_HIGH_ACCURACY"], 0.85, 1.0, 0.0),
        (with_backspaces(500, at=[250]), [], 0.0, 500 / 499, 0.002),
        (with_backspaces(501, at=[250]), ["IMPOSSIBLY_HIGH_ACCURACY"], 0.25, 501 / 500, 1 / 501),
        (with_backspaces(100, at=[50]), [], 0.0, 100 / 99, 0.01),
        (with_backspaces(3, at=[0, 1, 2]), ["KPC_TOO_PERFECT"], 0.3, 1.0, 0.0),
        (with_backspaces(101, at=range(101)),
         ["KPC_TOO_PERFECT", "IMPOSSIBLY_HIGH_ACCURACY", "BOT_CORRECTION_TIMING"], 0.75, 1.0, 0.0),
    ])
    def test_rates_and_flags(self, det, events, flags, score, kpc, error_rate):
        result = det.ErrorProfileFeature().analyze(det.SessionAnalyzer(events))
        assert result.flags == flags and result.score == score
        assert result.details["kpc"] == kpc and result.details["error_rate"] == error_rate
        assert result.details["total_keystrokes"] == len(events)

    def test_details_keys(self, det):
        clean = det.ErrorProfileFeature().analyze(det.SessionAnalyzer([]))
        assert clean.details == {"total_keystrokes": 0, "backspace_count": 0, "kpc": 1.0, "error_rate": 0.0}
        one = det.ErrorProfileFeature().analyze(det.SessionAnalyzer(with_backspaces(100, at=[50])))
        assert one.details == {"total_keystrokes": 100, "backspace_count": 1, "kpc": 100 / 99,
                               "error_rate": 0.01, "correction_latency_sd_ms": None}

    @pytest.mark.parametrize("flights, sd, flags", [
        ([100.0, 110.0, 120.0], 10.0, ["BOT_CORRECTION_TIMING"]),
        ([100.0, 160.0, 220.0], 60.0, []),
        ([100.0, 130.0, 160.0], 30.0, []),   # exactly 30.0
    ])
    def test_correction_latencies(self, det, flights, sd, flags):
        # "a" x 12 with backspaces at 3, 6 and 9, each after the given gap
        gaps = [50.0] * 11
        for idx, ft in zip((3, 6, 9), flights):
            gaps[idx - 1] = ft
        result = det.ErrorProfileFeature().analyze(det.SessionAnalyzer(with_backspaces(12, (3, 6, 9), flights=gaps)))
        assert result.details["correction_latency_sd_ms"] == pytest.approx(sd)
        assert result.flags == flags and result.score == (0.2 if flags else 0.0)

    def test_a_leading_backspace_counts_but_has_no_latency(self, det):
        result = det.ErrorProfileFeature().analyze(det.SessionAnalyzer(with_backspaces(10, at=(0, 4, 8))))
        assert result.details["backspace_count"] == 3
        assert result.details["correction_latency_sd_ms"] is None

    @pytest.mark.parametrize("key, counted", [
        ("\b", True), ("backspace", True), ("BackSpace", True), ("BACKSPACE", True), ("bksp", False), ("bs", False),
    ])
    def test_backspace_names(self, det, key, counted):
        result = det.ErrorProfileFeature().analyze(det.SessionAnalyzer(with_backspaces(10, at=[5], key=key)))
        assert result.details["backspace_count"] == int(counted)

    def test_flight_times_asked_only_with_a_backspace(self, det):
        a, calls = scripted(det, typed("abcd"), flight_times=[1.0, 2.0, 3.0])
        det.ErrorProfileFeature().analyze(a)
        assert calls == []
        a, calls = scripted(det, typed("ab\bc\bd\b"), flight_times=[1.0, 2.0])
        result = det.ErrorProfileFeature().analyze(a)
        assert calls == [("flight_times", ())]
        assert result.details["correction_latency_sd_ms"] is None   # index 4 and 6 lie past the flights

    def test_module_backspace_names_and_instance_weights_are_used(self, det, monkeypatch):
        monkeypatch.setattr(det.error_profile, "BACKSPACE_KEYS", {"del"})
        feature = det.ErrorProfileFeature()
        feature._WEIGHTS = {"KPC_TOO_PERFECT": 0.05}
        result = feature.analyze(det.SessionAnalyzer(typed(["a", "DEL", "\b", "b"])))
        assert result.details["backspace_count"] == 1 and result.flags == []
        assert feature.analyze(det.SessionAnalyzer(typed("ab"))).score == 0.05


# --- the paste detector --------------------------------------------------------

class TestPasteDetector:
    @pytest.mark.parametrize("flights, runs, flags, score", [
        ([3.0, 3.0, 3.0], (3, 3, 3, 3), ["PASTE_EVENT_DETECTED", "RAPID_BURST_DETECTED"], 0.7),
        ([3.0, 3.0], (2, 2, 2, 2), [], 0.0),
        ([8.0] * 5, (0, 0, 5, 5), ["RAPID_BURST_DETECTED", "BLOCK_INSERT_PATTERN"], 0.9),
        ([1.0] * 5, (5, 5, 5, 5), ["PASTE_EVENT_DETECTED", "RAPID_BURST_DETECTED", "BLOCK_INSERT_PATTERN"], 0.9),
        ([15.0] * 3, (0, 0, 3, 0), ["RAPID_BURST_DETECTED"], 0.4),
        ([4.0, 4.0, 50.0, 4.0], (3, 2, 2, 2), [], 0.0),
        ([4.0, 4.0, 5.0, 4.0], (3, 2, 4, 4), ["RAPID_BURST_DETECTED"], 0.4),
        ([9.0, 9.0, 10.0, 9.0, 9.0, 9.0, 9.0, 20.0, 19.0], (0, 0, 7, 4), ["RAPID_BURST_DETECTED"], 0.4),
        ([100.0, 120.0], (0, 0, 0, 0), [], 0.0),
    ])
    def test_runs(self, det, flights, runs, flags, score):
        result = det.PasteDetector().analyze(det.SessionAnalyzer(typed("k" * (len(flights) + 1), flights=flights)))
        assert list(result.details.items()) == list(zip(
            ["paste_gap_count", "max_consecutive_sub5ms", "max_consecutive_sub20ms", "max_consecutive_sub10ms"],
            runs))
        assert result.flags == flags and result.score == score

    @pytest.mark.parametrize("events", [[], typed("a")])
    def test_no_flight_times(self, det, events):
        assert det.PasteDetector().analyze(det.SessionAnalyzer(events)) == det.FeatureResult(0.0, [], {})

    def test_overlapping_keys_are_a_paste(self, det):
        events = [KeystrokeEvent(k, 10.0 * i, 10.0 * i + 50.0) for i, k in enumerate("abcd")]
        result = det.PasteDetector().analyze(det.SessionAnalyzer(events))
        assert result.flags == ["PASTE_EVENT_DETECTED", "RAPID_BURST_DETECTED"]

    def test_series_and_scores_read_through_the_instance(self, det):
        a, calls = scripted(det, flight_times=[1.0, 1.0, 1.0], paste_gaps=[1.0] * 7)
        feature = det.PasteDetector()
        feature._SCORES = {"RAPID_BURST_DETECTED": 0.95}
        result = feature.analyze(a)
        assert calls == [("flight_times", ()), ("paste_gaps", ())]
        assert result.details["paste_gap_count"] == 7
        assert result.score == 0.95


# --- the fatigue trend ---------------------------------------------------------

def trend_events(n_events, slope, base=100.0):
    """n_events events whose ten bin means rise by `slope` per bin."""
    n_flights = n_events - 1
    size = n_flights // 10
    flights = [base + slope * min(j // size, 9) for j in range(n_flights)]
    return typed("k" * n_events, flights=flights)


class TestFatigueTrend:
    @pytest.mark.parametrize("n_events, slope, flags, score", [
        (100, 1.0, [], 0.0), (150, 1.0, [], 0.0), (300, 1.0, [], 0.0),
        (100, 0.0, ["PERFECTLY_FLAT"], 0.3), (200, 0.0, ["PERFECTLY_FLAT"], 0.3),
        (201, 0.0, ["NO_FATIGUE_TREND", "PERFECTLY_FLAT"], 0.5),
        (150, -3.0, ["NEGATIVE_FATIGUE"], 0.1),
        (250, -3.0, ["NO_FATIGUE_TREND", "NEGATIVE_FATIGUE"], 0.30000000000000004),
        (150, 0.3, [], 0.0), (250, 0.3, ["NO_FATIGUE_TREND"], 0.2),
        (150, -1.0, [], 0.0), (250, -1.0, ["NO_FATIGUE_TREND"], 0.2),
        (250, 0.09, ["NO_FATIGUE_TREND", "PERFECTLY_FLAT"], 0.5), (150, -0.09, ["PERFECTLY_FLAT"], 0.3),
        (150, -2.01, ["NEGATIVE_FATIGUE"], 0.1), (150, -1.99, [], 0.0), (250, 0.51, [], 0.0),
    ])
    def test_slope_flags(self, det, n_events, slope, flags, score):
        result = det.FatigueTrendFeature().analyze(det.SessionAnalyzer(trend_events(n_events, slope)))
        assert result.flags == flags and result.score == score
        assert result.details["slope_ms_per_bin"] == pytest.approx(slope, abs=1e-9)

    def test_details(self, det):
        few = det.FatigueTrendFeature().analyze(det.SessionAnalyzer(typed("k" * 99)))
        assert few == det.FeatureResult(score=0.0, flags=[], details={"confidence": "low", "n_keystrokes": 99})
        bins = [float(i) for i in range(10)]
        a, calls = scripted(det, typed("k" * 100), time_bins=bins)
        result = det.FatigueTrendFeature().analyze(a)
        assert calls == [("time_bins", (10,))]
        assert list(result.details) == ["n_keystrokes", "time_bins", "slope_ms_per_bin"]
        assert result.details["time_bins"] is bins and result.details["n_keystrokes"] == 100
        assert type(result.details["slope_ms_per_bin"]) is float
        real = det.FatigueTrendFeature().analyze(det.SessionAnalyzer(typed("k" * 100)))
        assert real.details["time_bins"] == [100.0] * 10

    def test_every_event_counts_and_too_few_bins_end_early(self, det):
        a, _ = scripted(det, typed("\b" * 120), time_bins=[5.0])
        assert det.FatigueTrendFeature().analyze(a) == det.FeatureResult(
            score=0.0, flags=[], details={"n_keystrokes": 120, "time_bins": [5.0]})
        events = typed("a")
        stale = det.SessionAnalyzer(events)
        stale.flight_times()
        events.extend(typed("k" * 149, start=1000.0))
        assert det.FatigueTrendFeature().analyze(stale).details == {"n_keystrokes": 150, "time_bins": []}

    def test_instance_weights(self, det):
        feature = det.FatigueTrendFeature()
        feature._WEIGHTS = {"PERFECTLY_FLAT": 0.9}
        assert feature.analyze(det.SessionAnalyzer(trend_events(100, 0.0))).score == 0.9


# --- the classifier --------------------------------------------------------------

class TestClassifier:
    def test_default_weights(self, det):
        clf = det.BotClassifier()
        assert list(clf._weights.items()) == [("interval_stats", 0.24), ("alternation_bias", 0.2),
                                              ("intraword_curve", 0.12), ("error_profile", 0.16),
                                              ("paste_detector", 0.2), ("fatigue_trend", 0.08)]
        assert det.BotClassifier(weights={})._weights == clf._weights
        assert det.classifier._DEFAULT_WEIGHTS == {"interval_stats": 0.3, "alternation_bias": 0.25,
                                                   "intraword_curve": 0.15, "error_profile": 0.2,
                                                   "paste_detector": 0.25, "fatigue_trend": 0.1}

    def test_weights_are_normalised_copies(self, det):
        raw = dict.fromkeys(FEATURES, 1)
        raw["unused"] = 2
        clf = det.BotClassifier(None, raw)
        assert clf._weights == dict(dict.fromkeys(FEATURES, 1 / 8), unused=0.25)
        assert all(type(w) is float for w in clf._weights.values())
        assert raw["unused"] == 2 and clf._weights is not raw

    def test_zero_weights_fail_at_construction(self, det):
        with pytest.raises(ZeroDivisionError, match="float division by zero"):
            det.BotClassifier(weights=dict.fromkeys(FEATURES, 0.0))

    def test_a_missing_weight_fails_after_all_six_analyses(self, det):
        clf = det.BotClassifier(weights={"interval_stats": 1.0})
        log = []
        for name, attr in zip(FEATURES, ANALYZER_ATTRS):
            setattr(clf, attr, Fixed(det, 0.0, log=log, name=name))
        with pytest.raises(KeyError, match="alternation_bias"):
            clf.classify(typed("abc"))
        assert log == FEATURES

    @pytest.mark.parametrize("scores, paste_flags, prob, verdict", [
        ([1.0] * 6, [], 1.0, "bot"),
        ([0.6, 0.5, 0.7, 0.0, 0.0, 0.0], [], 0.65, "likely_bot"),            # consensus floor
        ([0.6, 0.5, 0.0, 0.0, 0.0, 0.0], [], 0.244, "likely_human"),        # two are no consensus
        ([0.4, 0.4, 0.4, 0.4, 0.4, 0.5], [], 0.408, "suspicious"),
        ([0.0, 0.0, 0.0, 0.0, 0.9, 0.0], ["BLOCK_INSERT_PATTERN"], 0.7, "likely_bot"),   # paste floor
        ([0.0, 0.0, 0.0, 0.0, 0.7, 0.0], ["PASTE_EVENT_DETECTED"], 0.14, "human"),
        ([0.75, 0.8, 0.7, 0.55, 0.9, 0.5], ["BLOCK_INSERT_PATTERN"], 0.732, "likely_bot"),
        ([0.0] * 6, [], 0.0, "human"),
    ])
    def test_combination(self, det, scores, paste_flags, prob, verdict):
        clf = fixed_classifier(det, scores, {"paste_detector": paste_flags})
        result = clf.classify(typed("abc"))
        assert result.bot_probability == pytest.approx(prob, abs=1e-12)
        assert result.verdict == verdict
        assert result.triggered_flags == paste_flags
        assert result.feature_scores == dict(zip(FEATURES, scores))
        assert result.feature_details == {name: {"name": name} for name in FEATURES}

    def test_exact_sums(self, det):
        assert fixed_classifier(det, [1.0] * 6).classify([]).bot_probability == 1.0
        got = fixed_classifier(det, [0.4, 0.4, 0.4, 0.4, 0.4, 0.5]).classify([]).bot_probability
        assert got == sum(w * s for w, s in zip([0.24, 0.2, 0.12, 0.16, 0.2, 0.08], [0.4] * 5 + [0.5]))

    def test_clamp_holds_for_any_weights(self, det):
        low = fixed_classifier(det, [1.0, 0, 0, 0, 0, 0], weights=dict(dict.fromkeys(FEATURES, 1.0),
                                                                      interval_stats=-1.0))
        assert low.classify([]).bot_probability == 0.0
        high = fixed_classifier(det, [1.0, 0, 0, 0, 0, 0], weights=dict(dict.fromkeys(FEATURES, 0.0),
                                                                       interval_stats=2.0, paste_detector=-1.0))
        assert high.classify([]).bot_probability == 1.0

    def test_flags_in_feature_order(self, det):
        clf = fixed_classifier(det, [0.1] * 6, {"interval_stats": ["B", "A"], "error_profile": ["A"],
                                                "fatigue_trend": ["Z"]})
        assert clf.classify([]).triggered_flags == ["B", "A", "A", "Z"]

    def test_empty_list(self, det):
        result = det.BotClassifier().classify([])
        assert result.bot_probability == pytest.approx(0.048, abs=1e-15) and result.verdict == "human"
        assert result.triggered_flags == ["KPC_TOO_PERFECT"] and result.confidence == "low"
        assert list(result.feature_scores) == FEATURES and list(result.feature_details) == FEATURES
        assert result.feature_scores["error_profile"] == 0.3

    @pytest.mark.parametrize("prob, verdict", [
        (0.0, "human"), (0.19999999999999998, "human"), (0.2, "likely_human"), (0.4, "suspicious"),
        (0.6, "likely_bot"), (0.7999999999999999, "likely_bot"), (0.8, "bot"), (1.0, "bot"), (NAN, "bot"),
    ])
    def test_verdict_bands(self, det, prob, verdict):
        assert det.classifier._verdict(prob) == verdict

    @pytest.mark.parametrize("n_keys, band", [(0, "low"), (49, "low"), (50, "medium"), (200, "medium"),
                                              (201, "high")])
    def test_confidence_bands(self, det, n_keys, band):
        assert det.classifier._confidence(n_keys) == band
        assert det.BotClassifier().classify(typed(("k\b" * n_keys)[:n_keys])).confidence == band

    def test_repeatable_and_read_only(self, det):
        events = typed("the quick brown fox jumps over the lazy dog " * 6, flights=[80.0 + (i * 37) % 90
                                                                               for i in range(263)])
        before = list(events)
        first = det.BotClassifier().classify(events)
        assert det.BotClassifier().classify(events) == first
        clf = det.BotClassifier()
        assert clf.classify(events) == clf.classify(events) == first
        assert events == before and all(a is b for a, b in zip(events, before))
        assert first.confidence == "high" and first.verdict in VERDICTS

    def test_detection_result_defaults(self, det):
        a, b = det.DetectionResult(0.5, "suspicious"), det.DetectionResult(bot_probability=0.5, verdict="suspicious")
        assert a == b and a.confidence == "medium"
        assert a.triggered_flags == [] and a.feature_scores == {} and a.feature_details == {}
        a.triggered_flags.append("X")
        a.feature_scores["k"] = 1.0
        a.feature_details["k"] = {}
        assert b.triggered_flags == [] and b.feature_scores == {} and b.feature_details == {}

    def test_hand_map_is_held_and_shared(self, det):
        hands = RecordingHands()
        clf = det.BotClassifier(hands)
        assert clf._hand_map is hands and clf._alternation_bias._hand_map is hands
        clf.classify(typed("ab"))
        assert hands.asked == [("a", "b")]
        own = det.BotClassifier(None)
        assert type(own._hand_map) is HandMap and own._alternation_bias._hand_map is own._hand_map
        assert list(vars(clf)) == ["_hand_map", "_weights"] + ANALYZER_ATTRS

    def test_module_names_are_looked_up_at_call_time(self, det, monkeypatch):
        built = []

        class Counting(det.SessionAnalyzer):
            def __init__(self, events):
                built.append(events)
                super().__init__(events)

        events = typed("k" * 7, flights=8.0)
        monkeypatch.setattr(det.classifier, "SessionAnalyzer", Counting)
        monkeypatch.setattr(det.classifier, "_PASTE_HARD_CAP_MIN", 0.9)
        monkeypatch.setattr(det.classifier, "_confidence", lambda n: f"n={n}")
        result = det.BotClassifier().classify(events)
        assert len(built) == 1 and built[0] is events
        assert result.bot_probability == 0.9 and result.confidence == "n=7"
        monkeypatch.setattr(det.classifier, "_PASTE_HARD_CAP_FLAGS", {"RAPID_BURST_DETECTED"})
        monkeypatch.setattr(det.classifier, "_verdict", lambda p: "odd")
        burst = det.BotClassifier().classify(typed("kkkk", flights=15.0))
        assert burst.bot_probability == 0.9 and burst.verdict == "odd"

    def test_replaced_analyzers_and_analyzer_subclasses(self, det):
        class Slow(det.SessionAnalyzer):
            def flight_times(self):
                return [300.0] * max(len(self._events) - 1, 0)

        class Hasty(det.PasteDetector):
            _SCORES = {"RAPID_BURST_DETECTED": 1.0}

        clf = det.BotClassifier()
        clf._paste_detector = Hasty()
        burst = typed("kkkkkk", flights=12.0)
        assert clf.classify(burst).feature_scores["paste_detector"] == 1.0
        a = Slow(burst)
        assert det.PasteDetector().analyze(a).flags == []
        assert det.IntervalStatsFeature().analyze(a).details["flight_mean_ms"] == 300.0


# --- input as recorded ------------------------------------------------------------

class TestRecordedInput:
    def test_a_recorded_session_with_names_overlaps_and_a_paste(self, det):
        rows = [("H", 0, 95), ("e", 160, 231), ("l", 250, 340), ("l", 330, 402),   # "l" pressed before release
                ("o", 480, 551), ("space", 640, 702), ("w", 790, 861), ("o", 930, 1003), ("r", 1040, 1112),
                ("k", 1190, 1251), ("Backspace", 1460, 1522), ("l", 1700, 1771), ("d", 1850, 1920),
                ("Space", 2010, 2080)]
        rows += [(c, 2300 + 12 * i, 2304 + 12 * i) for i, c in enumerate("pasted text!")]   # 8 ms gaps
        events = [KeystrokeEvent(k, float(p), float(r)) for k, p, r in rows]
        a = det.SessionAnalyzer(events)
        assert keys_of(a.words())[:2] == [["H", "e", "l", "l", "o"], ["w", "o", "r", "l", "d"]]
        assert a.flight_times()[2] == 0.0
        result = det.BotClassifier().classify(events)
        assert result.feature_details["error_profile"]["backspace_count"] == 1
        assert result.feature_details["paste_detector"]["max_consecutive_sub10ms"] == 11
        assert "BLOCK_INSERT_PATTERN" in result.triggered_flags
        assert result.bot_probability >= 0.7 and result.verdict in ("likely_bot", "bot")
        assert result.confidence == "low"

    def test_a_steady_human_like_session_scores_low(self, det):
        text = "the quick brown fox jumps over the lazy dog and then runs far away from here "
        rng = np.random.default_rng(7)
        keys = list(text * 3)
        keys[40:40] = ["x", "\b"]
        keys[150:150] = ["q", "\b"]
        keys[200:200] = ["m", "\b"]
        flights = [float(round(f)) for f in rng.normal(140.0, 45.0, len(keys) - 1).clip(35.0, None)]
        for i in range(len(flights)):
            flights[i] += i * 0.5   # slowing down
        dwells = [float(round(d)) for d in rng.normal(95.0, 22.0, len(keys)).clip(40.0, None)]
        result = det.BotClassifier().classify(typed(keys, flights=flights, dwells=dwells))
        assert result.confidence == "high"
        assert result.verdict in ("human", "likely_human")
        assert "BLOCK_INSERT_PATTERN" not in result.triggered_flags


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
class TestOddNumbers:
    @pytest.mark.parametrize("fault", ["nan_press", "inf_press", "neg_inf_release", "nan_release", "decreasing",
                                       "all_equal", "nan_everywhere"])
    @pytest.mark.parametrize("n", [12, 260])
    def test_never_crash(self, det, fault, n):
        events = typed("typing test " * (n // 12), flights=[90.0 + (i * 31) % 70 for i in range(n - 1)])
        if fault == "nan_press":
            events[5] = KeystrokeEvent(events[5].key, NAN, events[5].release_time_ms)
        elif fault == "inf_press":
            events[n // 2] = KeystrokeEvent(events[n // 2].key, INF, INF)
            events[3] = KeystrokeEvent(events[3].key, INF, events[3].release_time_ms)
        elif fault == "neg_inf_release":
            events[4] = KeystrokeEvent(events[4].key, events[4].press_time_ms, -INF)
        elif fault == "nan_release":
            events[-2] = KeystrokeEvent(events[-2].key, events[-2].press_time_ms, NAN)
        elif fault == "decreasing":
            events = [KeystrokeEvent(e.key, -e.press_time_ms, -e.release_time_ms) for e in events]
        elif fault == "all_equal":
            events = [KeystrokeEvent(e.key, 500.0, 500.0) for e in events]
        else:
            events = [KeystrokeEvent(e.key, NAN, NAN) for e in events]
        result = det.BotClassifier().classify(events)
        assert 0.0 <= result.bot_probability <= 1.0
        assert result.verdict in VERDICTS and list(result.feature_scores) == FEATURES
        assert all(0.0 <= s <= 1.0 for s in result.feature_scores.values())

    def test_infinite_flights_reach_the_fits_as_nan(self, det):
        positions = curve_positions([100.0, INF, 120.0], repeats=4)
        a, _ = scripted(det, intraword_positions=positions)
        d = det.IntraWordCurveFeature().analyze(a).details
        assert all(math.isnan(d[k]) for k in ("quadratic_a", "quadratic_b", "quadratic_c", "sd_across_positions_ms"))
        a, _ = scripted(det, typed("k" * 100), time_bins=[1.0, NAN, 3.0])
        result = det.FatigueTrendFeature().analyze(a)
        assert math.isnan(result.details["slope_ms_per_bin"]) and result.flags == []


# --- the package surfaces (library only) --------------------------------------------

class TestPackageSurfaces:
    def test_all_and_reexports(self):
        detection = importlib.import_module("velmora.typing.detection")
        features = importlib.import_module("velmora.typing.detection.features")
        assert detection.__all__ == ["BotClassifier", "DetectionResult", "SessionAnalyzer"]
        assert features.__all__ == ["FeatureResult", "IntervalStatsFeature", "AlternationBiasFeature",
                                    "IntraWordCurveFeature", "ErrorProfileFeature", "PasteDetector",
                                    "FatigueTrendFeature"]
        classifier = importlib.import_module("velmora.typing.detection.classifier")
        analyzer = importlib.import_module("velmora.typing.detection.analyzer")
        assert detection.BotClassifier is classifier.BotClassifier
        assert detection.DetectionResult is classifier.DetectionResult
        assert detection.SessionAnalyzer is analyzer.SessionAnalyzer
        for name, module in [("FeatureResult", "interval_stats"), ("IntervalStatsFeature", "interval_stats"),
                             ("AlternationBiasFeature", "alternation_bias"),
                             ("IntraWordCurveFeature", "intraword_curve"), ("ErrorProfileFeature", "error_profile"),
                             ("PasteDetector", "paste_detector"), ("FatigueTrendFeature", "fatigue_trend")]:
            defining = importlib.import_module(f"velmora.typing.detection.features.{module}")
            assert getattr(features, name) is getattr(defining, name)
        for module in ("analyzer", "classifier"):
            assert not hasattr(importlib.import_module(f"velmora.typing.detection.{module}"), "__all__")

    def test_typing_root_exports_the_typing_result(self):
        import velmora.typing
        from velmora._shared.types import DetectionResult as MouseResult
        classifier = importlib.import_module("velmora.typing.detection.classifier")
        assert velmora.typing.BotClassifier is classifier.BotClassifier
        assert velmora.typing.DetectionResult is classifier.DetectionResult
        assert velmora.typing.DetectionResult is not MouseResult
        assert velmora.typing.__all__[-2:] == ["BotClassifier", "DetectionResult"]

    def test_importing_the_classifier_loads_the_features(self, run_python):
        out = run_python("""
            import sys
            import velmora
            names = [n for n in sys.modules if n.startswith("velmora.typing.detection")]
            print(" ".join(names))
        """)
        names = out.split()
        features = [f"velmora.typing.detection.features.{m}" for m in
                    ("interval_stats", "alternation_bias", "intraword_curve", "error_profile", "paste_detector",
                     "fatigue_trend")]
        assert all(f in names for f in features)
        assert [names.index(f) for f in features] == sorted(names.index(f) for f in features)
        assert names.index("velmora.typing.detection.analyzer") < names.index(features[0])
        assert names.index(features[-1]) < names.index("velmora.typing.detection.classifier")
