import numpy as np
from dataclasses import dataclass
from typing import Dict, List
from velmora.typing.detection.analyzer import SessionAnalyzer

@dataclass
class FeatureResult:
    score: float
    flags: List[str] = ...
    details: Dict = ...

class IntervalStatsFeature:
    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult: ...

    @staticmethod
    def _skewness(arr: np.ndarray) -> float: ...

    @staticmethod
    def _kurtosis(arr: np.ndarray) -> float: ...
