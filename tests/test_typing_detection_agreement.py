"""The library's keystroke detection against the plain reference program
(typing_detection_reference), field by field, on simulated, scripted, random
and recorded-style sessions; the library's own two roads (its one-pass
classification and the analyzers over a SessionAnalyzer object) against each
other; and both programs under the same replaced tables, analyzers, hand maps
and module names, and on the same bad input.

Every field agrees exactly, except the skewness and kurtosis (numpy raises to
the third and fourth power with SIMD maths on some machines, the library with
the C library's pow) and the fitted coefficients (numpy solves with LAPACK),
which agree to rounding.
"""

import collections
import contextlib
import copy
import dataclasses
import fractions
import importlib
import types
import math
import random
import warnings
from types import SimpleNamespace

import numpy as np
import pytest

import roads
import test_typing_detection
import typing_detection_reference as reference
import typing_simulation_reference as simulation
from velmora.typing import KeystrokeEvent, TypistProfile
from velmora.typing.utils import HandMap

FEATURES = ["interval_stats", "alternation_bias", "intraword_curve", "error_profile", "paste_detector",
            "fatigue_trend"]
ATTRS = ["_" + f for f in FEATURES]
ROUNDED = {"flight_skewness", "flight_kurtosis", "quadratic_a", "quadratic_b", "quadratic_c", "slope_ms_per_bin"}
NAN = float("nan")
INF = float("inf")


def library():
    """The library's detection, laid out like the reference: each module by
    short name, and the classes."""
    def module(short):
        path = "velmora.typing.detection"
        return importlib.import_module(f"{path}.{short}" if short in ("analyzer", "classifier")
                                       else f"{path}.features.{short}")

    ns = SimpleNamespace(**{m: module(m) for m in ["analyzer", "classifier", *FEATURES]})
    for name in ("SessionAnalyzer", "BotClassifier", "DetectionResult", "IntervalStatsFeature",
                 "AlternationBiasFeature", "IntraWordCurveFeature", "ErrorProfileFeature", "PasteDetector",
                 "FatigueTrendFeature"):
        setattr(ns, name, getattr(ns.classifier, name))
    ns.FeatureResult = ns.interval_stats.FeatureResult
    return ns


def reference_ns():
    ns = SimpleNamespace(**{m: reference for m in ["analyzer", "classifier", *FEATURES]})
    for name in ("SessionAnalyzer", "BotClassifier", "DetectionResult", "IntervalStatsFeature",
                 "AlternationBiasFeature", "IntraWordCurveFeature", "ErrorProfileFeature", "PasteDetector",
                 "FatigueTrendFeature", "FeatureResult"):
        setattr(ns, name, getattr(reference, name))
    return ns


LIB = library()
REF = reference_ns()


# --- comparing results ----------------------------------------------------------

def assert_same(expected, got, where="", exact=False):
    """Equal values of equal types, NaN equal to NaN; the fields in ROUNDED
    to rounding unless `exact`."""
    assert type(got) is type(expected), (where, expected, got)
    if isinstance(expected, float):
        if math.isnan(expected):
            assert math.isnan(got), where
        elif not exact and where.rpartition(".")[2] in ROUNDED:
            assert got == pytest.approx(expected, rel=1e-9, abs=1e-9), where
        else:
            assert got == expected, where
    elif isinstance(expected, dict):
        assert list(got) == list(expected), where
        for key in expected:
            assert_same(expected[key], got[key], f"{where}.{key}", exact)
    elif isinstance(expected, (list, tuple)):
        assert len(got) == len(expected), where
        for i, (e, g) in enumerate(zip(expected, got)):
            assert_same(e, g, f"{where}[{i}]", exact)
    else:
        assert got == expected, where


def assert_same_detection(expected, got, exact=False):
    for field in ("bot_probability", "verdict", "triggered_flags", "feature_scores", "feature_details",
                  "confidence"):
        assert_same(getattr(expected, field), getattr(got, field), field, exact)


# --- sessions ------------------------------------------------------------------------

TEXT = ("the quick brown fox jumps over the lazy dog while seven wizards quietly hex the jovial bumpkins. "
        "pack my box with five dozen liquor jugs, then sphinx of black quartz judge my vow! ")


def simulated(seed, profile, repeats):
    np.random.seed(seed)
    return simulation.SimulationEngine(profile).type_text(TEXT * repeats)


def scripted(n, step=50.0, dwell=30.0):
    """A press every `step` ms, no errors: what a naive script types."""
    keys = (TEXT * (n // len(TEXT) + 1))[:n]
    return [KeystrokeEvent(k, i * step, i * step + dwell) for i, k in enumerate(keys)]


def random_session(seed):
    """Random keys and times, odd values included: NaN and infinite times,
    overlaps, times going backwards, runs of backspaces, repeated times."""
    rng = random.Random(seed)
    keys = list("etaoinshrdlu cmfwyp") + ["\b", "\b", "space", "Backspace", "K", "\u212a", "\u00e9", "", "\n",
                                          "SHIFT"]
    events, t = [], 0.0
    for _ in range(rng.choice([0, 1, 2, 3, 7, 40, 120, 260])):
        roll = rng.random()
        press = t + rng.choice([0.0, 2.0, 4.0, 8.0, 15.0, 60.0, 140.0, rng.uniform(-80.0, 400.0)])
        dwell = rng.choice([40.0, 85.0, rng.uniform(-20.0, 220.0)])
        if roll < 0.03:
            press = NAN
        elif roll < 0.05:
            press = rng.choice([INF, -INF])
        elif roll < 0.07:
            dwell = rng.choice([NAN, INF, -INF])
        events.append(KeystrokeEvent(rng.choice(keys), press, press + dwell))
        if math.isfinite(press):
            t = press
    return events


def recorded(seed, integers=False, origin=0.0):
    """What a key logger writes: key names spelled out ("space", "Backspace",
    "Shift"), capital letters, times rounded to the millisecond (as integers
    when `integers`), counted from `origin`."""
    rng = np.random.default_rng(seed)
    events, t = [], origin
    for word in (TEXT * 2).split():
        for i, ch in enumerate(word):
            if rng.random() < 0.04:
                events.append(("Shift", t, t + 120.0))
                ch = ch.upper()
            if rng.random() < 0.03 and i:
                events.append((str(rng.choice(list("qwerty"))), t, t + 70.0))
                t += 250.0
                events.append(("Backspace", t, t + 60.0))
                t += 180.0
            events.append((ch, t, t + float(rng.normal(90.0, 20.0))))
            t += float(np.clip(rng.normal(150.0 + i * 8.0, 50.0), -30.0, None))
        events.append(("space", t, t + 80.0))
        t += float(rng.normal(220.0, 60.0))
    rounded = [(k, round(p), round(r)) for k, p, r in events]
    return [KeystrokeEvent(k, p if integers else float(p), r if integers else float(r)) for k, p, r in rounded]


PROFILES = {"expert": TypistProfile.expert, "average": TypistProfile.average, "novice": TypistProfile.novice}
SESSIONS = {}
for seed, (profile, repeats) in enumerate([(p, r) for p in PROFILES for r in (1, 3, 12)]):
    SESSIONS[f"simulated-{profile}-x{repeats}"] = (lambda s=seed, p=profile, r=repeats:
                                                   simulated(s, PROFILES[p](), r))
for n in (60, 150, 1000):
    SESSIONS[f"scripted-{n}"] = lambda n=n: scripted(n)
SESSIONS["scripted-overlapping"] = lambda: scripted(300, step=8.0, dwell=30.0)
for seed in range(24):
    SESSIONS[f"random-{seed}"] = lambda s=seed: random_session(s)
for seed in range(3):
    SESSIONS[f"recorded-{seed}"] = lambda s=seed: recorded(s)
    SESSIONS[f"recorded-integers-{seed}"] = lambda s=seed: recorded(s, integers=True)
SESSIONS["recorded-epoch-integers"] = lambda: recorded(7, integers=True, origin=1_712_345_678_901)
SESSIONS["recorded-epoch-floats"] = lambda: recorded(7, origin=1_712_345_678_901.0)
SESSIONS["recorded-integers-past-float-precision"] = lambda: recorded(8, integers=True, origin=2**60)
SESSIONS["recorded-as-a-tuple"] = lambda: tuple(recorded(9))


# --- recorded data as callers hand it over: their numbers, their event classes

NamedEvent = collections.namedtuple("NamedEvent", "key press_time_ms release_time_ms dwell_ms")


@dataclasses.dataclass
class OwnEvent:
    key: str
    press_time_ms: float
    release_time_ms: float

    @property
    def dwell_ms(self):
        return self.release_time_ms - self.press_time_ms


@dataclasses.dataclass(slots=True)
class SlottedEvent:
    key: str
    press_time_ms: float
    release_time_ms: float
    dwell_ms: float


@dataclasses.dataclass(slots=True)
class SlottedOwnEvent:
    key: str
    press_time_ms: float
    release_time_ms: float

    @property
    def dwell_ms(self):
        return self.release_time_ms - self.press_time_ms


class PlainEvent(KeystrokeEvent):
    pass


class HalvedDwell(KeystrokeEvent):
    @property
    def dwell_ms(self):
        return (self.release_time_ms - self.press_time_ms) / 2


class KeyOfItsOwn(KeystrokeEvent):
    key = property(lambda self: self.__dict__["key"].lower(), lambda self, value: self.__dict__.__setitem__("key", value))


def retimed(events, press, release=None):
    """The events with their times replaced by press(i, t) and release(i, t)."""
    release = release or press
    return [KeystrokeEvent(e.key, press(i, e.press_time_ms), release(i, e.release_time_ms))
            for i, e in enumerate(events)]


def columns(events, dtype):
    """The events with their times taken from numpy arrays of `dtype`."""
    press = np.array([e.press_time_ms for e in events], dtype=dtype)
    release = np.array([e.release_time_ms for e in events], dtype=dtype)
    return [KeystrokeEvent(e.key, press[i], release[i]) for i, e in enumerate(events)]


def time_missing(events, at):
    """The events with event `at` pressed and released at numpy's int64
    minimum and 60 ms after it: a missing time (NaT) as int64 milliseconds."""
    lowest = np.int64(np.iinfo(np.int64).min)
    events[at] = KeystrokeEvent(events[at].key, lowest, lowest + np.int64(60))
    return events


def as_class(cls, events, dwell=False):
    """The events as instances of `cls`, made from their fields (and their
    dwell, when `cls` stores one)."""
    return [cls(e.key, e.press_time_ms, e.release_time_ms, *([e.dwell_ms] if dwell else [])) for e in events]


SESSIONS["recorded-first-press-an-int"] = lambda: retimed(recorded(4), lambda i, t: 0 if i == 0 else t, lambda i, t: t)
SESSIONS["recorded-integers-among-floats"] = lambda: retimed(recorded(5), lambda i, t: int(t) if i % 3 else t)
SESSIONS["recorded-numpy-float64"] = lambda: columns(recorded(6), np.float64)
SESSIONS["recorded-numpy-float64-among-floats"] = lambda: retimed(
    recorded(7), lambda i, t: np.float64(t) if i % 4 == 1 else t, lambda i, t: np.float64(t) if i % 3 else t)
SESSIONS["recorded-numpy-int64"] = lambda: columns(recorded(6), np.int64)
SESSIONS["recorded-numpy-int32"] = lambda: columns(recorded(6), np.int32)
SESSIONS["recorded-epoch-numpy-int64"] = lambda: columns(recorded(7, origin=1_712_345_678_901.0), np.int64)
SESSIONS["scripted-numpy-uint16"] = lambda: columns(scripted(300), np.uint16)
SESSIONS["recorded-numpy-int64-among-floats"] = lambda: retimed(
    recorded(5), lambda i, t: np.int64(int(t)) if i % 3 else t)
SESSIONS["recorded-numpy-int64-among-ints"] = lambda: retimed(
    recorded(5, integers=True), lambda i, t: np.int64(t) if i % 2 else t)
SESSIONS["simulated-numpy-profile"] = lambda: simulated(
    4, TypistProfile(intraword_curve_sharpness=np.float64(0.4), error_rate=0.08), 3)
SESSIONS["recorded-as-namedtuples"] = lambda: as_class(NamedEvent, recorded(1), dwell=True)
SESSIONS["recorded-as-dataclasses-with-a-dwell-property"] = lambda: as_class(OwnEvent, recorded(2))
SESSIONS["recorded-as-slotted-dataclasses"] = lambda: as_class(SlottedEvent, recorded(0), dwell=True)
SESSIONS["recorded-as-slotted-dataclasses-with-a-dwell-property"] = lambda: as_class(SlottedOwnEvent, recorded(0))
SESSIONS["recorded-as-a-KeystrokeEvent-subclass"] = lambda: as_class(PlainEvent, recorded(3))
SESSIONS["recorded-with-the-dwell-overridden"] = lambda: as_class(HalvedDwell, recorded(4))
# Where Python's arithmetic, or a read, is not what the core does.
SESSIONS["recorded-with-the-key-overridden"] = lambda: as_class(KeyOfItsOwn, recorded(5))
SESSIONS["recorded-numpy-float64-past-its-quiet-range"] = lambda: retimed(recorded(8), lambda i, t: np.float64(t) * 1e250)
SESSIONS["random-numpy-float64-with-nan-and-infinity"] = lambda: retimed(random_session(11), lambda i, t: np.float64(t))
SESSIONS["recorded-numpy-float32"] = lambda: columns(recorded(6), np.float32)
SESSIONS["recorded-numpy-float16"] = lambda: columns(recorded(6), np.float16)
SESSIONS["recorded-numpy-int32-and-int64"] = lambda: retimed(
    recorded(5), lambda i, t: np.int32(int(t)) if i % 2 else np.int64(int(t)))
# Overlapping keys: negative flight times and dwells wrap around.
SESSIONS["recorded-numpy-uint32"] = lambda: columns(recorded(6), np.uint32)
SESSIONS["recorded-numpy-int64-with-a-missing-time"] = lambda: time_missing(columns(recorded(6), np.int64), 3)


# --- the edges of what the one pass reads as plain ---------------------------------

class Code(str):
    """A DOM key code ("KeyT", "Space"), lower-cased to the key it names ("t")."""

    def lower(self):
        return self[3:].lower() if self.startswith("Key") else super().lower()


def code(key):
    return Code("Key" + key.upper() if len(key) == 1 and key.isalpha() else "Space" if key == "space" else key)


def rekeyed(events, key, cls=KeystrokeEvent):
    """The events as instances of `cls`, their keys replaced by key(k)."""
    return [cls(key(e.key), e.press_time_ms, e.release_time_ms) for e in events]


class EventLog(list):
    pass


class LateByOneMs(KeystrokeEvent):
    """An event whose attribute reads are its own: its press time reads 1 ms late."""

    def __getattribute__(self, name):
        value = super().__getattribute__(name)
        return value + 1.0 if name == "press_time_ms" else value


class Stamp(float):
    """A time of the caller's float type, which only adds a method."""

    def seconds(self):
        return self / 1000


class Ticks(int):
    """The same, of an int type."""

    def seconds(self):
        return self / 1000


class Rounded(float):
    """A float that numpy converts to its own float(): rounded to 10 ms."""

    def __float__(self):
        return round(float.__float__(self), -1)


class RoundedDwell(OwnEvent):
    """An event whose dwell property gives a Rounded."""

    @property
    def dwell_ms(self):
        return Rounded(self.release_time_ms - self.press_time_ms)


class ClampedStamp(float):
    """A float time whose differences are clamped at zero and doubled."""

    def __sub__(self, other):
        return max(float(self) - other, 0) * 2


class ClampedTicks(int):
    """The same, of an int type."""

    def __sub__(self, other):
        return max(int(self) - other, 0) * 2


def shifted(events, to, at=max):
    """The events' times moved so that the latest (with at=min the earliest) is `to`."""
    by = to - at(t for e in events for t in (e.press_time_ms, e.release_time_ms))
    return retimed(events, lambda i, t: t + by)


def seesaw(events, reach):
    """The events' times as ints, moved by -reach and +reach in turn: each flight
    onto a key moved out by +reach is 2 * reach longer, the others clamp to 0."""
    return retimed(events, lambda i, t: int(t) + (reach if i % 2 else -reach))


def keyed(dtype, times, keys=TEXT):
    """Events of `keys` pressed and released at `times`, as scalars of `dtype`."""
    return [KeystrokeEvent(k, dtype(p), dtype(r)) for k, (p, r) in zip(keys, times)]


def edged(dtype, to, at=max):
    """recorded(7) in ints moved so that its latest (with at=min its earliest)
    time is `to`: the releases (presses) as scalars of `dtype`, the other
    times as floats."""
    events = shifted(recorded(7, integers=True), to, at)
    press, release = (float, dtype) if at is max else (dtype, float)
    return retimed(events, lambda i, t: press(t), lambda i, t: release(t))


def by_turns(events, real):
    """The events timed every 150 ms, in turn as numpy int64 and as `real`
    with fractional times: flights from each kind to the other."""
    return retimed(events, lambda i, t: real(150 * i + 0.5) if i % 2 else np.int64(150 * i),
                   lambda i, t: real(150 * i + 80.25 + i % 7 * 3.5) if i % 2 else np.int64(150 * i + 80 + i % 7 * 3))


def moved(events, at, press, release):
    """The events with event `at` pressed and released at the given times."""
    events[at] = KeystrokeEvent(events[at].key, press, release)
    return events


# Keys and event lists of a caller's type go through objects; a key is read
# as the str it is, in any letter case, and a key that is not ASCII as its
# lower() reads (the Kelvin sign lower-cases to "k").
SESSIONS["recorded-with-keys-of-a-str-subclass"] = lambda: rekeyed(recorded(3), code)
SESSIONS["recorded-as-dataclasses-with-keys-of-a-str-subclass"] = lambda: rekeyed(recorded(3), code, OwnEvent)
SESSIONS["recorded-with-a-kelvin-sign-in-backspace"] = lambda: rekeyed(
    recorded(4), lambda k: "BAC\u212aSPACE" if k == "Backspace" else k)
SESSIONS["recorded-as-a-list-subclass"] = lambda: EventLog(recorded(9))
SESSIONS["recorded-with-attribute-reads-of-its-own"] = lambda: as_class(LateByOneMs, recorded(2))
SESSIONS["recorded-as-namespaces"] = lambda: [SimpleNamespace(key=e.key, press_time_ms=e.press_time_ms,
                                                              release_time_ms=e.release_time_ms, dwell_ms=e.dwell_ms)
                                              for e in recorded(0)]
SESSIONS["recorded-as-namedtuples-with-dwells-of-fractions"] = lambda: [
    e._replace(dwell_ms=fractions.Fraction(e.dwell_ms)) for e in as_class(NamedEvent, recorded(1), dwell=True)]
SESSIONS["recorded-as-namedtuples-with-dwells-converting-their-own-way"] = lambda: [
    e._replace(dwell_ms=Rounded(e.dwell_ms)) for e in as_class(NamedEvent, recorded(1), dwell=True)]
SESSIONS["recorded-with-a-dwell-property-converting-its-own-way"] = lambda: as_class(RoundedDwell, recorded(2))
# A number subclass computes as its base unless it does arithmetic of its own.
SESSIONS["recorded-times-of-a-float-subclass"] = lambda: retimed(recorded(3), lambda i, t: Stamp(t))
SESSIONS["recorded-times-of-a-float-subclass-subtracting-its-own-way"] = lambda: retimed(
    recorded(3), lambda i, t: ClampedStamp(t))
SESSIONS["recorded-times-of-an-int-subclass"] = lambda: retimed(recorded(3, integers=True), lambda i, t: Ticks(t))
SESSIONS["recorded-times-of-an-int-subclass-subtracting-its-own-way"] = lambda: retimed(
    recorded(3, integers=True), lambda i, t: ClampedTicks(t))
# ints: exact differences within 2**52, exact sums of the flights within 2**53.
SESSIONS["recorded-integers-up-to-2**52"] = lambda: shifted(recorded(2, integers=True), 2**52)
SESSIONS["recorded-integers-up-to-2**52-and-1"] = lambda: shifted(recorded(2, integers=True), 2**52 + 1)
SESSIONS["recorded-integers-down-to-minus-2**52"] = lambda: shifted(recorded(2, integers=True), -2**52, min)
SESSIONS["recorded-integers-down-to-minus-2**52-and-1"] = lambda: shifted(recorded(2, integers=True), -2**52 - 1, min)
SESSIONS["scripted-integers-whose-flights-add-up-to-2**53"] = lambda: seesaw(scripted(4), 2**51 - 10)
SESSIONS["scripted-integers-whose-flights-add-up-past-2**53"] = lambda: seesaw(scripted(300), 2**51)
# numpy integers: what a mix with floats makes, within 2**53, and within their
# dtype's range (operands, differences, the library's own dwell, the sum of
# the flights).
SESSIONS["scripted-numpy-int64-and-float-events-by-turns"] = lambda: by_turns(scripted(300), float)
SESSIONS["scripted-numpy-int64-and-float64-events-by-turns"] = lambda: by_turns(scripted(300), np.float64)
SESSIONS["recorded-numpy-int64-releases-up-to-2**53"] = lambda: edged(np.int64, 2**53)
SESSIONS["recorded-numpy-int64-releases-up-to-2**53-and-1"] = lambda: edged(np.int64, 2**53 + 1)
SESSIONS["recorded-numpy-uint64-releases-up-to-2**53-and-1"] = lambda: edged(np.uint64, 2**53 + 1)
SESSIONS["recorded-numpy-int64-presses-down-to-minus-2**53"] = lambda: edged(np.int64, -2**53, min)
SESSIONS["recorded-numpy-int64-presses-down-to-minus-2**53-and-1"] = lambda: edged(np.int64, -2**53 - 1, min)
SESSIONS["scripted-numpy-uint32-a-key-released-as-pressed"] = lambda: columns(
    retimed(scripted(60), lambda i, t: t, lambda i, t: t - 30 if i == 20 else t), np.uint32)
SESSIONS["scripted-numpy-uint32-a-key-released-before-pressed"] = lambda: columns(
    retimed(scripted(60), lambda i, t: t, lambda i, t: t - 40 if i == 20 else t), np.uint32)
SESSIONS["numpy-int16-pressed-32768-before-the-last-release"] = lambda: keyed(
    np.int16, [(0, 32767), (-1, 29), (49, 79)])
SESSIONS["numpy-int16-pressed-32769-before-the-last-release"] = lambda: keyed(
    np.int16, [(0, 32767), (-2, 28), (49, 79)])
SESSIONS["numpy-int16-a-key-held-32767-ms"] = lambda: keyed(np.int16, [(-32768, -1), (0, 30), (50, 80)])
SESSIONS["numpy-int16-a-key-held-32768-ms"] = lambda: keyed(np.int16, [(-32768, 0), (20, 50), (70, 100)])
SESSIONS["numpy-int16-flights-adding-up-to-32767"] = lambda: keyed(
    np.int16, [(p, p + 30) for p in range(-32768, 4600, 247)])
SESSIONS["numpy-int16-flights-adding-up-to-32768"] = lambda: keyed(
    np.int16, [(p, p + 30) for p in range(-32768, 4000, 286)])
SESSIONS["numpy-int16-alternating-flights-adding-up-past-32767"] = lambda: keyed(
    np.int16, [(p, p + 30) for p in range(-32768, 32000, 1400)], "aj" * 20 + "fgfgfg")
# numpy values within the range where its arithmetic raises no flag, 0 and
# 2**-200 to 2**200 in magnitude; and no float subclass beside them, whose
# subtraction gives a float where a float's gives numpy's type.
SESSIONS["recorded-numpy-float64-from-2**-200-to-2**200"] = lambda: moved(moved(
    columns(recorded(8), np.float64), 0, np.float64(2.0**-200), np.float64(80.0)), -1, np.float64(2.0**200),
    np.float64(2.0**200))
SESSIONS["recorded-numpy-float64-from-just-below-2**-200"] = lambda: moved(
    columns(recorded(8), np.float64), 0, np.nextafter(np.float64(2.0**-200), 0), np.float64(80.0))
SESSIONS["recorded-numpy-float64-to-just-past-2**200"] = lambda: moved(
    columns(recorded(8), np.float64), -1, np.float64(2.0**200), np.nextafter(np.float64(2.0**200), np.inf))
SESSIONS["recorded-float-subclass-presses-numpy-float64-releases"] = lambda: retimed(
    recorded(7), lambda i, t: Stamp(t), lambda i, t: np.float64(t))


@pytest.fixture(autouse=True)
def quiet_numpy():
    # numpy warns about NaN and infinity inside its fits; the library does not.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        warnings.simplefilter("ignore", np.exceptions.RankWarning)
        yield


# --- the library against the reference ---------------------------------------------

@pytest.mark.parametrize("session", SESSIONS)
def test_classify_agrees_with_the_reference(session):
    events = SESSIONS[session]()
    assert_same_detection(REF.BotClassifier().classify(events), LIB.BotClassifier().classify(events))


@pytest.mark.parametrize("session", [s for s in SESSIONS if not s.startswith("random")][::3] + ["random-5"])
def test_the_series_agree_with_the_reference(session):
    events = SESSIONS[session]()
    expected, got = REF.SessionAnalyzer(events), LIB.SessionAnalyzer(events)
    for name in ("flight_times", "dwell_times", "down_down_intervals", "digraphs", "intraword_positions",
                 "paste_gaps", "time_bins"):
        assert_same(getattr(expected, name)(), getattr(got, name)(), name)
    assert [[id(e) for e in w] for w in got.words()] == [[id(e) for e in w] for w in expected.words()]


# --- the library's one pass against its analyzers over a SessionAnalyzer ------------

# Integer times past 2**52 are left to the objects, whose integers stay exact
# where the one pass's doubles would round them; so are a key read through a
# caller's property, numpy values whose scalar operations may overflow or
# meet NaN, numpy integers whose differences leave their dtype's range (and
# wrap around), numpy integers of two dtypes, and numpy's float32 and
# float16, whose arithmetic is not the doubles'; and each row past an edge of
# what the one pass reads as plain.
THROUGH_OBJECTS = {"recorded-integers-past-float-precision", "recorded-with-the-key-overridden",
                   "recorded-numpy-float64-past-its-quiet-range", "random-numpy-float64-with-nan-and-infinity",
                   "recorded-numpy-float32", "recorded-numpy-float16", "recorded-numpy-int32-and-int64",
                   "recorded-numpy-uint32", "recorded-numpy-int64-with-a-missing-time"}
THROUGH_OBJECTS |= {
    "recorded-with-keys-of-a-str-subclass", "recorded-as-a-list-subclass", "recorded-with-attribute-reads-of-its-own",
    "recorded-as-namedtuples-with-dwells-of-fractions", "recorded-as-namedtuples-with-dwells-converting-their-own-way",
    "recorded-times-of-a-float-subclass-subtracting-its-own-way",
    "recorded-times-of-an-int-subclass-subtracting-its-own-way",
    "recorded-integers-up-to-2**52-and-1", "recorded-integers-down-to-minus-2**52-and-1",
    "scripted-integers-whose-flights-add-up-past-2**53",
    "recorded-numpy-int64-releases-up-to-2**53-and-1", "recorded-numpy-uint64-releases-up-to-2**53-and-1",
    "recorded-numpy-int64-presses-down-to-minus-2**53-and-1",
    "scripted-numpy-uint32-a-key-released-before-pressed", "numpy-int16-pressed-32769-before-the-last-release",
    "numpy-int16-a-key-held-32768-ms", "numpy-int16-flights-adding-up-to-32768",
    "numpy-int16-alternating-flights-adding-up-past-32767",
    "recorded-numpy-float64-from-just-below-2**-200", "recorded-numpy-float64-to-just-past-2**200",
    "recorded-float-subclass-presses-numpy-float64-releases"}
# Keys read again after a caller's dwell property, which are not plain str:
# the first analysis, which reads no key, is the one pass's; the rest go
# through objects.
HANDED_OVER = {"recorded-as-dataclasses-with-keys-of-a-str-subclass": 1}


@contextlib.contextmanager
def analysed(road, in_one_pass=None):
    """Fails unless the classification inside the block ran all six analyses
    `road`: "in one pass" or "through objects"; or, given `in_one_pass`, that
    many in one pass and the rest through objects."""
    with roads.taken() as took:
        yield
    expected = {"analysed " + road: 6} if in_one_pass is None else {
        "analysed in one pass": in_one_pass, "analysed through objects": 6 - in_one_pass}
    assert {k: n for k, n in took.items() if k.startswith("analysed")} == expected, took


@pytest.mark.parametrize("session", SESSIONS)
def test_one_pass_agrees_with_the_analyzers_over_an_analyzer(session, monkeypatch):
    events = SESSIONS[session]()
    clf = LIB.BotClassifier()
    with analysed("through objects" if session in THROUGH_OBJECTS else "in one pass", HANDED_OVER.get(session)):
        fast = clf.classify(events)
    analyzer = LIB.SessionAnalyzer(events)
    for name, attr in zip(FEATURES, ATTRS):
        got = getattr(clf, attr).analyze(analyzer)
        assert_same(fast.feature_scores[name], got.score, f"{name}.score", exact=True)
        assert_same(fast.feature_details[name], got.details, name, exact=True)

    class Own(LIB.SessionAnalyzer):   # any class of the caller's takes the objects' road
        pass

    monkeypatch.setattr(LIB.classifier, "SessionAnalyzer", Own)
    with analysed("through objects"):
        objects = clf.classify(events)
    assert_same_detection(fast, objects, exact=True)


# numpy's integer scalars wrap around past their range, with a warning each
# time: the library warns where the reference does, as often and in turn.
@pytest.mark.parametrize("session", [
    "recorded-numpy-uint32", "recorded-numpy-int64-with-a-missing-time",
    "scripted-numpy-uint32-a-key-released-before-pressed", "numpy-int16-pressed-32769-before-the-last-release",
    "numpy-int16-a-key-held-32768-ms", "numpy-int16-alternating-flights-adding-up-past-32767"])
def test_numpy_warns_where_its_integers_wrap_around(session):
    events = SESSIONS[session]()
    outcomes = []
    for ns in (REF, LIB):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = ns.BotClassifier().classify(events)
            series = [getattr(ns.SessionAnalyzer(events), name)() for name in
                      ("flight_times", "dwell_times", "down_down_intervals", "digraphs", "time_bins")]
        outcomes.append((result, series, [(w.category, str(w.message)) for w in caught]))
    (expected, expected_series, expected_warnings), (got, got_series, got_warnings) = outcomes
    assert_same_detection(expected, got)
    assert_same(expected_series, got_series)
    assert expected_warnings and got_warnings == expected_warnings


# --- both programs under the same changes ---------------------------------------------

def mixed_session():
    """Recorded typing with a correction, a pasted burst and overlapping keys:
    enough for every analyzer to have something to say."""
    events = recorded(1)
    t = events[-1].release_time_ms + 300.0
    events += [KeystrokeEvent(c, t + 9.0 * i, t + 9.0 * i + 5.0) for i, c in enumerate("pasted words here")]
    t += 400.0
    events += [KeystrokeEvent(c, t + 30.0 * i, t + 30.0 * i + 80.0) for i, c in enumerate("overlap")]
    return events


def bursting_session():
    """Recorded typing with a rapid burst that is no block insert: flights of 15 ms."""
    events = recorded(1)
    t = events[-1].release_time_ms + 300.0
    return events + [KeystrokeEvent(c, t + 20.0 * i, t + 20.0 * i + 5.0) for i, c in enumerate("burst")]


class RecordingHands(test_typing_detection.RecordingHands):
    def is_alternating(self, key_a, key_b):
        answer = super().is_alternating(key_a, key_b)
        if key_a == "e":
            raise KeyError(key_a)   # skips the pair
        return answer


class EventChangingHands(HandMap):
    """A hand map that rewrites the event list the first time it is asked."""

    def __init__(self, events):
        super().__init__()
        self.events = events

    def is_alternating(self, key_a, key_b):
        if self.events:
            events, self.events = self.events, None
            events[40].key = "\b"
            del events[100:140]
            events.extend(KeystrokeEvent(c, 1e6 + i, 1e6 + i + 2.0) for i, c in enumerate("late keys"))
        return super().is_alternating(key_a, key_b)


class EventChangingTable(dict):
    """A weight table whose lookups append to the event list."""

    def __init__(self, events, rows):
        super().__init__(rows)
        self.events = events

    def get(self, flag, default=None):
        self.events.append(KeystrokeEvent("\b", 5e5, 5e5 + 1.0))
        return super().get(flag, default)


class Meddling:
    """A dict key of a caller's type that hashes as the name `name` and equals
    nothing: once armed with an event list, a lookup of that name in a dict
    holding it (ahead of the name's own entry) runs its __eq__, which the
    first time turns the 41st event into a backspace. (Only the first time: the
    interpreter itself skips the comparison in a lookup it has specialised,
    so how often it runs is the interpreter's business.)"""

    def __init__(self, name):
        self.hash, self.events = hash(name), None

    def __hash__(self):
        return self.hash

    def __eq__(self, other):
        if self.events is not None:
            events, self.events = self.events, None
            events[40] = KeystrokeEvent("\b", events[40].press_time_ms, events[40].release_time_ms)
        return False


def meddle(namespace, name, events):
    """Puts a Meddling key for `name` into the dict `namespace`, ahead of the
    name's own entry if it has one, armed with `events`."""
    missing = object()
    value = namespace.pop(name, missing)
    key = Meddling(name)
    namespace[key] = None
    if value is not missing:
        namespace[name] = value   # compares with the key while it is not armed
    key.events = events
    return namespace


def meddled(obj, name, events):
    meddle(vars(obj), name, events)
    return obj


def unmeddle(ns):
    """Takes every Meddling key out of the program's modules."""
    for module in {id(m): m for m in vars(ns).values() if isinstance(m, types.ModuleType)}.values():
        for key in [k for k in vars(module) if isinstance(k, Meddling)]:
            del vars(module)[key]


class Meddler(float):
    """A number of the caller's whose addition or comparison, the first time
    one of its kind is added or compared, runs the one change in `fuse`; its
    products are of its kind."""

    def __new__(cls, value, fuse):
        number = super().__new__(cls, value)
        number.fuse = fuse
        return number

    def _fire(self):
        if self.fuse:
            self.fuse.pop()()

    def __add__(self, other):
        self._fire()
        return float(self) + other

    __radd__ = __add__

    def __gt__(self, other):
        self._fire()
        return float(self) > other

    def __mul__(self, other):
        return Meddler(float(self) * other, self.fuse)

    __rmul__ = __mul__


def meddling_table(rows, first, later, value):
    """A copy of a table whose `first` value, once added or compared, sets
    the `later` one to `value`: the later value must be read after that."""
    table = dict(rows)
    table[first] = Meddler(table[first], [lambda: table.__setitem__(later, value)])
    return table


def patch_init(record, mp):
    """Patches a record class's __init__ to add a flag of its own to the
    record's flags after the original's work."""
    original = record.__init__

    def patched(self, *args, **kwargs):
        original(self, *args, **kwargs)
        for field in ("flags", "triggered_flags"):
            if hasattr(self, field):
                setattr(self, field, getattr(self, field) + ["PATCHED"])

    mp.setattr(record, "__init__", patched)


class Regetting:
    """A property's getter as an attribute that monkeypatch can set and set
    back: setting it runs the property's __init__ again."""

    def __init__(self, prop):
        self.prop = prop

    @property
    def fget(self):
        return self.prop.fget

    @fget.setter
    def fget(self, fget):
        self.prop.__init__(fget, self.prop.fset, self.prop.fdel, self.prop.__doc__)


def halve_the_dwells(mp):
    """Gives KeystrokeEvent's own dwell property, in place, a getter of half the dwell."""
    mp.setattr(Regetting(vars(KeystrokeEvent)["dwell_ms"]), "fget",
               lambda self: (self.release_time_ms - self.press_time_ms) / 2)


class HeavierValues(dict):
    """A table whose values() gives each value twice over."""

    def values(self):
        return [2 * v for v in super().values()]


def with_weights(clf, weights):
    clf._weights = weights
    return clf


class Inspecting:
    """A caller's analyzer that reports what the SessionAnalyzer it is handed
    holds: its caches as the analyses before it left them."""

    CACHES = ["_flight_times", "_dwell_times", "_down_down_intervals", "_digraphs", "_words",
              "_intraword_positions", "_paste_gaps"]

    def __init__(self, ns):
        self.ns = ns

    def analyze(self, analyzer):
        return self.ns.FeatureResult(0.0, [], {name: getattr(analyzer, name) for name in self.CACHES})


def with_feature(clf, attr, **values):
    for name, value in values.items():
        setattr(getattr(clf, attr), name, value)
    return clf


def subclass(base, **members):
    return type("Custom" + base.__name__, (base,), members)


@dataclasses.dataclass
class Meddlesome:
    """A caller's event whose dwell is a property that counts its reads and,
    read, does `act` to the event and the list of events."""
    key: str
    press_time_ms: float
    release_time_ms: float
    reads: int = 0
    at: int = dataclasses.field(default=-1, compare=False)
    act: object = dataclasses.field(default=None, repr=False, compare=False)
    events: list = dataclasses.field(default=None, repr=False, compare=False)

    @property
    def dwell_ms(self):
        self.reads += 1
        self.act(self, self.events)
        return self.release_time_ms - self.press_time_ms


def meddlesome(events, act):
    """The events, in place, as Meddlesome events that do `act`."""
    events[:] = [Meddlesome(e.key, e.press_time_ms, e.release_time_ms, at=i, act=act) for i, e in enumerate(events)]
    for e in events:
        e.events = events


def backspace_after_every_fifth(e, events):
    if e.at % 5 == 0 and e.at + 1 < len(events):
        events[e.at + 1].key = "Backspace"


def one_more_at_the_tenth(e, events):
    if e.at == 10:
        events.append(Meddlesome("z", 1e6, 1e6 + 50.0, act=lambda e, events: None, events=events))


# Each change, made to a program `ns` (the reference or the library) over its
# own copy of the events: returns the classifier to run. The changes that
# only show without a paste floor run on a session without a paste
# (UNPASTED), or with a burst that sets no floor (BURSTING), the table values
# on a flat one (FLAT); the rest on mixed_session().
CHANGES = {
    "instance weights": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_interval_stats", _WEIGHTS={"LOW_CV": 0.9, "IMPOSSIBLE_SPEED": 0.05}),
    "class weights changed in place": lambda ns, ev, mp: (
        mp.setitem(ns.IntervalStatsFeature._WEIGHTS, "IMPOSSIBLE_SPEED", 0.05), ns.BotClassifier())[1],
    "integer and fractional table values": lambda ns, ev, mp: with_feature(with_feature(
        ns.BotClassifier(), "_fatigue_trend", _WEIGHTS={"NO_FATIGUE_TREND": 1, "PERFECTLY_FLAT": 0.125}),
        "_paste_detector", _SCORES={"RAPID_BURST_DETECTED": 1, "BLOCK_INSERT_PATTERN": np.float64(0.5)}),
    "an integer paste score": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_paste_detector", _SCORES={"RAPID_BURST_DETECTED": 1}),
    "an integer paste score among three confident ones": lambda ns, ev, mp: with_feature(with_feature(
        ns.BotClassifier(), "_paste_detector", _SCORES={"RAPID_BURST_DETECTED": 1}),
        "_interval_stats", _WEIGHTS={"IMPOSSIBLE_SPEED": 0.45}),
    "module backspace names": lambda ns, ev, mp: (
        mp.setattr(ns.error_profile, "BACKSPACE_KEYS", {"\b", "Shift"}), ns.BotClassifier())[1],
    "backspace names in a list": lambda ns, ev, mp: (
        mp.setattr(ns.error_profile, "BACKSPACE_KEYS", ["\b"]), ns.BotClassifier())[1],
    "module backspace names with one more": lambda ns, ev, mp: (
        mp.setattr(ns.error_profile, "BACKSPACE_KEYS", {"\b", "backspace", "Shift"}), ns.BotClassifier())[1],
    "module minimum": lambda ns, ev, mp: (mp.setattr(ns.intraword_curve, "MIN_SAMPLES", 10**30), ns.BotClassifier())[1],
    "module minimum a float": lambda ns, ev, mp: (
        mp.setattr(ns.intraword_curve, "MIN_SAMPLES", 278.5), ns.BotClassifier())[1],
    "instance minimum": lambda ns, ev, mp: with_feature(ns.BotClassifier(), "_alternation_bias", MIN_SAMPLE=1000.0),
    "coefficient of variation replaced": lambda ns, ev, mp: (
        mp.setattr(ns.interval_stats, "coefficient_of_variation", lambda values: 0.01), ns.BotClassifier())[1],
    "fit_gaussian replaced": lambda ns, ev, mp: (
        mp.setattr("velmora.typing.utils.distributions.fit_gaussian", lambda values: (100.0, 1.0)),
        ns.BotClassifier())[1],
    "hard cap flags and floor": lambda ns, ev, mp: (
        mp.setattr(ns.classifier, "_PASTE_HARD_CAP_FLAGS", {"RAPID_BURST_DETECTED"}),
        mp.setattr(ns.classifier, "_PASTE_HARD_CAP_MIN", 0.95), ns.BotClassifier())[2],
    "an integer hard cap floor": lambda ns, ev, mp: (
        mp.setattr(ns.classifier, "_PASTE_HARD_CAP_MIN", 1), ns.BotClassifier())[1],
    "verdict and confidence replaced": lambda ns, ev, mp: (
        mp.setattr(ns.classifier, "_verdict", lambda p: f"p={p:.6f}"),
        mp.setattr(ns.classifier, "_confidence", lambda n: f"n={n}"), ns.BotClassifier())[2],
    "integer weights with an extra name": lambda ns, ev, mp: ns.BotClassifier(
        weights={"interval_stats": 3, "alternation_bias": 1, "intraword_curve": 2, "error_profile": 1,
                 "paste_detector": 4, "fatigue_trend": 1, "unused": 5}),
    "weights of a table that reads its own way": lambda ns, ev, mp: ns.BotClassifier(weights=HeavierValues(
        zip(FEATURES, [1.0, 2.0, 0.5, 3.0, 1.0, 1.0]))),
    "negative weights": lambda ns, ev, mp: ns.BotClassifier(weights=dict(zip(FEATURES, [1.0, -2.0, 0.5, 3.0, 1.0, 1.0]))),
    "a hand map of the caller's": lambda ns, ev, mp: ns.BotClassifier(RecordingHands()),
    "no hand map on the analyzer": lambda ns, ev, mp: with_feature(ns.BotClassifier(), "_alternation_bias", _hand_map=None),
    "a hand map that changes the events": lambda ns, ev, mp: ns.BotClassifier(EventChangingHands(ev)),
    "a weight table that changes the events": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_interval_stats", _WEIGHTS=EventChangingTable(ev, ns.IntervalStatsFeature._WEIGHTS)),
    "an analyzer subclass": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_paste_detector", __class__=subclass(ns.PasteDetector, _SCORES={"RAPID_BURST_DETECTED": 1.0})),
    "an analyze patched on its class": lambda ns, ev, mp: (mp.setattr(
        ns.ErrorProfileFeature, "analyze", lambda self, a: ns.FeatureResult(0.9, ["PATCHED"], {"n": len(a._events)})),
        ns.BotClassifier())[1],
    "an instance-shadowed analyze": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_error_profile",
        analyze=lambda a: ns.FeatureResult(0.9, ["SHADOWED"], {"n": len(a._events)})),
    "replaced moments": lambda ns, ev, mp: with_feature(ns.BotClassifier(), "_interval_stats", __class__=subclass(
        ns.IntervalStatsFeature, _skewness=staticmethod(lambda arr: np.float64(len(arr))),
        _kurtosis=lambda self, arr: 11.0)),
    "a caller's analyzer reads the caches first": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_alternation_bias", __class__=Inspecting, ns=ns),
    "a caller's analyzer reads the caches last": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_fatigue_trend", __class__=Inspecting, ns=ns),
    "a caller's analyzer reads the caches of integer times": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_fatigue_trend", __class__=Inspecting, ns=ns),
    "a caller's analyzer reads the caches of numpy times": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_fatigue_trend", __class__=Inspecting, ns=ns),
    "a caller's analyzer reads the caches of numpy integer times": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_fatigue_trend", __class__=Inspecting, ns=ns),
    "numpy weights": lambda ns, ev, mp: ns.BotClassifier(weights={f: np.float64(i + 1) for i, f in enumerate(FEATURES)}),
    # numpy divides by zero with a warning where a float division raises.
    "numpy weights that add up to zero": lambda ns, ev, mp: ns.BotClassifier(
        weights={f: np.float64(0.0) for f in FEATURES}),
    # A caller's property that runs as the dwells are read, changing what is
    # read after it.
    "a dwell property that turns keys into backspaces": lambda ns, ev, mp: (
        meddlesome(ev, backspace_after_every_fifth), ns.BotClassifier())[1],
    "a dwell property that adds an event": lambda ns, ev, mp: (
        meddlesome(ev, one_more_at_the_tenth), ns.BotClassifier())[1],
    "a dwell property that patches the analyzer class": lambda ns, ev, mp: (meddlesome(
        ev, lambda e, events: e.at == 3 and mp.setattr(ns.SessionAnalyzer, "digraphs", lambda self: [])),
        ns.BotClassifier())[1],
    "the analyzer class replaced": lambda ns, ev, mp: (mp.setattr(ns.classifier, "SessionAnalyzer", subclass(
        ns.SessionAnalyzer, flight_times=lambda self: [120.0] * max(len(self._events) - 1, 0))), ns.BotClassifier())[1],
    "an analyzer method patched on its class": lambda ns, ev, mp: (
        mp.setattr(ns.SessionAnalyzer, "paste_gaps", lambda self: [0.0] * 3), ns.BotClassifier())[1],
    # The events' own class, shared by both programs, its dwell property given
    # another getter in place: read by the one pass, and by analyzer objects.
    "the event's dwell getter replaced": lambda ns, ev, mp: (halve_the_dwells(mp), ns.BotClassifier())[1],
    "the event's dwell getter replaced under a caller's analyzer class": lambda ns, ev, mp: (
        halve_the_dwells(mp), mp.setattr(ns.classifier, "SessionAnalyzer", subclass(ns.SessionAnalyzer)),
        ns.BotClassifier())[2],
    "a property over an analyzer cache on its class": lambda ns, ev, mp: (mp.setattr(
        ns.SessionAnalyzer, "_paste_gaps", property(lambda self: [0.0] * 3, lambda self, value: None), raising=False),
        ns.BotClassifier())[1],
    "the records' __init__ patched": lambda ns, ev, mp: (
        patch_init(ns.FeatureResult, mp), patch_init(ns.DetectionResult, mp), ns.BotClassifier())[2],
    # Caller code in the arithmetic of a sum or a running max: the values
    # after it are read after it.
    "table values whose sum changes the table": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_interval_stats",
        _WEIGHTS=meddling_table(ns.IntervalStatsFeature._WEIGHTS, "LOW_FLIGHT_SD", "LOW_CV", 0.9)),
    "table values whose comparison changes the table": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_paste_detector",
        _SCORES=meddling_table(ns.PasteDetector._SCORES, "PASTE_EVENT_DETECTED", "RAPID_BURST_DETECTED", 0.95)),
    "weights whose sum changes the weights": lambda ns, ev, mp: (lambda clf: with_weights(
        clf, meddling_table(clf._weights, "interval_stats", "fatigue_trend", 2.0)))(ns.BotClassifier()),
    # Caller code in a read that looks quiet: a dict key of the caller's type
    # whose __eq__ changes the events, met in the lookup of a name.
    "a classifier attribute's lookup changes the events": lambda ns, ev, mp: meddled(
        ns.BotClassifier(), "_alternation_bias", ev),
    "an event's press time lookup changes the events": lambda ns, ev, mp: (
        meddled(ev[10], "press_time_ms", ev), ns.BotClassifier())[1],
    "an event's key lookup changes the events": lambda ns, ev, mp: (
        meddled(ev[25], "key", ev), ns.BotClassifier())[1],
    "a weight table's key changes the events": lambda ns, ev, mp: with_feature(
        ns.BotClassifier(), "_interval_stats", _WEIGHTS=meddle(dict(ns.IntervalStatsFeature._WEIGHTS), "IMPOSSIBLE_SPEED", ev)),
    "a module global's lookup changes the events": lambda ns, ev, mp: (
        meddled(ns.intraword_curve, "MIN_SAMPLES", ev), ns.BotClassifier())[1],
    "a module global's lookup in the loop changes the events": lambda ns, ev, mp: (
        meddled(ns.error_profile, "BACKSPACE_KEYS", ev), ns.BotClassifier())[1],
    "a hand map attribute's lookup changes the events": lambda ns, ev, mp: (
        lambda clf: (meddled(clf._alternation_bias, "_hand_map", ev), clf)[1])(ns.BotClassifier()),
}


UNPASTED = {"integer weights with an extra name", "negative weights", "weights of a table that reads its own way"}
FLAT = {"integer and fractional table values", "table values whose sum changes the table"}
INTEGERS = {"a caller's analyzer reads the caches of integer times"}
NUMPY = {"a caller's analyzer reads the caches of numpy times", "numpy weights", "numpy weights that add up to zero"}
NUMPY_INTEGERS = {"a caller's analyzer reads the caches of numpy integer times"}
BURSTING = {"an integer paste score", "an integer paste score among three confident ones"}


@pytest.mark.parametrize("change", CHANGES)
def test_changes_are_obeyed_as_the_reference_obeys_them(change, monkeypatch):
    session = (scripted(300) if change in FLAT else recorded(1) if change in UNPASTED
               else recorded(2, integers=True) if change in INTEGERS else columns(mixed_session(), np.float64)
               if change in NUMPY else columns(mixed_session(), np.int64) if change in NUMPY_INTEGERS
               else bursting_session() if change in BURSTING else mixed_session())
    results = []
    for ns in (REF, LIB):
        events = copy.deepcopy(session)
        clf = CHANGES[change](ns, events, monkeypatch)
        try:
            outcome = clf.classify(events)
        except Exception as e:   # a change may make the analysis fail: then it fails alike
            outcome = (type(e), str(e))
        results.append((outcome, getattr(clf._hand_map, "asked", None), events))
        unmeddle(ns)
    (expected, expected_asked, expected_events), (got, got_asked, got_events) = results
    if isinstance(expected, tuple):
        assert got == expected
    else:
        assert_same_detection(expected, got)
    assert got_asked == expected_asked
    assert got_events == expected_events


def test_a_changed_hand_table_is_obeyed(run_python):
    # In a fresh interpreter: the shared table, once changed, stays changed.
    out = run_python("""
        import sys
        sys.path.insert(0, "tests")
        import test_typing_detection_agreement as t
        from velmora.typing.utils import hand_map
        events = t.mixed_session()
        before = t.LIB.BotClassifier().classify(events)
        hand_map.QWERTY_HAND_FINGER["t"] = ("R", 3)
        t.assert_same_detection(t.REF.BotClassifier().classify(events), t.LIB.BotClassifier().classify(events))
        print(before.feature_details["alternation_bias"] != t.LIB.BotClassifier().classify(events).feature_details[
            "alternation_bias"])
    """)
    assert out.strip() == "True"


# --- both programs on the same bad input --------------------------------------------

def events_with(index, event):
    events = scripted(60)
    events[index] = event
    return events


BAD = {
    "an event without a key": (lambda ns: ns.BotClassifier(),
                               lambda: events_with(7, SimpleNamespace(press_time_ms=350.0, release_time_ms=380.0,
                                                                      dwell_ms=30.0))),
    "an event without a release": (lambda ns: ns.BotClassifier(),
                                   lambda: events_with(7, SimpleNamespace(key="a", press_time_ms=350.0, dwell_ms=3.0))),
    "a time that is text": (lambda ns: ns.BotClassifier(), lambda: events_with(3, KeystrokeEvent("a", "150", 180.0))),
    "a key that is not text": (lambda ns: ns.BotClassifier(), lambda: events_with(20, KeystrokeEvent(5, 1000.0, 1030.0))),
    "a key of None": (lambda ns: ns.BotClassifier(), lambda: events_with(20, KeystrokeEvent(None, 1000.0, 1030.0))),
    "events with no length": (lambda ns: ns.BotClassifier(), lambda: iter(scripted(20))),
    "a weight missing": (lambda ns: ns.BotClassifier(weights={"interval_stats": 1.0}), lambda: scripted(20)),
    "a hand map with another failure": (
        lambda ns: ns.BotClassifier(subclass(HandMap, is_alternating=lambda self, a, b: 1 / 0)()),
        lambda: scripted(20)),
    # numpy refuses a Python int out of its integer's range, where the
    # difference would be within it.
    "a Python integer press below a numpy integer's range": (lambda ns: ns.BotClassifier(), lambda: [
        KeystrokeEvent("a", np.int16(-32768), np.int16(-32768)), KeystrokeEvent("b", -32769, -32739)]),
    "a Python integer press above a numpy integer's range": (lambda ns: ns.BotClassifier(), lambda: [
        KeystrokeEvent("a", np.uint16(65500), np.uint16(65535)), KeystrokeEvent("b", 65536, 65566)]),
    "a Python integer release below a numpy integer's range": (lambda ns: ns.BotClassifier(), lambda: [
        KeystrokeEvent("a", np.uint16(0), np.uint16(30)), KeystrokeEvent("b", 50, -1),
        KeystrokeEvent("c", np.uint16(0), np.uint16(30))]),
    "a Python integer release above a numpy integer's range": (lambda ns: ns.BotClassifier(), lambda: [
        KeystrokeEvent("a", 0, 32768), KeystrokeEvent("b", np.int16(32767), np.int16(32767))]),
    # numpy subtracts no booleans, and fits no float16 means.
    "times of numpy's bool": (lambda ns: ns.BotClassifier(), lambda: columns(scripted(20), np.bool_)),
    "times of numpy's float16 with no pause": (lambda ns: ns.BotClassifier(), lambda: columns(scripted(60), np.float16)),
}


@pytest.mark.parametrize("case", BAD)
def test_bad_input_fails_as_in_the_reference(case):
    make, events = BAD[case]
    failures = []
    for ns in (REF, LIB):
        with pytest.raises(Exception) as caught:
            make(ns).classify(events())
        failures.append((type(caught.value), str(caught.value)))
    assert failures[1] == failures[0]


@pytest.mark.parametrize("change, error", [
    (lambda ns, mp: mp.delattr(ns.intraword_curve, "MIN_SAMPLES"), NameError),
    (lambda ns, mp: mp.setattr(ns.classifier, "_PASTE_HARD_CAP_FLAGS", ["BLOCK_INSERT_PATTERN"]), TypeError),
])
def test_bad_module_names_fail_as_in_the_reference(change, error, monkeypatch):
    failures = []
    for ns in (REF, LIB):
        with monkeypatch.context() as mp:
            change(ns, mp)
            with pytest.raises(error) as caught:
                ns.BotClassifier().classify(mixed_session())
        failures.append(str(caught.value))
    assert failures[1] == failures[0]


def test_numpy_failures_surface_as_numpy_raises_them():
    def fit(ns, positions):
        class Scripted(ns.SessionAnalyzer):
            def intraword_positions(self):
                return positions

        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                result = ns.IntraWordCurveFeature().analyze(Scripted([]))
            except np.linalg.LinAlgError as e:
                result = e
        return result, [(w.category, str(w.message)) for w in caught if w.category is not RuntimeWarning]

    # Three points at two places: a fit of rank two, which numpy warns about.
    (expected, expected_warnings), (got, got_warnings) = (
        fit(ns, [(0, 4, 100.0), (0, 5, 110.0), (3, 4, 120.0)] * 4) for ns in (REF, LIB))
    assert_same(expected.details, got.details)
    assert got_warnings == expected_warnings == [(np.exceptions.RankWarning, "Polyfit may be poorly conditioned")]
    # Every point at relative place 0: numpy's solver gives up.
    (expected, _), (got, _) = (fit(ns, [(0, 4 + i % 3, 100.0 + i) for i in range(12)]) for ns in (REF, LIB))
    assert type(got) is type(expected) is np.linalg.LinAlgError and str(got) == str(expected)


# --- caller code in the middle of a call ---------------------------------------------

class Rewriting:
    """An event of the caller's whose key, press time or dwell, read the first
    time, runs `change`: a change of the event list under the reading."""

    def __init__(self, event, change):
        self._key, self._press, self.release_time_ms = event.key, event.press_time_ms, event.release_time_ms
        self.change = change

    def _fire(self):
        change, self.change = self.change, None
        if change:
            change()

    @property
    def key(self):
        self._fire()
        return self._key

    @property
    def press_time_ms(self):
        self._fire()
        return self._press

    @property
    def dwell_ms(self):
        self._fire()
        return self.release_time_ms - self._press


LIST_CHANGES = {
    "shortened": lambda ev, a: ev.__delitem__(slice(-20, None)),
    "lengthened": lambda ev, a: ev.extend(KeystrokeEvent(c, 1e5 + 40.0 * i, 1e5 + 40.0 * i + 9.0)
                                          for i, c in enumerate("a b\bcdefgh")),
    "items replaced": lambda ev, a: ev.__setitem__(slice(30, 40), [KeystrokeEvent("\b", 5e4, 5e4 + 1.0)] * 10),
    "another list on the analyzer": lambda ev, a: setattr(a, "_events", ev[:15]),
}
SERIES = ["flight_times", "dwell_times", "down_down_intervals", "digraphs", "words", "intraword_positions",
          "paste_gaps", "time_bins"]


def seen(value):
    """A series with its events as key and press time, comparable across the programs."""
    if isinstance(value, list) and value and isinstance(value[0], list):
        return [[(e._key if isinstance(e, Rewriting) else e.key, e.release_time_ms) for e in w] for w in value]
    return value


@pytest.mark.parametrize("change", LIST_CHANGES)
@pytest.mark.parametrize("method", SERIES + ["classify"])
def test_the_series_follow_the_list_as_a_read_changes_it(change, method):
    # The expressions index and walk the live list, and read the analyzer's
    # list afresh: a copy taken before the change would be stale after it.
    outcomes = []
    for ns in (REF, LIB):
        events = scripted(60)
        analyzer = ns.SessionAnalyzer(events)
        events[8] = Rewriting(events[8], lambda: LIST_CHANGES[change](events, analyzer))
        try:
            outcome = (ns.BotClassifier().classify(events) if method == "classify"
                       else seen(getattr(analyzer, method)()))
        except Exception as e:
            outcome = (type(e), str(e))
        outcomes.append((outcome, len(events)))
    (expected, expected_n), (got, got_n) = outcomes
    if method == "classify" and not isinstance(expected, tuple):
        assert_same_detection(expected, got)
    else:
        assert got == expected
    assert got_n == expected_n


def test_a_hard_cap_name_that_empties_the_flags_meanwhile(run_python):
    # The flags' membership is asked of a set holding a name of the caller's
    # type whose __eq__ empties the flag list: the flag being looked up is
    # freed under the lookup, its memory taken by another object.
    out = run_python("""
        import sys
        sys.path.insert(0, "tests")
        import test_typing_detection_agreement as t

        def classify(ns):
            flags, spare = [], []

            class Name:
                def __hash__(self):
                    return hash("RAPID_BURST_DETECTED_0")

                def __eq__(self, other):
                    if flags:
                        flags.clear()
                    elif spare:
                        for b in spare:
                            b.extend(b"A" * 60)
                        spare.clear()
                    return other is not self and type(other) is not Name and other == "x"

            class Paste:
                def analyze(self, analyzer):
                    flags[:] = ["".join(["RAPID_BURST", "_DETECTED_"]) + str(i) for i in range(3)]
                    return ns.FeatureResult(0.4, flags, {})

            clf = ns.BotClassifier()
            clf._paste_detector = Paste()
            ns.classifier._PASTE_HARD_CAP_FLAGS = {Name(), Name(), Name(), "BLOCK_INSERT_PATTERN"}
            spare[:] = [bytearray() for _ in range(64)]
            return clf.classify(t.scripted(60))

        expected, got = classify(t.REF), classify(t.LIB)
        t.assert_same_detection(expected, got)
        print(got.bot_probability)
    """)
    assert float(out) < 0.7   # no name in common: no floor


def test_calls_reach_their_modules_without_sys_modules(run_python):
    # Removing or replacing any entry of sys.modules changes nothing for a
    # call: the library reaches its own modules' state through the module
    # each function was made with.
    out = run_python("""
        import sys, types
        from fractions import Fraction
        sys.path.insert(0, "tests")
        import test_typing_detection_agreement as t

        events = t.mixed_session()

        def run():
            plain = t.LIB.BotClassifier()
            # Weights of exact fractions: the combination sums the host's objects.
            fractions = t.LIB.BotClassifier(weights={f: Fraction(i + 1, 3) for i, f in enumerate(t.FEATURES)})
            objects = t.LIB.BotClassifier(t.RecordingHands())
            analyzer = t.LIB.SessionAnalyzer(events)
            return [repr(c.classify(events)) for c in (plain, fractions, objects)] + [
                repr(getattr(analyzer, m)()) for m in t.SERIES]

        before = run()
        names = sorted(n for n in sys.modules if n.startswith("velmora") or n in ("builtins", "numpy", "dataclasses"))
        for name in names:
            saved = sys.modules[name]
            for replacement in (None, types.SimpleNamespace(), 5):
                if replacement is None:
                    del sys.modules[name]
                else:
                    sys.modules[name] = replacement
                try:
                    assert run() == before, (name, replacement)
                finally:
                    sys.modules[name] = saved
        print(len(names))
    """)
    assert int(out) > 20


def alternation_pairs(alternating, same_hand):
    """Hand-alternating letter pairs ("a"/"j") with the given flights, a space,
    then same-hand pairs ("f"/"g") with theirs."""
    keys = ("aj" * 9)[:len(alternating) + 1] + " " + ("fg" * 9)[:len(same_hand) + 1]
    flights = list(alternating) + [300.0, 300.0] + list(same_hand)
    events, press = [], 0.0
    for i, key in enumerate(keys):
        if i:
            press = events[-1].release_time_ms + flights[i - 1]
        events.append(KeystrokeEvent(key, press, press + 50.0))
    return events


@pytest.mark.parametrize("same_hand, flag", [
    ([90.0] * 5, "NO_ALTERNATION_BIAS"),                                # exactly 10 ms faster
    ([90.0] * 4 + [90.0 - 2.0 ** -40], "REVERSED_ALTERNATION_BIAS"),   # the least bit more
    ([89.5] * 5, "REVERSED_ALTERNATION_BIAS"),
    ([92.0, 85.0, 88.0, 91.0, 84.0], "REVERSED_ALTERNATION_BIAS"),     # 12 ms faster on average
    ([85.0] * 5, "REVERSED_ALTERNATION_BIAS"),                          # 15 ms
    ([84.0, 86.0, 85.0, 85.5, 84.5, 85.0], "REVERSED_ALTERNATION_BIAS"),
])
def test_same_hand_pairs_more_than_ten_ms_faster_reverse_the_bias(same_hand, flag):
    events = alternation_pairs([100.0] * 5, same_hand)
    expected_difference = sum(same_hand) / len(same_hand) - 100.0
    results = [ns.AlternationBiasFeature(HandMap()).analyze(ns.SessionAnalyzer(events)) for ns in (REF, LIB)]
    for result in results:
        assert result.flags == [flag]
        assert result.score == (0.8 if flag == "REVERSED_ALTERNATION_BIAS" else 0.5)
        assert result.details["difference_ms"] == expected_difference
    assert_same(results[0].details, results[1].details, exact=True)
    expected, got = (ns.BotClassifier().classify(events) for ns in (REF, LIB))
    assert flag in got.triggered_flags
    assert_same_detection(expected, got)
