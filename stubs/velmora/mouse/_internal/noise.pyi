import numpy as np

def _smooth(signal: np.ndarray, window: int) -> np.ndarray:
    """Moving average over `window` samples (numpy.convolve, mode "same"); the
    signal itself for a window under 2."""

def add_neuromotor_noise(xs: np.ndarray, ys: np.ndarray, ts: np.ndarray, noise_k: float, rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]:
    """Add smoothed noise whose spread follows the speed, tapered to zero at both
    ends. Returns the inputs themselves for fewer than 3 samples."""

def add_micro_jitter(xs: np.ndarray, ys: np.ndarray, amplitude: float, rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]:
    """Add small smoothed offsets over the last 30 % of the samples, growing to
    full amplitude at the end. Returns the inputs themselves for an amplitude
    under 0.01 or fewer than 4 samples."""

def add_physiological_tremor(xs: np.ndarray, ys: np.ndarray, ts: np.ndarray, amplitude: float, rng: np.random.Generator) -> tuple[np.ndarray, np.ndarray]:
    """Add a 5-10 Hz tremor ramping in over the last 40 % of the samples. Returns
    the inputs themselves for an amplitude under 0.01 or fewer than 8 samples."""

def count_direction_flips(coords: np.ndarray) -> int:
    """Number of reversals of direction among the steps larger than 0.05."""
