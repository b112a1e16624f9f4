from dataclasses import dataclass
from typing import List

@dataclass
class KeystrokeEvent:
    """One key press and its release, with absolute times in milliseconds."""
    key: str
    press_time_ms: float
    release_time_ms: float

    @property
    def dwell_ms(self) -> float:
        """How long the key was held: release_time_ms - press_time_ms, in milliseconds.
        Not clamped, so a release before the press gives a negative value."""

    @classmethod
    def from_press_and_dwell(cls, key: str, press_time: float, dwell_duration: float) -> KeystrokeEvent:
        """Build an event from a press time and a hold time, both in milliseconds.
        Returns an instance of the class it is called on, released at press_time + dwell_duration."""

@dataclass
class CorrectionSequence:
    """The keystrokes of one correction (its backspaces and retyped keys), with the text typed wrongly
    and the text that replaced it."""
    events: List[KeystrokeEvent]
    original_error: str
    corrected_to: str

@dataclass
class TypingSession:
    """A session's keystrokes in the order they happened and the net text they produced.
    Times are in milliseconds, started_at_ms being the session's start; duration, speed and
    keystrokes per character are computed from the fields on every read."""
    events: List[KeystrokeEvent]
    text: str
    started_at_ms: float = 0.0

    @property
    def total_duration_ms(self) -> float:
        """Milliseconds from started_at_ms to the release of the last event in the list; 0.0 without events."""

    @property
    def net_characters(self) -> int:
        """The number of characters (code points) in text."""

    @property
    def keystrokes_per_character(self) -> float:
        """Events per character of text, backspaces and retyped keys included; 0.0 when text is empty."""

    @property
    def words_per_minute(self) -> float:
        """Words of five characters of text per minute of total_duration_ms; 0.0 when the duration is 0.0."""
