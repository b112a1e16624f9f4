from velmora.typing.models.profiles import TypistProfile

class HesitationModel:
    """Pause before the first key of a word, longer for long or rare words."""

    def _clip(self, value: float, min_val: float = 20.0, max_val: float = ...) -> float: ...

    def pause_before_word(self, word: str, profile: TypistProfile) -> float:
        """Draw the pause in milliseconds before the first key of word.
        A base pause of at least 20.0, plus 50.0 to 600.0 more when the word is as long or as rare
        as the profile's thresholds; one or two draws of numpy's process-wide generator."""
