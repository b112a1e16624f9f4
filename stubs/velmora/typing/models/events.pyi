from dataclasses import dataclass
from typing import List

@dataclass
class KeystrokeEvent:
    key: str
    press_time_ms: float
    release_time_ms: float

    @property
    def dwell_ms(self) -> float: ...

    @classmethod
    def from_press_and_dwell(cls, key: str, press_time: float, dwell_duration: float) -> KeystrokeEvent: ...

@dataclass
class CorrectionSequence:
    events: List[KeystrokeEvent]
    original_error: str
    corrected_to: str

@dataclass
class TypingSession:
    events: List[KeystrokeEvent]
    text: str
    started_at_ms: float = 0.0

    @property
    def total_duration_ms(self) -> float: ...

    @property
    def net_characters(self) -> int: ...

    @property
    def keystrokes_per_character(self) -> float: ...

    @property
    def words_per_minute(self) -> float: ...
