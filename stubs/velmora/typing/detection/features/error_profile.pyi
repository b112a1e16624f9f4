from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.features.interval_stats import FeatureResult

BACKSPACE_KEYS: set[str]

class ErrorProfileFeature:
    """Judges a keystroke list by its backspaces: how free of errors it is and how regular its
    corrections are."""

    def analyze(self, analyzer: SessionAnalyzer) -> FeatureResult:
        """Count the backspaces and derive keystrokes per character, error rate and the spread of
        correction latencies.
        Returns a new FeatureResult. Its flags mark no errors, a perfect keystroke ratio, implausible
        accuracy and correction latencies of too little spread; the score is their weights summed,
        at most 1.0."""
