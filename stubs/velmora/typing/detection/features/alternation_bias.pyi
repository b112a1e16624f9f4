from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult
from velmora.typing.utils.hand_map import HandMap

class AlternationBiasFeature:
    """Judges whether letter pairs typed by alternating hands come faster than pairs typed by
    one hand, as a person's do."""
    MIN_SAMPLE: int

    def __init__(self, hand_map: HandMap): ...

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        """Compare the mean flight times of same-hand and alternating letter pairs.
        Returns a new FeatureResult: score 0.8 when same-hand pairs are more than 10 ms faster,
        else 0.5 when they are less than 10 ms slower, else 0.0; and 0.0 with confidence "low"
        under MIN_SAMPLE pairs of either kind."""
