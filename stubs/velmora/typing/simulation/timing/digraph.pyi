from velmora.typing.utils.hand_map import HandMap

LEFT_HAND: set[str]
RIGHT_HAND: set[str]

def _is_alternating_local(a: str, b: str) -> bool: ...

def _make_digraph_entry(a: str, b: str): ...

DEFAULT_DIGRAPH_TABLE: dict[tuple[str, str], tuple[float, float, float, float]]

class DigraphTimingModel:
    table: dict[tuple[str, str], tuple[float, float, float, float]]

    def __init__(self) -> None: ...

    def _clip(self, value: float, min_val: float = 20.0) -> float: ...

    def sample(self, key_a: str, key_b: str, hand_map: HandMap): ...
