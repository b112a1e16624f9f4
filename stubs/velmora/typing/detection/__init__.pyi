"""Keystroke bot detection: SessionAnalyzer derives the timing series of a keystroke list, six feature analyzers judge them and BotClassifier combines their scores into a verdict."""

from velmora.typing.detection.analyzer import SessionAnalyzer
from velmora.typing.detection.classifier import BotClassifier, DetectionResult

__all__ = ["BotClassifier", "DetectionResult", "SessionAnalyzer"]
