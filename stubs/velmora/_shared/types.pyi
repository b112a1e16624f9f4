from dataclasses import dataclass
from typing import List

@dataclass(frozen=True)
class Point:
    x: float
    y: float
    t: float

Trajectory = List[Point]

@dataclass
class UserProfile:
    """Per-user movement personality. Varies across individuals.
    Defaults are drawn from the empirical centre of the population."""
    fitts_a: float = 0.127
    fitts_b: float = 0.157
    undershoot_ratio: float = 0.9
    undershoot_noise: float = 0.05
    neuromotor_noise_k: float = 0.04
    curvature_bias: float = 0.08
    curvature_noise: float = 0.04
    submovement_mean: float = 2.8
    submovement_std: float = 0.6
    correction_aggressiveness: float = 0.92
    jitter_amplitude: float = 0.4
    sample_rate: float = 100.0
    speed_factor: float = 1.0

@dataclass
class FeatureVector:
    """Scalar features extracted from a trajectory for detection."""
    linearity_ratio: float = 0.0
    max_abs_deviation: float = 0.0
    avg_deviation: float = 0.0
    area_under_curve: float = 0.0
    time_to_peak_velocity_ratio: float = 0.0
    velocity_peak_to_mean_ratio: float = 0.0
    velocity_cv: float = 0.0
    deceleration_tail_ratio: float = 0.0
    estimated_submovement_count: int = 0
    has_overshoot: bool = False
    correction_distance: float = 0.0
    x_direction_flips: int = 0
    y_direction_flips: int = 0
    jitter_density: float = 0.0
    inter_sample_cv: float = 0.0
    duration_seconds: float = 0.0
    distance_pixels: float = 0.0
    fitts_ratio: float = 0.0

@dataclass
class DetectionResult:
    """Output of MovementDetector.classify()."""
    label: str
    confidence: float
    is_human: bool
    features: FeatureVector = ...
    explanations: List[str] = ...
