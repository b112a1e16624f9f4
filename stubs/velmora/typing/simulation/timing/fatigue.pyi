from velmora.typing.models.profiles import TypistProfile

class FatigueModel:
    """Slow-down with typing: stretches each time by 1 + coefficient per keystroke counted since
    it was made or last reset."""
    coefficient: float
    keystroke_count: int

    def __init__(self, profile: TypistProfile) -> None: ...

    def apply(self, base_ms: float) -> float:
        """Return base_ms * (1.0 + coefficient * keystroke_count), then count one more keystroke."""

    def reset(self) -> None:
        """Set the keystroke count back to 0."""
