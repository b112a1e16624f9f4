"""Typing utilities: calls per second beside a plain-Python rendering of the
same helpers (the baseline), on the same inputs and the same numpy stream."""

import math
import timeit

import numpy as np

from velmora.typing.utils import HandMap, distributions as dist, text_metrics as tm

# --- baseline: the helpers written directly in Python --------------------------
_ALIASES = {"bksp": "backspace", "bs": "backspace", "ret": "enter", "spc": "space", " ": "space"}


class PyHandMap:
    hand_finger = HandMap.hand_finger
    positions = HandMap.positions

    @staticmethod
    def _normalise(key):
        k = key.lower()
        return _ALIASES.get(k, k)

    def get_hand(self, key):
        e = self.hand_finger.get(self._normalise(key))
        return None if e is None else e[0]

    def is_alternating(self, a, b):
        ha, hb = self.get_hand(a), self.get_hand(b)
        return ha is not None and hb is not None and ha != hb

    def finger_distance(self, a, b):
        pa, pb = self.positions.get(self._normalise(a)), self.positions.get(self._normalise(b))
        if pa is None or pb is None:
            return 0.0
        return math.hypot(pb[1] - pa[1], pb[0] - pa[0])


def py_rank(word):
    return tm._WORD_RANK.get(word.lower(), 999999)


def py_truncated(mean, sd, lo=0.0, hi=math.inf, max_iter=1000):
    if sd <= 0.0:
        return float(np.clip(mean, lo, hi))
    for _ in range(max_iter):
        s = float(np.random.normal(mean, sd))
        if lo <= s <= hi:
            return s
    return float(np.clip(mean, lo, hi))


def py_fit(values):
    if not values:
        return 0.0, 0.0
    arr = np.asarray(values, dtype=float)
    return float(np.mean(arr)), float(np.std(arr, ddof=1)) if len(arr) > 1 else 0.0


def py_ks(values):
    n = len(values)
    if n < 2:
        return 1.0
    arr = np.sort(np.asarray(values, dtype=float))
    lo, hi = float(arr[0]), float(arr[-1])
    if lo == hi:
        return 0.0
    normed = (arr - lo) / (hi - lo)
    d = max(float(np.max(np.arange(1, n + 1) / n - normed)), float(np.max(normed - np.arange(0, n) / n)))
    t = d * ((math.sqrt(n) + 0.12) + 0.11 / math.sqrt(n))
    return float(np.clip(1.0 - dist._kolmogorov_cdf(t), 0.0, 1.0))


# --- measurements ---------------------------------------------------------------
KEYS = list("the quick brown fox jumps over the lazy dog") + ["Shift", "BKSP", "?"]
WORDS = "The quick brown fox jumps over the lazy dog again and AGAIN".split()
FLIGHTS = list(np.random.default_rng(1).lognormal(4.8, 0.3, 300))


def rate(fn, number):
    best = min(timeit.repeat(fn, number=number, repeat=5))
    return number / best


def row(name, ours, base, unit):
    print(f"{name:<34} {ours:>12,.0f} {base:>12,.0f} {ours / base:>7.1f}x  ({unit})")


def per_call_ns(fn, number=200_000):
    best = min(timeit.repeat("fn('A')", globals={"fn": fn}, number=number, repeat=5))
    return best / number * 1e9


def main():
    hm, pm = HandMap(), PyHandMap()
    pairs = list(zip(KEYS, KEYS[1:]))
    print(f"{'operation':<34} {'velmora':>12} {'baseline':>12} {'ratio':>8}")
    row("HandMap.is_alternating", rate(lambda: [hm.is_alternating(a, b) for a, b in pairs], 200) * len(pairs),
        rate(lambda: [pm.is_alternating(a, b) for a, b in pairs], 200) * len(pairs), "calls/s")
    row("HandMap.finger_distance", rate(lambda: [hm.finger_distance(a, b) for a, b in pairs], 200) * len(pairs),
        rate(lambda: [pm.finger_distance(a, b) for a, b in pairs], 200) * len(pairs), "calls/s")
    row("word_frequency_rank", rate(lambda: [tm.word_frequency_rank(w) for w in WORDS], 2000) * len(WORDS),
        rate(lambda: [py_rank(w) for w in WORDS], 2000) * len(WORDS), "calls/s")
    row("sample_dwell (seeded stream)", rate(lambda: dist.sample_dwell(), 20000),
        rate(lambda: py_truncated(80.0, 20.0, 20.0, 300.0), 20000), "calls/s")
    row("coefficient_of_variation, 300 values", rate(lambda: dist.coefficient_of_variation(FLIGHTS), 2000),
        rate(lambda: (lambda m, s: s / m)(*py_fit(FLIGHTS)), 2000), "calls/s")
    row("ks_test_uniformity, 300 values", rate(lambda: dist.ks_test_uniformity(FLIGHTS), 2000),
        rate(lambda: py_ks(FLIGHTS), 2000), "calls/s")
    # What a call costs around its work (the wrapper, nanobind's binding of
    # the arguments), beside a Python staticmethod of the same shape.
    ours, base = per_call_ns(HandMap._normalise), per_call_ns(PyHandMap._normalise)
    print(f"{'one call of HandMap._normalise':<34} {ours:>12,.0f} {base:>12,.0f} {base / ours:>7.1f}x  "
          "(ns per call; ratio baseline/velmora)")


if __name__ == "__main__":
    main()
