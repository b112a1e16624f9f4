from dataclasses import dataclass
from typing import Optional
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation.errors.keyboard_layout import KeyboardLayout

@dataclass
class ErrorDecision:
    """How one character is typed: error_type (None, "substitution", "transposition",
    "insertion" or "omission"), the keys pressed for it in order, and the intended key."""
    error_type: Optional[str]
    keys_to_type: list
    intended_key: str

class ErrorInjector:
    """Decides for each character whether the typist mistypes it, how, and which keys are
    pressed instead."""
    profile: TypistProfile
    layout: KeyboardLayout

    def __init__(self, profile: TypistProfile, layout: KeyboardLayout) -> None: ...

    def decide(self, intended_key: str, next_key: Optional[str] = None) -> ErrorDecision:
        """Decide how intended_key is typed; next_key is the character after it, or None.
        Returns a new ErrorDecision. With probability profile.error_rate an error is drawn:
        substitution, transposition, insertion or omission (40, 30, 20 and 10 %). A key with no grid
        neighbour is typed correctly instead of substituted or given an inserted key, and a
        transposition without next_key is a substitution. Draws from numpy's process-wide generator."""
