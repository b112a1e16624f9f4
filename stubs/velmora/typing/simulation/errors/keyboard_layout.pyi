QWERTY_GRID: dict[str, tuple[int, int]]

class KeyboardLayout:
    """Neighbouring keys on a QWERTY grid of the 47 unshifted character keys, for typing errors."""

    def adjacent_keys(self, key: str) -> list:
        """The keys around key on the grid, diagonals included, in grid order, as a new list.
        key is lower-cased first; a key not on the grid has none."""

    def random_adjacent(self, key: str) -> str | None:
        """One neighbour of key, drawn by numpy's process-wide generator with weight 1 / distance, so
        keys in the same row or column are likelier than diagonal ones.
        Returns a lower-case one-character key, or None, with no draw, when key has no neighbour."""
