from velmora.typing.detection.classifier import BotClassifier, DetectionResult
from velmora.typing.models.events import CorrectionSequence, KeystrokeEvent, TypingSession
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation.engine import SimulationEngine

__all__ = ["KeystrokeEvent", "CorrectionSequence", "TypingSession", "TypistProfile", "SimulationEngine", "BotClassifier", "DetectionResult"]
