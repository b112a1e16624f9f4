from dataclasses import dataclass
from typing import Optional
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation.errors.keyboard_layout import KeyboardLayout

@dataclass
class ErrorDecision:
    error_type: Optional[str]
    keys_to_type: list
    intended_key: str

class ErrorInjector:
    profile: TypistProfile
    layout: KeyboardLayout

    def __init__(self, profile: TypistProfile, layout: KeyboardLayout) -> None: ...

    def decide(self, intended_key: str, next_key: Optional[str] = None) -> ErrorDecision: ...
