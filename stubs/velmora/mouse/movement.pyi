"""HumanMouse — human-like cursor trajectories.

Timing follows Fitts's law, the path is a sum of overlapping minimum-jerk
submovements with a sideways bow, speed-dependent noise and end-phase
jitter, and the samples come at irregular intervals. Generation only
produces data; MouseExecutor replays it on the real cursor.

Usage:

    from velmora.mouse import HumanMouse, MouseExecutor

    mouse = HumanMouse(seed=42)
    trajectory = mouse.generate(start=(100, 200), end=(800, 450), target_width=20)
    MouseExecutor().execute(trajectory)  # moves the real cursor
"""

from typing import List
from velmora._shared.types import Trajectory, UserProfile

class HumanMouse:
    """Generates human-like cursor trajectories from a seed and a UserProfile."""

    def __init__(self, profile: UserProfile | None = None, seed: int | None = None) -> None: ...

    def generate(self, start: tuple[float, float], end: tuple[float, float], target_width: float = 10.0) -> Trajectory:
        """Generate one human-like movement from start to end onto a target of the
        given width (pixels). Returns a list of Points with t in seconds."""

    def _generate_core(self, start: tuple[float, float], end: tuple[float, float], target_width: float = 10.0) -> Trajectory: ...

    def set_profile(self, profile: UserProfile) -> None:
        """Use another profile from the next call on; the random stream goes on."""

    @classmethod
    def random_profile(cls, seed: int | None = None) -> UserProfile:
        """Draw a plausible UserProfile from a generator of its own."""

    def generate_batch(self, waypoints: List[tuple[float, float]], target_width: float = 10.0) -> List[Trajectory]:
        """Chain movements through the waypoints on one timeline, with short pauses
        between them. Returns one trajectory per segment."""
