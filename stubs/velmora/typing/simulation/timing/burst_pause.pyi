from typing import Optional
from velmora.typing.models.profiles import TypistProfile

class BurstPauseModel:
    def _clip(self, value: float, min_val: float) -> float: ...

    def pause_after(self, char: str, next_char: Optional[str], profile: TypistProfile) -> float: ...
