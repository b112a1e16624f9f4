from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

BACKSPACE_KEYS: set[str]

class ErrorProfileFeature:
    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult: ...
