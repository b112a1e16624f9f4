from velmora._shared.types import DetectionResult, FeatureVector, Point, Trajectory, UserProfile

__all__ = ["Point", "Trajectory", "UserProfile", "FeatureVector", "DetectionResult"]
