"""Cost of MovementDetector.classify and batch_classify beside the cost of
merely reading the points' x, y and t from Python in the same run.

Trajectories come from velmora.mouse.HumanMouse when the package has it, and
otherwise from a numpy model of an aimed movement (same shape of data: a
curved, noisy path on an irregular time grid)."""

import subprocess
import sys
import timeit

import numpy as np

import velmora.mouse
from velmora._shared import Point, UserProfile
from velmora.mouse import MovementDetector

SIZES = (10, 100, 1_000, 100_000)
BATCH = 1_000


def numpy_movement(rng, n, start=(100.0, 200.0), end=(800.0, 450.0)):
    s = np.linspace(0.0, 1.0, n)
    shape = 10 * s**3 - 15 * s**4 + 6 * s**5
    dx, dy = end[0] - start[0], end[1] - start[1]
    bow = rng.normal(0.08, 0.04) * np.hypot(dx, dy) * np.sin(np.pi * s)
    length = np.hypot(dx, dy) or 1.0
    x = start[0] + dx * shape - dy / length * bow + rng.normal(0, 0.4, n)
    y = start[1] + dy * shape + dx / length * bow + rng.normal(0, 0.4, n)
    steps = np.abs(rng.normal(0.01, 0.002, n - 1))
    t = np.concatenate([[0.0], np.cumsum(steps)])
    return [Point(float(a), float(b), float(c)) for a, b, c in zip(x, y, t)]


def human_mouse():
    return getattr(velmora.mouse, "HumanMouse", None)


def generated(n, seed):
    """A trajectory of about n points from HumanMouse, or None without it."""
    cls = human_mouse()
    if cls is None:
        return None
    start, end = (100.0, 200.0), (800.0, 450.0)
    duration = cls(seed=seed).generate(start, end, 20.0)[-1].t
    rate = (n + 0.5) / duration
    return cls(profile=UserProfile(sample_rate=rate), seed=seed).generate(start, end, 20.0)


def trajectory(n, seed):
    try:
        made = generated(n, seed)
    except Exception as exc:  # a generator that fails must not stop the benchmark
        print(f"  (HumanMouse failed: {exc!r}; using the numpy model)")
        made = None
    return made if made is not None else numpy_movement(np.random.default_rng(seed), n)


def batch(count, seed):
    """count movements between random screen points."""
    rng = np.random.default_rng(seed)
    ends = [(tuple(float(v) for v in rng.uniform(0, 1900, 2)),
             tuple(float(v) for v in rng.uniform(0, 1000, 2)), float(rng.uniform(8, 60)))
            for _ in range(count)]
    cls = human_mouse()
    if cls is not None:
        try:
            mouse = cls(seed=seed)
            return [mouse.generate(start, end, width) for start, end, width in ends]
        except Exception as exc:  # a generator that fails must not stop the benchmark
            print(f"  (HumanMouse failed: {exc!r}; using the numpy model)")
    return [numpy_movement(rng, int(rng.integers(30, 120)), start, end) for start, end, _ in ends]


def read_points(points):
    return [p.x for p in points], [p.y for p in points], [p.t for p in points]


def best(fn, budget=0.05, repeat=7):
    number = 1
    while True:
        elapsed = timeit.timeit(fn, number=number)
        if elapsed >= budget / repeat or number > 1 << 20:
            break
        number *= 2
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def peak_extra_memory(n):
    """Growth of the peak resident size while the points of one trajectory
    are made, and then while it is classified, in bytes. Measured in a fresh
    interpreter; the points are made without temporaries, so that the peak
    before classify is about their own size and what classify adds shows."""
    code = f"""
import math, resource
from velmora._shared import Point
from velmora.mouse import MovementDetector
start = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
points = [Point(i * 0.5 + math.sin(i * 0.1), math.cos(i * 0.37) * 3.0, i * 0.01 + (i % 7) * 1e-4)
          for i in range({n})]
detector = MovementDetector()
detector.classify(points[:1000])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
detector.classify(points)
print((before - start) * 1024, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    made, extra = out.stdout.split()
    return int(made), int(extra)


def main():
    source = "HumanMouse" if human_mouse() else "numpy model (no HumanMouse in this build)"
    print(f"trajectories: {source}; Python {sys.version.split()[0]}, numpy {np.__version__}")
    detector = MovementDetector()

    print("\nclassify, per trajectory      read x,y,t (baseline)   classify    ratio   per point")
    for n in SIZES:
        points = trajectory(n, seed=7)
        read = best(lambda: read_points(points))
        classify = best(lambda: detector.classify(points))
        print(f"  {len(points):>7,} points   {read * 1e6:12.1f} us   {classify * 1e6:10.1f} us"
              f"   {classify / read:5.2f}x   {classify / len(points) * 1e9:6.0f} ns")

    movements = batch(BATCH, seed=11)
    total = sum(len(m) for m in movements)
    read = best(lambda: [read_points(m) for m in movements], budget=0.5, repeat=5)
    run = best(lambda: detector.batch_classify(movements), budget=0.5, repeat=5)
    print(f"\nbatch_classify of {BATCH:,} movements ({total / BATCH:.0f} points on average)")
    print(f"  reading their points: {read * 1e3:7.2f} ms")
    print(f"  batch_classify:       {run * 1e3:7.2f} ms   {BATCH / run:,.0f} trajectories/s"
          f"   ({run / read:.2f}x the reading)")

    print("\npeak memory: the points themselves, and what classify adds to them")
    for n in (1_000_000, 2_000_000):
        made, extra = peak_extra_memory(n)
        print(f"  {n:>9,} points: {made / n:4.0f} bytes per point, classify adds"
              f" {extra / 2**20:6.1f} MiB ({extra / n:3.0f} bytes per point)")


if __name__ == "__main__":
    main()
