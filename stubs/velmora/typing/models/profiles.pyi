from dataclasses import dataclass
from typing import Literal

@dataclass
class TypistProfile:
    """How a simulated typist types; the defaults are the average typist. error_rate is the
    probability in [0, 1] that a character is mistyped. base_wpm and hand_alternation_bonus_ms
    are carried but do not change the simulation."""
    base_wpm: float = 60.0
    error_rate: float = 0.03
    correction_style: Literal['immediate', 'delayed'] = 'immediate'
    fatigue_coefficient: float = 0.0002
    hesitation_word_length_threshold: int = 7
    hesitation_frequency_threshold: int = 5000
    burst_pause_scale: float = 1.0
    hand_alternation_bonus_ms: float = 45.0
    intraword_curve_sharpness: float = 0.3

    @classmethod
    def expert(cls) -> TypistProfile:
        """A new profile of an expert typist: few errors, immediate corrections, short pauses and
        little hesitation, fatigue or slow-down inside words."""

    @classmethod
    def average(cls) -> TypistProfile:
        """A new profile of an average typist: the record's defaults."""

    @classmethod
    def novice(cls) -> TypistProfile:
        """A new profile of a novice typist: more errors, delayed corrections, long pauses and more
        hesitation, fatigue and slow-down inside words."""
