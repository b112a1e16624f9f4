from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

MIN_SAMPLES: int

class IntraWordCurveFeature:
    """Judges whether flight times change with a character's place inside its word."""

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        """Fit a quadratic to the mean flight times by relative place in the word.
        Returns a new FeatureResult: score 0.7 when those means have a standard deviation under
        5 ms, 0.4 under 10 ms, else 0.0; and 0.0 with confidence "low" under MIN_SAMPLES
        intra-word positions."""
