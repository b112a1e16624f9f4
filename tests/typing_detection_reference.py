"""A plain Python/numpy program of the keystroke detection, step by step:
the session series, the six feature analyzers and the classifier that
combines them. The library's detection must agree with it field by field.

Everything lives in this one module, so a test that replaces a module-level
name (a table, a helper, a class the classifier builds) replaces it here.
"""

from collections import defaultdict
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

import numpy as np

from velmora.typing import KeystrokeEvent
from velmora.typing.utils import HandMap, coefficient_of_variation


# --- velmora.typing.detection.analyzer ----------------------------------------

def _split_words(events, element):
    """The word split: spaces end a word, a backspace takes back the current
    word's last element, every other key joins the current word."""
    SPACE_KEYS = {" ", "space"}
    BACKSPACE_KEYS = {"\b", "backspace"}
    words = []
    current = []
    for i, e in enumerate(events):
        key = e.key
        key_lower = key.lower() if key else ""
        if key in SPACE_KEYS or key_lower in SPACE_KEYS:
            if current:
                words.append(current)
                current = []
        elif key in BACKSPACE_KEYS or key_lower in BACKSPACE_KEYS:
            if current:
                current.pop()
        else:
            current.append(element(i, e))
    if current:
        words.append(current)
    return words


class SessionAnalyzer:
    def __init__(self, events: List[KeystrokeEvent]):
        self._events = events
        self._flight_times = None
        self._dwell_times = None
        self._down_down_intervals = None
        self._digraphs = None
        self._words = None
        self._intraword_positions = None
        self._paste_gaps = None

    def flight_times(self) -> List[float]:
        if self._flight_times is None:
            result = []
            for i in range(len(self._events) - 1):
                result.append(max(0.0, self._events[i + 1].press_time_ms - self._events[i].release_time_ms))
            self._flight_times = result
        return self._flight_times

    def dwell_times(self) -> List[float]:
        if self._dwell_times is None:
            self._dwell_times = [e.dwell_ms for e in self._events]
        return self._dwell_times

    def down_down_intervals(self) -> List[float]:
        if self._down_down_intervals is None:
            result = []
            for i in range(len(self._events) - 1):
                result.append(self._events[i + 1].press_time_ms - self._events[i].press_time_ms)
            self._down_down_intervals = result
        return self._down_down_intervals

    def digraphs(self) -> List[Tuple[str, str, float]]:
        if self._digraphs is None:
            fts = self.flight_times()
            result = []
            for i in range(len(self._events) - 1):
                result.append((self._events[i].key, self._events[i + 1].key, fts[i]))
            self._digraphs = result
        return self._digraphs

    def words(self) -> List[List[KeystrokeEvent]]:
        if self._words is None:
            self._words = self._compute_words()
        return self._words

    def _compute_words(self) -> List[List[KeystrokeEvent]]:
        return _split_words(self._events, lambda i, e: e)

    def intraword_positions(self) -> List[Tuple[int, int, float]]:
        if self._intraword_positions is None:
            self._intraword_positions = self._compute_intraword_positions()
        return self._intraword_positions

    def _compute_intraword_positions(self) -> List[Tuple[int, int, float]]:
        fts = self.flight_times()
        result = []
        for word in _split_words(self._events, lambda i, e: i):
            wlen = len(word)
            if wlen < 4:
                continue
            for p, g in enumerate(word):
                if g == 0:
                    continue
                result.append((p, wlen, fts[g - 1]))
        return result

    def paste_gaps(self) -> List[float]:
        if self._paste_gaps is None:
            self._paste_gaps = [ft for ft in self.flight_times() if ft < 5.0]
        return self._paste_gaps

    def time_bins(self, n_bins: int = 10) -> List[float]:
        fts = self.flight_times()
        if not fts:
            return []
        size = max(1, len(fts) // n_bins)
        bins = []
        for i in range(n_bins):
            start = i * size
            end = start + size if i < n_bins - 1 else len(fts)
            chunk = fts[start:end]
            bins.append(sum(chunk) / len(chunk) if chunk else 0.0)
        return bins


# --- velmora.typing.detection.features.interval_stats -------------------------

@dataclass
class FeatureResult:
    score: float
    flags: List[str] = field(default_factory=list)
    details: Dict = field(default_factory=dict)


class IntervalStatsFeature:
    _WEIGHTS = {
        "LOW_FLIGHT_SD": 0.35,
        "LOW_DWELL_SD": 0.2,
        "LOW_CV": 0.25,
        "IMPOSSIBLE_SPEED": 0.4,
        "PERFECT_RHYTHM": 0.15,
    }

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        flight = np.array(analyzer.flight_times(), dtype=float)
        dwell = np.array(analyzer.dwell_times(), dtype=float)
        flags = []
        details = {}

        if len(flight) > 0:
            flight_mean = float(np.mean(flight))
            flight_sd = float(np.std(flight, ddof=1)) if len(flight) > 1 else 0.0
            flight_skew = self._skewness(flight)
            flight_kurt = self._kurtosis(flight)
            cv = coefficient_of_variation(flight.tolist()) if flight_mean != 0 else 0.0
        else:
            flight_mean = flight_sd = flight_skew = flight_kurt = cv = 0.0
        details["flight_mean_ms"] = flight_mean
        details["flight_sd_ms"] = flight_sd
        details["flight_skewness"] = flight_skew
        details["flight_kurtosis"] = flight_kurt
        details["flight_cv"] = cv

        if len(dwell) > 0:
            dwell_mean = float(np.mean(dwell))
            dwell_sd = float(np.std(dwell, ddof=1)) if len(dwell) > 1 else 0.0
        else:
            dwell_mean = dwell_sd = 0.0
        details["dwell_mean_ms"] = dwell_mean
        details["dwell_sd_ms"] = dwell_sd

        if len(flight) > 1 and flight_sd < 15.0:
            flags.append("LOW_FLIGHT_SD")
        if len(dwell) > 1 and dwell_sd < 8.0:
            flags.append("LOW_DWELL_SD")
        if len(flight) > 1 and cv < 0.05:
            flags.append("LOW_CV")
        if len(flight) >= 1 and float(np.min(flight)) < 20.0:
            flags.append("IMPOSSIBLE_SPEED")
        if len(flight) > 3 and flight_kurt > 10.0:
            flags.append("PERFECT_RHYTHM")

        raw = sum(self._WEIGHTS.get(f, 0.0) for f in flags)
        score = min(1.0, max(0.0, raw))
        return FeatureResult(score=score, flags=flags, details=details)

    @staticmethod
    def _skewness(arr: np.ndarray) -> float:
        n = len(arr)
        if n < 3:
            return 0.0
        mu = np.mean(arr)
        sigma = np.std(arr)
        if sigma == 0:
            return 0.0
        return float(np.mean(((arr - mu) / sigma) ** 3))

    @staticmethod
    def _kurtosis(arr: np.ndarray) -> float:
        n = len(arr)
        if n < 4:
            return 0.0
        mu = np.mean(arr)
        sigma = np.std(arr)
        if sigma == 0:
            return 0.0
        return float(np.mean(((arr - mu) / sigma) ** 4)) - 3.0


# --- velmora.typing.detection.features.alternation_bias -----------------------

class AlternationBiasFeature:
    MIN_SAMPLE = 5

    def __init__(self, hand_map: HandMap):
        self._hand_map = hand_map

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        _LETTER_ONLY = set("abcdefghijklmnopqrstuvwxyz")
        digraphs = analyzer.digraphs()
        alternating = []
        same_hand = []
        for key_a, key_b, ft in digraphs:
            if key_a.lower() not in _LETTER_ONLY or key_b.lower() not in _LETTER_ONLY:
                continue
            try:
                is_alt = self._hand_map.is_alternating(key_a, key_b)
            except (KeyError, AttributeError):
                continue
            if is_alt:
                alternating.append(ft)
            else:
                same_hand.append(ft)

        n_alt = len(alternating)
        n_same = len(same_hand)
        details = {"n_alternating": n_alt, "n_same_hand": n_same}
        if n_alt < self.MIN_SAMPLE or n_same < self.MIN_SAMPLE:
            details["confidence"] = "low"
            return FeatureResult(score=0.0, flags=[], details=details)

        alt_mean = sum(alternating) / n_alt
        same_mean = sum(same_hand) / n_same
        difference = same_mean - alt_mean
        details["alternating_mean_ms"] = alt_mean
        details["same_hand_mean_ms"] = same_mean
        details["difference_ms"] = difference
        details["confidence"] = "high"

        flags = []
        if difference < -10.0:
            flags.append("REVERSED_ALTERNATION_BIAS")
            score = 0.8
        elif difference < 10.0:
            flags.append("NO_ALTERNATION_BIAS")
            score = 0.5
        elif difference < 25.0:
            flags.append("WEAK_ALTERNATION_BIAS")
            score = 0.0
        else:
            score = 0.0
        return FeatureResult(score=score, flags=flags, details=details)


# --- velmora.typing.detection.features.intraword_curve ------------------------

MIN_SAMPLES = 10


class IntraWordCurveFeature:
    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        positions = analyzer.intraword_positions()
        if len(positions) < MIN_SAMPLES:
            return FeatureResult(score=0.0, flags=[], details={"confidence": "low", "n_samples": len(positions)})

        by_wordlen = defaultdict(list)
        for char_idx, word_len, ft in positions:
            by_wordlen[word_len].append((char_idx, ft))

        all_pos_frac = []
        all_mean_ft = []
        for word_len, entries in by_wordlen.items():
            per_pos = defaultdict(list)
            for ci, ft in entries:
                per_pos[ci].append(ft)
            for ci, fts in per_pos.items():
                all_pos_frac.append(ci / max(word_len - 1, 1))
                all_mean_ft.append(sum(fts) / len(fts))

        if len(all_pos_frac) < 3:
            return FeatureResult(score=0.0, flags=[], details={"confidence": "low", "n_samples": len(positions)})

        x = np.array(all_pos_frac)
        y = np.array(all_mean_ft)
        coeffs = np.polyfit(x, y, 2)
        a, b, c = float(coeffs[0]), float(coeffs[1]), float(coeffs[2])
        sd = float(np.std(y, ddof=1)) if len(y) > 1 else 0.0

        flags = []
        score = 0.0
        details = {
            "quadratic_a": a,
            "quadratic_b": b,
            "quadratic_c": c,
            "sd_across_positions_ms": sd,
            "n_samples": len(positions),
            "n_position_means": len(all_pos_frac),
        }
        if sd < 5.0:
            flags.append("FLAT_INTRAWORD_CURVE")
            score = max(score, 0.7)
        elif sd < 10.0:
            flags.append("NEARLY_FLAT_INTRAWORD_CURVE")
            score = max(score, 0.4)
        return FeatureResult(score=score, flags=flags, details=details)


# --- velmora.typing.detection.features.error_profile --------------------------

BACKSPACE_KEYS = {"\b", "backspace"}


class ErrorProfileFeature:
    _WEIGHTS = {
        "ZERO_ERRORS": 0.3,
        "KPC_TOO_PERFECT": 0.3,
        "IMPOSSIBLY_HIGH_ACCURACY": 0.25,
        "BOT_CORRECTION_TIMING": 0.2,
    }

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        events = analyzer._events
        total = len(events)
        backspace_indices = [
            i for i, e in enumerate(events) if e.key in BACKSPACE_KEYS or e.key.lower() in BACKSPACE_KEYS
        ]
        bs_count = len(backspace_indices)

        if bs_count == 0 or bs_count == total:
            kpc = 1.0
            error_rate = 0.0
        else:
            kpc = total / (total - bs_count)
            error_rate = bs_count / total

        flags = []
        details = {
            "total_keystrokes": total,
            "backspace_count": bs_count,
            "kpc": kpc,
            "error_rate": error_rate,
        }
        if bs_count == 0 and total > 50:
            flags.append("ZERO_ERRORS")
        if kpc == 1.0:
            flags.append("KPC_TOO_PERFECT")
        if error_rate < 0.002 and total > 100:
            flags.append("IMPOSSIBLY_HIGH_ACCURACY")

        if bs_count > 0:
            flight = analyzer.flight_times()
            latencies = [flight[idx - 1] for idx in backspace_indices if idx > 0 and idx - 1 < len(flight)]
            if len(latencies) >= 3:
                sd = float(np.std(latencies, ddof=1))
                details["correction_latency_sd_ms"] = sd
                if sd < 30.0:
                    flags.append("BOT_CORRECTION_TIMING")
            else:
                details["correction_latency_sd_ms"] = None

        raw = sum(self._WEIGHTS.get(f, 0.0) for f in flags)
        score = min(1.0, max(0.0, raw))
        return FeatureResult(score=score, flags=flags, details=details)


# --- velmora.typing.detection.features.paste_detector -------------------------

class PasteDetector:
    _SCORES = {
        "PASTE_EVENT_DETECTED": 0.7,
        "RAPID_BURST_DETECTED": 0.4,
        "BLOCK_INSERT_PATTERN": 0.9,
    }

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        flight_times = analyzer.flight_times()
        paste_gaps = analyzer.paste_gaps()
        flags = []
        details = {}

        if len(flight_times) > 0:
            run_5 = run_10 = run_20 = 0
            max_run_5 = max_run_10 = max_run_20 = 0
            for ft in flight_times:
                run_5 = run_5 + 1 if ft < 5.0 else 0
                run_10 = run_10 + 1 if ft < 10.0 else 0
                run_20 = run_20 + 1 if ft < 20.0 else 0
                max_run_5 = max(max_run_5, run_5)
                max_run_10 = max(max_run_10, run_10)
                max_run_20 = max(max_run_20, run_20)
            details["paste_gap_count"] = len(paste_gaps)
            details["max_consecutive_sub5ms"] = max_run_5
            details["max_consecutive_sub20ms"] = max_run_20
            details["max_consecutive_sub10ms"] = max_run_10

            if max_run_5 >= 3:
                flags.append("PASTE_EVENT_DETECTED")
            if max_run_20 >= 3:
                flags.append("RAPID_BURST_DETECTED")
            if max_run_10 >= 5:
                flags.append("BLOCK_INSERT_PATTERN")

        score = 0.0
        for f in flags:
            score = max(score, self._SCORES.get(f, 0.0))
        return FeatureResult(score=score, flags=flags, details=details)


# --- velmora.typing.detection.features.fatigue_trend --------------------------

class FatigueTrendFeature:
    _WEIGHTS = {
        "NO_FATIGUE_TREND": 0.2,
        "PERFECTLY_FLAT": 0.3,
        "NEGATIVE_FATIGUE": 0.1,
    }

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        n_keys = len(analyzer._events)
        if n_keys < 100:
            return FeatureResult(score=0.0, flags=[], details={"confidence": "low", "n_keystrokes": n_keys})

        bins = analyzer.time_bins(10)
        details = {"n_keystrokes": n_keys, "time_bins": bins}
        if len(bins) < 2:
            return FeatureResult(score=0.0, flags=[], details=details)

        x = np.arange(len(bins), dtype=float)
        y = np.array(bins, dtype=float)
        slope = float(np.polyfit(x, y, 1)[0])
        details["slope_ms_per_bin"] = slope

        flags = []
        if n_keys > 200 and slope < 0.5:
            flags.append("NO_FATIGUE_TREND")
        if abs(slope) < 0.1:
            flags.append("PERFECTLY_FLAT")
        if slope < -2.0:
            flags.append("NEGATIVE_FATIGUE")

        raw = sum(self._WEIGHTS.get(f, 0.0) for f in flags)
        score = min(1.0, max(0.0, raw))
        return FeatureResult(score=score, flags=flags, details=details)


# --- velmora.typing.detection.classifier --------------------------------------

@dataclass
class DetectionResult:
    bot_probability: float
    verdict: str
    triggered_flags: List[str] = field(default_factory=list)
    feature_scores: Dict[str, float] = field(default_factory=dict)
    feature_details: Dict[str, dict] = field(default_factory=dict)
    confidence: str = "medium"


_DEFAULT_WEIGHTS = {
    "interval_stats": 0.3,
    "alternation_bias": 0.25,
    "intraword_curve": 0.15,
    "error_profile": 0.2,
    "paste_detector": 0.25,
    "fatigue_trend": 0.1,
}

_PASTE_HARD_CAP_FLAGS = {"BLOCK_INSERT_PATTERN"}
_PASTE_HARD_CAP_MIN = 0.7


def _verdict(prob: float) -> str:
    if prob < 0.2:
        return "human"
    if prob < 0.4:
        return "likely_human"
    if prob < 0.6:
        return "suspicious"
    if prob < 0.8:
        return "likely_bot"
    return "bot"


def _confidence(n_keys: int) -> str:
    if n_keys < 50:
        return "low"
    if n_keys <= 200:
        return "medium"
    return "high"


class BotClassifier:
    def __init__(self, hand_map: Optional[HandMap] = None, weights: Optional[Dict[str, float]] = None):
        self._hand_map = hand_map or HandMap()
        raw = weights or _DEFAULT_WEIGHTS
        total = sum(raw.values())
        self._weights = {k: v / total for k, v in raw.items()}
        self._interval_stats = IntervalStatsFeature()
        self._alternation_bias = AlternationBiasFeature(self._hand_map)
        self._intraword_curve = IntraWordCurveFeature()
        self._error_profile = ErrorProfileFeature()
        self._paste_detector = PasteDetector()
        self._fatigue_trend = FatigueTrendFeature()

    def classify(self, events: List[KeystrokeEvent]) -> DetectionResult:
        analyzer = SessionAnalyzer(events)
        results = {
            "interval_stats": self._interval_stats.analyze(analyzer),
            "alternation_bias": self._alternation_bias.analyze(analyzer),
            "intraword_curve": self._intraword_curve.analyze(analyzer),
            "error_profile": self._error_profile.analyze(analyzer),
            "paste_detector": self._paste_detector.analyze(analyzer),
            "fatigue_trend": self._fatigue_trend.analyze(analyzer),
        }

        bot_probability = sum(self._weights[name] * result.score for name, result in results.items())

        paste_flags = set(results["paste_detector"].flags)
        if paste_flags & _PASTE_HARD_CAP_FLAGS:
            bot_probability = max(bot_probability, _PASTE_HARD_CAP_MIN)

        n_confident = sum(1 for r in results.values() if r.score > 0.4)
        if n_confident >= 3:
            bot_probability = max(bot_probability, 0.65)

        bot_probability = min(1.0, max(0.0, bot_probability))

        triggered_flags = []
        for r in results.values():
            triggered_flags.extend(r.flags)

        return DetectionResult(
            bot_probability=bot_probability,
            verdict=_verdict(bot_probability),
            triggered_flags=triggered_flags,
            feature_scores={name: r.score for name, r in results.items()},
            feature_details={name: r.details for name, r in results.items()},
            confidence=_confidence(len(events)),
        )
