"""MouseExecutor — replays a Trajectory by actually moving the system cursor.

Requires: pip install velmora[mouse-control]  (i.e., pyautogui)

This module holds no trajectory mathematics: it is a thin, time-accurate
replayer that reads each point's x, y and t. All trajectory logic lives in
velmora.mouse.movement."""

from typing import Literal
from velmora._shared.types import Trajectory

def _require_pyautogui(): ...

class MouseExecutor:
    """Replays a generated Trajectory through the OS mouse API.

    speed_multiplier: 1.0 = real-time, 0.5 = half speed, 2.0 = double speed."""
    speed_multiplier: float

    def __init__(self, speed_multiplier: float = 1.0) -> None: ...

    def execute(self, trajectory: Trajectory) -> None:
        """Move the cursor through the trajectory, respecting timestamps.
        Blocking — returns when the movement is complete."""

    def execute_with_click(self, trajectory: Trajectory, button: Literal['left', 'right', 'middle'] = 'left', double: bool = False, dwell_seconds: float = 0.0) -> None:
        """Execute a trajectory then click at the final position.
        dwell_seconds: optional pause between arrival and click (simulates hesitation)."""

    @staticmethod
    def is_available() -> bool:
        """True if pyautogui is importable."""
