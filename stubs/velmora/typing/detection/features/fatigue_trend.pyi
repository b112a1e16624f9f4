from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

class FatigueTrendFeature:
    """Judges whether a long keystroke list slows down over time, as a tiring typist does."""

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        """Fit a straight line through the mean flight times of ten consecutive bins.
        Returns a new FeatureResult. Its flags mark a slope that is not clearly positive (over 200
        events), a flat one and a clearly negative one; the score is their weights summed. Under 100
        events the score is 0.0 with confidence "low"."""
