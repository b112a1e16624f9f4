from velmora.typing.models.events import CorrectionSequence, KeystrokeEvent, TypingSession
from velmora.typing.models.profiles import TypistProfile

__all__ = ["KeystrokeEvent", "CorrectionSequence", "TypingSession", "TypistProfile"]
