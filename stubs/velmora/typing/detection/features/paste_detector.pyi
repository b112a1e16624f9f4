from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

class PasteDetector:
    """Looks for runs of flight times too short for typing key by key, as pasted or injected
    input leaves."""

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        """Find the longest runs of consecutive flight times below 5, 10 and 20 ms.
        Returns a new FeatureResult scored by the worst pattern found: 0.9 for a run of 5 or more
        under 10 ms, 0.7 for 3 or more under 5 ms, 0.4 for 3 or more under 20 ms, else 0.0."""
