from typing import Optional
from velmora.typing.models.profiles import TypistProfile

class BurstPauseModel:
    """Pause after a typed character: long after a sentence end, medium after pause
    punctuation, short after a space."""

    def _clip(self, value: float, min_val: float) -> float: ...

    def pause_after(self, char: str, next_char: Optional[str], profile: TypistProfile) -> float:
        """Draw the pause in milliseconds after char; next_char is None at the end of the text.
        A sentence end, pause punctuation (, ; : or an em dash) and a space each get one draw of
        numpy's process-wide generator, its mean scaled by profile.burst_pause_scale, with a
        floor of 50.0, 20.0 and 10.0 in turn; any other character gets 0.0."""
