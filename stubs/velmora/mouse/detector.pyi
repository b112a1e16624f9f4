"""MovementDetector — classifies a trajectory as human or bot.

Classification is heuristic-rule-based (no external ML dependencies).
Each feature has an expected human range; violations contribute to a bot score.
The final confidence is a weighted vote across all features.

Usage:
    from velmora.mouse import MovementDetector

    detector = MovementDetector()
    result = detector.classify(trajectory)
    print(result.label, result.confidence)
    print(result.explanations)  # which features triggered
"""

from typing import List, Tuple
from velmora._shared.types import DetectionResult, FeatureVector, Trajectory

def _score_linearity(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_velocity_asymmetry(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_velocity_variation(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_submovement_count(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_jitter(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_timing_regularity(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_max_deviation(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_fitts_compliance(fv: FeatureVector) -> Tuple[float, str | None]: ...

def _score_deceleration_tail(fv: FeatureVector) -> Tuple[float, str | None]: ...

class MovementDetector:
    """Rule-based judge of mouse movement: scores a trajectory's features against human ranges and labels it human or bot."""
    threshold: float

    def __init__(self, threshold: float = 0.55): ...

    def classify(self, trajectory: Trajectory, target_width: float = 10.0) -> DetectionResult:
        """Classify one trajectory."""

    def extract_features(self, trajectory: Trajectory, target_width: float = 10.0) -> FeatureVector:
        """The trajectory's feature vector, as the rules see it."""

    def batch_classify(self, trajectories: List[Trajectory], target_width: float = 10.0) -> List[DetectionResult]:
        """Classify each trajectory on its own, in order."""

    def explain(self, trajectory: Trajectory, target_width: float = 10.0) -> dict:
        """Classify one trajectory and report the verdict with its main features as text."""

    def session_classify(self, trajectories: List[Trajectory], target_width: float = 10.0) -> DetectionResult:
        """Judge a list of movements by one actor as a whole."""

    def _classify_core(self, trajectory: Trajectory, target_width: float = 10.0) -> DetectionResult: ...

    def _score(self, fv: FeatureVector) -> Tuple[float, List[str]]: ...
