"""Submovement planning and minimum-jerk trajectory composition.

An aimed movement is a primary submovement that covers most of the distance,
followed by overlapping corrective submovements that close the gap. Each one
follows the minimum-jerk position profile.

References:
    Flash & Hogan (1985): the minimum-jerk principle of smooth reaching.
    Meyer et al. (1988): the stochastic optimized-submovement model.
    Woodworth (1899): the two-component model, a ballistic phase followed
    by a homing phase.
"""

import numpy as np
from dataclasses import dataclass
from typing import List, Tuple
from velmora._shared.types import UserProfile

@dataclass
class Submovement:
    dx: float
    dy: float
    onset: float
    duration: float

def minimum_jerk_pos(tau: np.ndarray) -> np.ndarray:
    """Minimum-jerk position profile 10 tau^3 - 15 tau^4 + 6 tau^5."""

def minimum_jerk_vel(tau: np.ndarray) -> np.ndarray:
    """Minimum-jerk velocity profile 30 tau^2 - 60 tau^3 + 30 tau^4."""

def plan_submovements(dx_total: float, dy_total: float, total_duration: float, profile: UserProfile, rng: np.random.Generator) -> List[Submovement]:
    """Plan one to five overlapping submovements covering the displacement."""

def compose_trajectory(submovements: List[Submovement], total_duration: float, start_x: float, start_y: float, sample_rate: float) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Sum the submovements' minimum-jerk displacements on a uniform time grid;
    returns (xs, ys, ts)."""
