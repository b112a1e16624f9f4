from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation.errors.injector import ErrorDecision

class CorrectionModel:
    profile: TypistProfile

    def __init__(self, profile: TypistProfile) -> None: ...

    def _clip(self, value: float, min_val: float = 20.0) -> float: ...

    def build_correction(self, error_decision: ErrorDecision, current_time_ms: float): ...
