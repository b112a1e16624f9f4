import numpy as np
from velmora._shared.types import FeatureVector, Trajectory

def _arrays(trajectory: Trajectory) -> tuple: ...

def _velocities(xs: np.ndarray, ys: np.ndarray, ts: np.ndarray) -> np.ndarray: ...

def extract_all(trajectory: Trajectory, target_width: float = 10.0) -> FeatureVector:
    """Compute every trajectory feature. Fewer than 3 points give the default vector."""
