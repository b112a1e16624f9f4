"""velmora — behaviourally realistic simulation of human input, with bot detection.

Two domains, one consistent API:

    velmora.mouse   — human-like mouse trajectory generation (HumanMouse),
                      replay (MouseExecutor) and detection (MovementDetector).
    velmora.typing  — human-like keystroke simulation (SimulationEngine) and
                      keystroke-based bot detection (BotClassifier).

Both subpackages are data generators: they produce timed event data
(trajectories / keystroke events) and never touch the OS by default. Cursor
replay is opt-in via velmora.mouse.MouseExecutor (requires the `mouse-control`
extra).

Quick start:

    from velmora.mouse import HumanMouse, MovementDetector
    from velmora.typing import SimulationEngine, BotClassifier, TypistProfile
"""

from velmora import mouse, typing
from velmora._version import __version__

__all__ = ["__version__", "mouse", "typing"]
