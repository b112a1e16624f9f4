from velmora.typing.models.events import KeystrokeEvent
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation.errors.injector import ErrorDecision

class CorrectionModel:
    """The keystrokes that repair a typing error: a reaction pause, one backspace for each key
    pressed, then the intended key again."""
    profile: TypistProfile

    def __init__(self, profile: TypistProfile) -> None: ...

    def _clip(self, value: float, min_val: float = 20.0) -> float: ...

    def build_correction(self, error_decision: ErrorDecision, current_time_ms: float) -> tuple[list[KeystrokeEvent], float]:
        """Build the correction of error_decision, starting at current_time_ms (milliseconds).
        Returns (events, time): a new list of KeystrokeEvent, the backspaces (key U+0008) then the
        intended key, and the time at which the next key can be pressed. The reaction pause is
        short when profile.correction_style is "immediate" and long otherwise. An empty
        keys_to_type gives ([], current_time_ms) with no draw; otherwise the times are drawn from
        numpy's process-wide generator."""
