from typing import List, Tuple
from velmora.typing.models.events import KeystrokeEvent

class SessionAnalyzer:
    """The timing series of one keystroke list, in milliseconds, for the feature analyzers.
    Every series but the time bins is computed on first use and kept: each call returns that
    same list, which callers should not change."""

    def __init__(self, events: List[KeystrokeEvent]): ...

    def flight_times(self) -> List[float]:
        """The gap from each key's release to the next key's press, clamped at 0.0 where keys overlap."""

    def dwell_times(self) -> List[float]:
        """How long each key was held (release minus press), in event order; not clamped."""

    def down_down_intervals(self) -> List[float]:
        """The time from each press to the next press; not clamped."""

    def digraphs(self) -> List[Tuple[str, str, float]]:
        """(key, next key, flight time) for each pair of consecutive events."""

    def words(self) -> List[List[KeystrokeEvent]]:
        """The events of each word, in order. Spaces (" " or "space") end a word, a backspace
        (U+0008 or "backspace") takes back the current word's last event, and no word is empty."""

    def _compute_words(self) -> List[List[KeystrokeEvent]]: ...

    def intraword_positions(self) -> List[Tuple[int, int, float]]:
        """(position in word, word length, flight time ending at that press) for each event of a word
        of 4 or more characters, except the list's first event."""

    def _compute_intraword_positions(self) -> List[Tuple[int, int, float]]: ...

    def paste_gaps(self) -> List[float]:
        """The flight times below 5.0, in order."""

    def time_bins(self, n_bins: int = 10) -> List[float]:
        """The mean flight time of each of n_bins runs of equally many flight times, the last run
        taking the rest; 0.0 for an empty run, and [] without flight times. Computed afresh on
        every call."""
