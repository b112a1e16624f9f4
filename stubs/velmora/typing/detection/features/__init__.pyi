"""The keystroke feature analyzers: each scores one aspect of a keystroke list and returns a FeatureResult."""

from velmora.typing.detection.features.alternation_bias import AlternationBiasFeature
from velmora.typing.detection.features.error_profile import ErrorProfileFeature
from velmora.typing.detection.features.fatigue_trend import FatigueTrendFeature
from velmora.typing.detection.features.interval_stats import FeatureResult, IntervalStatsFeature
from velmora.typing.detection.features.intraword_curve import IntraWordCurveFeature
from velmora.typing.detection.features.paste_detector import PasteDetector

__all__ = ["FeatureResult", "IntervalStatsFeature", "AlternationBiasFeature", "IntraWordCurveFeature", "ErrorProfileFeature", "PasteDetector", "FatigueTrendFeature"]
