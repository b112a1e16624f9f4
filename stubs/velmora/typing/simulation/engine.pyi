from typing import List, Optional
from velmora.typing.models.events import KeystrokeEvent
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation.errors.correction import CorrectionModel
from velmora.typing.simulation.errors.injector import ErrorInjector
from velmora.typing.simulation.errors.keyboard_layout import KeyboardLayout
from velmora.typing.simulation.timing.burst_pause import BurstPauseModel
from velmora.typing.simulation.timing.digraph import DigraphTimingModel
from velmora.typing.simulation.timing.fatigue import FatigueModel
from velmora.typing.simulation.timing.hesitation import HesitationModel
from velmora.typing.simulation.timing.intraword import IntraWordCurve
from velmora.typing.utils.hand_map import HandMap

class SimulationEngine:
    """Types a text as the typist of a TypistProfile would, with its timing, typing errors and
    corrections, on a simulated clock in milliseconds."""
    profile: TypistProfile
    hand_map: HandMap
    layout: KeyboardLayout
    digraph_model: DigraphTimingModel
    curve: IntraWordCurve
    hesitation: HesitationModel
    fatigue: FatigueModel
    burst_pause_model: BurstPauseModel
    error_injector: ErrorInjector
    correction_model: CorrectionModel

    def __init__(self, profile: TypistProfile, hand_map: Optional[HandMap] = None) -> None: ...

    def type_text(self, text: str, start_time_ms: float = 0.0) -> List[KeystrokeEvent]:
        """Type text with the clock starting at start_time_ms and return the keystrokes as a new list.
        Mistyped keys and their corrections (backspaces keyed U+0008) are among the events. The
        times are drawn from numpy's process-wide generator, and the fatigue slow-down carries on
        from earlier calls until reset_session."""

    def reset_session(self) -> None:
        """Start the fatigue slow-down afresh: the fatigue model's keystroke count goes back to 0."""

    def _get_word_context(self, text: str, i: int): ...

    def _get_current_word(self, text: str, i: int) -> str: ...
