from dataclasses import dataclass
from typing import Dict, List, Optional
from velmora.typing.models.events import KeystrokeEvent
from velmora.typing.utils.hand_map import HandMap

@dataclass
class DetectionResult:
    """The verdict on one keystroke list: bot_probability in [0, 1]; verdict, one of "human",
    "likely_human", "suspicious", "likely_bot" and "bot"; the flags every feature raised; each
    feature's score and details by name; and confidence, "low", "medium" or "high" by the number
    of events."""
    bot_probability: float
    verdict: str
    triggered_flags: List[str] = ...
    feature_scores: Dict[str, float] = ...
    feature_details: Dict[str, dict] = ...
    confidence: str = 'medium'

def _verdict(prob: float) -> str: ...

def _confidence(n_keys: int) -> str: ...

class BotClassifier:
    """Judges a keystroke list as human or bot with six feature analyzers, whose scores it weighs by
    the given or default weights, normalised to sum to 1."""

    def __init__(self, hand_map: Optional[HandMap] = None, weights: Optional[Dict[str, float]] = None): ...

    def classify(self, events: List[KeystrokeEvent]) -> DetectionResult:
        """Score events and return a new DetectionResult.
        bot_probability is the weighted sum of the six feature scores, raised to at least 0.7 by a
        block-insert paste pattern and to at least 0.65 when three or more scores exceed 0.4, then
        clamped to [0, 1]. Nothing is drawn at random: the same list always gives an equal result."""
