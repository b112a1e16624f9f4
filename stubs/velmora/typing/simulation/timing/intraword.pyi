class IntraWordCurve:
    """Slow-down inside a word: a timing multiplier from a character's place in its word."""

    def scale_factor(self, char_index: int, word_length: int, sharpness: float) -> float:
        """The timing multiplier of the character at char_index (from 0) in a word of word_length.
        A raised-cosine bump, 1.0 at both ends and 1.0 + sharpness in the middle; 1.0 everywhere
        in a word of 3 characters or fewer."""
