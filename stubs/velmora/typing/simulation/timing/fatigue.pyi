from velmora.typing.models.profiles import TypistProfile

class FatigueModel:
    coefficient: float
    keystroke_count: int

    def __init__(self, profile: TypistProfile) -> None: ...

    def apply(self, base_ms: float) -> float: ...

    def reset(self) -> None: ...
