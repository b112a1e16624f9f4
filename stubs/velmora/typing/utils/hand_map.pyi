from typing import Dict, Optional, Tuple

_HandFinger = Tuple[str, int]
_GridPos = Tuple[float, float]
QWERTY_HAND_FINGER: Dict[str, _HandFinger]
QWERTY_POSITIONS: Dict[str, _GridPos]

class HandMap:
    """Which hand and finger type each key of a QWERTY keyboard, and where the keys lie.
    Key names match in any letter case; "bksp" and "bs" mean backspace, "ret" enter, and
    "spc" and " " the space bar, which counts as a right-hand key."""
    hand_finger: Dict[str, _HandFinger]
    positions: Dict[str, _GridPos]

    @staticmethod
    def _normalise(key: str) -> str: ...

    def get_hand(self, key: str) -> Optional[str]:
        """The hand that types key, "L" or "R"; None for a key not in the table."""

    def get_finger(self, key: str) -> Optional[int]:
        """The finger that types key, 0 (little finger) to 4 (thumb); None for a key not in the table."""

    def is_alternating(self, key_a: str, key_b: str) -> bool:
        """Whether opposite hands type key_a and key_b; False when either key is not in the table."""

    def finger_distance(self, key_a: str, key_b: str) -> float:
        """The straight distance between the two keys on the staggered grid, in key widths;
        0.0 when either key is not in the table."""
