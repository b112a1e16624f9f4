import numpy as np
from dataclasses import dataclass
from typing import Dict, List
from velmora.typing.detection.analyzer import SessionAnalyzer

@dataclass
class FeatureResult:
    """What a feature analyzer returns: score in [0, 1], the flags it raised in the order it
    tested them, and its named measurements, times in milliseconds."""
    score: float
    flags: List[str] = ...
    details: Dict = ...

class IntervalStatsFeature:
    """Judges how regular and how fast the flight and dwell times of a keystroke list are."""

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        """Score the regularity and speed of the flight and dwell times.
        Returns a new FeatureResult. Its flags mark a low spread of flight or dwell times, a low
        coefficient of variation, a flight time under 20 ms and a sharply peaked rhythm; the score
        is their weights summed, at most 1.0."""

    @staticmethod
    def _skewness(arr: np.ndarray) -> float: ...

    @staticmethod
    def _kurtosis(arr: np.ndarray) -> float: ...
