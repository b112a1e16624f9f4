from velmora.typing.utils.hand_map import HandMap

LEFT_HAND: set[str]
RIGHT_HAND: set[str]

def _is_alternating_local(a: str, b: str) -> bool: ...

def _make_digraph_entry(a: str, b: str): ...

DEFAULT_DIGRAPH_TABLE: dict[tuple[str, str], tuple[float, float, float, float]]

class DigraphTimingModel:
    """Base timing of a key pair in milliseconds: a table of common letter pairs, and for any
    other pair a faster flight when alternating hands type it than when one hand does."""
    table: dict[tuple[str, str], tuple[float, float, float, float]]

    def __init__(self) -> None: ...

    def _clip(self, value: float, min_val: float = 20.0) -> float: ...

    def sample(self, key_a: str, key_b: str, hand_map: HandMap) -> tuple[float, float]:
        """Draw the timing of key_b typed after key_a: its dwell and the flight after its release.
        Returns (dwell_ms, flight_ms), each at least 20.0, from two draws of numpy's process-wide
        generator. hand_map gives the hand pattern of a pair outside the table."""
