"""A plain Python/numpy program of the keystroke simulation.

The engine and its models step by step, drawing from numpy's process-wide
generator exactly where and how the algorithm draws, so that with the same
seed the library's `type_text` must give the same events to the last bit.
It uses the library's own records, hand map and text tests from
`velmora.typing`.

Also here: `ScriptedDraws`, which stands in for numpy.random's normal,
random and choice, answering scripted values and logging every call.
"""

import math
from dataclasses import dataclass
from typing import List, Optional

import numpy as np

from velmora.typing.models.events import KeystrokeEvent
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.utils.hand_map import HandMap
from velmora.typing.utils.text_metrics import is_punctuation_pause, is_sentence_boundary, word_frequency_rank

# --- digraph timing ---------------------------------------------------------

LEFT_HAND = {"q", "w", "e", "r", "t", "a", "s", "d", "f", "g", "z", "x", "c", "v", "b"}
RIGHT_HAND = {"y", "u", "i", "o", "p", "h", "j", "k", "l", "n", "m", ",", ".", "/", ";", "'"}

_DIGRAPH_PAIRS = [
    "th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti", "es", "or", "te", "of", "ed", "is",
    "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha", "as", "ou", "io", "le", "ve", "co", "me", "de",
    "hi", "ri", "ro", "ic", "ne", "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si", "om", "ur",
]


def _is_alternating_local(a: str, b: str) -> bool:
    return (a.lower() in LEFT_HAND) != (b.lower() in LEFT_HAND)


def _make_digraph_entry(a: str, b: str):
    if _is_alternating_local(a, b):
        return (80.0, 20.0, 100.0, 22.0)
    return (80.0, 20.0, 150.0, 28.0)


DEFAULT_DIGRAPH_TABLE = {(pair[0], pair[1]): _make_digraph_entry(pair[0], pair[1]) for pair in _DIGRAPH_PAIRS}


class DigraphTimingModel:
    def __init__(self):
        self.table = DEFAULT_DIGRAPH_TABLE

    def _clip(self, value: float, min_val: float = 20.0) -> float:
        return max(value, min_val)

    def sample(self, key_a: str, key_b: str, hand_map: HandMap):
        a = key_a.lower()
        b = key_b.lower()
        entry = self.table.get((a, b))
        if entry is not None:
            dwell_mean, dwell_sd, flight_mean, flight_sd = entry
        else:
            try:
                alternating = hand_map.is_alternating(a, b)
            except Exception:
                alternating = _is_alternating_local(a, b)
            dwell_mean, dwell_sd = 80.0, 20.0
            if alternating:
                flight_mean, flight_sd = 100.0, 25.0
            else:
                flight_mean, flight_sd = 150.0, 30.0
        dwell_ms = self._clip(np.random.normal(dwell_mean, dwell_sd))
        flight_ms = self._clip(np.random.normal(flight_mean, flight_sd))
        return dwell_ms, flight_ms


# --- intra-word curve and fatigue -------------------------------------------

class IntraWordCurve:
    def scale_factor(self, char_index: int, word_length: int, sharpness: float) -> float:
        if word_length <= 3:
            return 1.0
        theta = 2.0 * math.pi * char_index / (word_length - 1)
        return 1.0 + sharpness * (1.0 - math.cos(theta)) / 2.0


class FatigueModel:
    def __init__(self, profile: TypistProfile):
        self.coefficient = profile.fatigue_coefficient
        self.keystroke_count = 0

    def apply(self, base_ms: float) -> float:
        result = base_ms * (1.0 + self.coefficient * self.keystroke_count)
        self.keystroke_count += 1
        return result

    def reset(self):
        self.keystroke_count = 0


# --- hesitation and pauses --------------------------------------------------

class HesitationModel:
    def _clip(self, value: float, min_val: float = 20.0, max_val: float = float("inf")) -> float:
        return max(min_val, min(value, max_val))

    def pause_before_word(self, word: str, profile: TypistProfile) -> float:
        base = self._clip(np.random.normal(60.0, 15.0), 20.0)
        freq_rank = word_frequency_rank(word)
        hesitate = (len(word) >= profile.hesitation_word_length_threshold
                    or freq_rank >= profile.hesitation_frequency_threshold)
        if not hesitate:
            return base
        mean = 100.0 + 20.0 * len(word) + 0.05 * freq_rank
        hes_pause = self._clip(np.random.normal(mean, 80.0), 50.0, 600.0)
        return base + hes_pause


class BurstPauseModel:
    def _clip(self, value: float, min_val: float) -> float:
        return max(value, min_val)

    def pause_after(self, char: str, next_char: Optional[str], profile: TypistProfile) -> float:
        scale = profile.burst_pause_scale
        if is_sentence_boundary(char, next_char or ""):
            return self._clip(np.random.normal(400.0 * scale, 100.0), 50.0)
        if is_punctuation_pause(char):
            return self._clip(np.random.normal(150.0 * scale, 50.0), 20.0)
        if char == " ":
            return self._clip(np.random.normal(60.0 * scale, 20.0), 10.0)
        return 0.0


# --- keyboard layout --------------------------------------------------------

QWERTY_GRID = {
    key: (row, col)
    for row, keys in enumerate(["`1234567890-=", "qwertyuiop[]\\", "asdfghjkl;'", "zxcvbnm,./"])
    for col, key in enumerate(keys)
}


class KeyboardLayout:
    def adjacent_keys(self, key: str) -> list:
        k = key.lower()
        if k not in QWERTY_GRID:
            return []
        r, c = QWERTY_GRID[k]
        adjacent = []
        for other, (kr, kc) in QWERTY_GRID.items():
            if other == k:
                continue
            if max(abs(kr - r), abs(kc - c)) <= 1:
                adjacent.append(other)
        return adjacent

    def random_adjacent(self, key: str):
        k = key.lower()
        adjacents = self.adjacent_keys(k)
        if not adjacents:
            return None
        r, c = QWERTY_GRID[k]
        weights = []
        for adj in adjacents:
            kr, kc = QWERTY_GRID[adj]
            weights.append(1.0 / math.sqrt((kr - r) ** 2 + (kc - c) ** 2))
        weights = np.array(weights, dtype=float)
        weights = weights / weights.sum()
        idx = np.random.choice(len(adjacents), p=weights)
        return adjacents[idx]


# --- error injection and correction -----------------------------------------

@dataclass
class ErrorDecision:
    error_type: Optional[str]
    keys_to_type: list
    intended_key: str


class ErrorInjector:
    def __init__(self, profile: TypistProfile, layout: KeyboardLayout):
        self.profile = profile
        self.layout = layout

    def decide(self, intended_key: str, next_key: Optional[str] = None) -> ErrorDecision:
        if np.random.random() >= self.profile.error_rate:
            return ErrorDecision(error_type=None, keys_to_type=[intended_key], intended_key=intended_key)
        r = np.random.random()
        if r < 0.4:
            error_type = "substitution"
        elif r < 0.7:
            error_type = "transposition"
        elif r < 0.9:
            error_type = "insertion"
        else:
            error_type = "omission"

        if error_type == "transposition" and next_key is not None:
            return ErrorDecision(error_type="transposition", keys_to_type=[next_key, intended_key],
                                 intended_key=intended_key)
        if error_type in ("substitution", "transposition"):
            adj = self.layout.random_adjacent(intended_key)
            if adj is None:
                return ErrorDecision(error_type=None, keys_to_type=[intended_key], intended_key=intended_key)
            return ErrorDecision(error_type="substitution", keys_to_type=[adj], intended_key=intended_key)
        if error_type == "insertion":
            adj = self.layout.random_adjacent(intended_key)
            if adj is None:
                return ErrorDecision(error_type=None, keys_to_type=[intended_key], intended_key=intended_key)
            return ErrorDecision(error_type="insertion", keys_to_type=[adj, intended_key],
                                 intended_key=intended_key)
        return ErrorDecision(error_type="omission", keys_to_type=[], intended_key=intended_key)


class CorrectionModel:
    def __init__(self, profile: TypistProfile):
        self.profile = profile

    def _clip(self, value: float, min_val: float = 20.0) -> float:
        return max(value, min_val)

    def build_correction(self, error_decision: ErrorDecision, current_time_ms: float):
        events = []
        num_wrong = len(error_decision.keys_to_type)
        if num_wrong == 0:
            return events, current_time_ms
        if self.profile.correction_style == "immediate":
            latency = self._clip(np.random.normal(150.0, 40.0), 20.0)
        else:
            latency = self._clip(np.random.normal(800.0, 200.0), 50.0)
        t = current_time_ms + latency
        for _ in range(num_wrong):
            dwell = self._clip(np.random.normal(60.0, 15.0))
            flight = self._clip(np.random.normal(80.0, 20.0))
            events.append(KeystrokeEvent(key="\x08", press_time_ms=t, release_time_ms=t + dwell))
            t = t + dwell + flight
        dwell = self._clip(np.random.normal(80.0, 20.0))
        flight = self._clip(np.random.normal(100.0, 25.0))
        events.append(KeystrokeEvent(key=error_decision.intended_key, press_time_ms=t, release_time_ms=t + dwell))
        t = t + dwell + flight
        return events, t


# --- the engine -------------------------------------------------------------

class SimulationEngine:
    def __init__(self, profile: TypistProfile, hand_map: Optional[HandMap] = None):
        self.profile = profile
        self.hand_map = hand_map if hand_map is not None else HandMap()
        self.layout = KeyboardLayout()
        self.digraph_model = DigraphTimingModel()
        self.curve = IntraWordCurve()
        self.hesitation = HesitationModel()
        self.fatigue = FatigueModel(profile)
        self.burst_pause_model = BurstPauseModel()
        self.error_injector = ErrorInjector(profile, self.layout)
        self.correction_model = CorrectionModel(profile)

    def type_text(self, text: str, start_time_ms: float = 0.0) -> List[KeystrokeEvent]:
        events = []
        current_time_ms = start_time_ms
        for i, char in enumerate(text):
            if i == 0 or text[i - 1] == " ":
                current_word = self._get_current_word(text, i)
                pause_ms = self.hesitation.pause_before_word(current_word, self.profile)
                current_time_ms += pause_ms

            prev_char = text[i - 1] if i > 0 else None
            next_char = text[i + 1] if i < len(text) - 1 else None
            key_a = prev_char if prev_char is not None else char

            dwell_ms, flight_ms = self.digraph_model.sample(key_a, char, self.hand_map)

            char_index, word_length = self._get_word_context(text, i)
            scale = self.curve.scale_factor(char_index, word_length, self.profile.intraword_curve_sharpness)
            dwell_ms *= scale
            flight_ms *= scale

            dwell_ms = self.fatigue.apply(dwell_ms)
            flight_ms = self.fatigue.apply(flight_ms)

            error_decision = self.error_injector.decide(char, next_char)
            for key in error_decision.keys_to_type:
                events.append(KeystrokeEvent(key=key, press_time_ms=current_time_ms,
                                             release_time_ms=current_time_ms + dwell_ms))
                current_time_ms += dwell_ms + flight_ms

            if error_decision.error_type is not None:
                correction_events, current_time_ms = self.correction_model.build_correction(
                    error_decision, current_time_ms)
                events.extend(correction_events)
                if error_decision.error_type == "omission":
                    events.append(KeystrokeEvent(key=char, press_time_ms=current_time_ms,
                                                 release_time_ms=current_time_ms + dwell_ms))
                    current_time_ms += dwell_ms + flight_ms

            burst_pause = self.burst_pause_model.pause_after(char, next_char, self.profile)
            current_time_ms += burst_pause
        return events

    def reset_session(self):
        self.fatigue.reset()

    def _get_word_context(self, text: str, i: int):
        start, end = _word_bounds(text, i)
        return i - start, end - start + 1

    def _get_current_word(self, text: str, i: int) -> str:
        start, end = _word_bounds(text, i)
        return text[start:end + 1]


def _word_bounds(text, i):
    # The two scans both engine methods run, each on its own: only the space
    # separates words, and position i itself is never tested.
    start = i
    while start > 0 and text[start - 1] != " ":
        start -= 1
    end = i
    while end < len(text) - 1 and text[end + 1] != " ":
        end += 1
    return start, end


# --- scripted draws ---------------------------------------------------------

class ScriptedDraws:
    """Stands in for numpy.random.normal, random and choice while active.

    Each call, whatever its kind, answers the next value of `script`; once
    the script is used up, the real draw answers. Every call is logged as
    (name, args, kwargs) in `calls`, with a `p` array logged as a tuple of
    floats (the object passed itself is kept in `raw`).

        with ScriptedDraws([60.0, 80.0, 100.0, 0.5]) as draws:
            ...
        draws.names  # ["normal", "normal", "normal", "random"]
    """

    NAMES = ("normal", "random", "choice")

    def __init__(self, script=()):
        self.script = list(script)
        self.calls = []
        self.raw = []
        self._saved = {}

    @property
    def names(self):
        return [name for name, _, _ in self.calls]

    def _logger(self, name, real):
        def draw(*args, **kwargs):
            self.raw.append((name, args, kwargs))
            logged = {k: tuple(float(x) for x in v) if isinstance(v, np.ndarray) else v
                      for k, v in kwargs.items()}
            self.calls.append((name, args, logged))
            if self.script:
                return self.script.pop(0)
            return real(*args, **kwargs)
        return draw

    def __enter__(self):
        for name in self.NAMES:
            self._saved[name] = getattr(np.random, name)
            setattr(np.random, name, self._logger(name, self._saved[name]))
        return self

    def __exit__(self, *exc):
        for name, real in self._saved.items():
            setattr(np.random, name, real)
        self._saved = {}
        return False
