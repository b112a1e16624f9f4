from dataclasses import dataclass
from typing import Literal

@dataclass
class TypistProfile:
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
    def expert(cls) -> TypistProfile: ...

    @classmethod
    def average(cls) -> TypistProfile: ...

    @classmethod
    def novice(cls) -> TypistProfile: ...
