from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

MIN_SAMPLES: int

class IntraWordCurveFeature:
    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult: ...
