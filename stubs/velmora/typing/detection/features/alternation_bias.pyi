from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult
from velmora.typing.utils.hand_map import HandMap

class AlternationBiasFeature:
    MIN_SAMPLE: int

    def __init__(self, hand_map: HandMap): ...

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult: ...
