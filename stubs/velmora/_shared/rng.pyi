import numpy as np

def make_rng(seed: int | None = None) -> np.random.Generator:
    """Return a seeded Generator. None = non-deterministic."""
