from velmora._shared.types import UserProfile

def index_of_difficulty(distance: float, target_width: float) -> float:
    """Fitts index of difficulty in bits: log2(2 * distance / width), the width
    taken as at least 0.5 px."""

def movement_duration(distance: float, target_width: float, profile: UserProfile) -> float:
    """Predicted movement time in seconds (Fitts's law, divided by the speed
    factor, at least 0.06 s; 0.05 s below 1 px)."""

def fitts_compliance_ratio(observed_duration: float, distance: float, target_width: float, profile: UserProfile) -> float:
    """Observed movement time over the predicted one."""
