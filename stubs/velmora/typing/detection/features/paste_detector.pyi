from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

class PasteDetector:
    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult: ...
