import numpy as np

def perpendicular_unit(dx: float, dy: float) -> tuple[float, float]:
    """Unit vector to the right of the direction of travel (dx, dy) on the screen;
    (0.0, 0.0) for a direction shorter than 1e-9."""

def curvature_offset_profile(n: int, peak_at: float = 0.35) -> np.ndarray:
    """Smooth arc over n samples, 0 at the start, 1 at the fraction peak_at of the
    samples, falling back towards 0 at the end."""

def apply_curvature(xs: np.ndarray, ys: np.ndarray, start: tuple[float, float], end: tuple[float, float], curvature_amount: float, rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]:
    """Bow the path sideways by curvature_amount pixels at its peak (positive: to
    the right of travel). Returns the inputs themselves for ends under 2 px
    apart or an amount under 0.1 px."""

def path_length(xs: np.ndarray, ys: np.ndarray) -> float:
    """Length of the path along its samples."""

def linearity_ratio(xs: np.ndarray, ys: np.ndarray) -> float:
    """Path length over the straight distance from the first to the last sample
    (1.0 when those coincide)."""

def perpendicular_deviations(xs: np.ndarray, ys: np.ndarray) -> np.ndarray:
    """Signed distance of each sample from the line through the first and last
    sample, positive to the left of travel."""
