from typing import Dict, Optional, Tuple

_HandFinger = Tuple[str, int]
_GridPos = Tuple[float, float]
QWERTY_HAND_FINGER: Dict[str, _HandFinger]
QWERTY_POSITIONS: Dict[str, _GridPos]

class HandMap:
    hand_finger: Dict[str, _HandFinger]
    positions: Dict[str, _GridPos]

    @staticmethod
    def _normalise(key: str) -> str: ...

    def get_hand(self, key: str) -> Optional[str]: ...

    def get_finger(self, key: str) -> Optional[int]: ...

    def is_alternating(self, key_a: str, key_b: str) -> bool: ...

    def finger_distance(self, key_a: str, key_b: str) -> float: ...
