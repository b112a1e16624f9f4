"""Cost of HumanMouse.generate and generate_batch beside the draws they make.

Baseline: the same sequence of numpy draws, with the same arguments, made by
straight-line Python code on a fresh generator (what any implementation must
pay), and the cost of building the returned Points from C++.
"""

import math
import timeit

import numpy as np

from bench_points import load_extension
from velmora._shared import Point, UserProfile
from velmora.mouse import HumanMouse

CALLS = 300
REPEAT = 7


class Recorder:
    """Forwards every draw to a numpy generator and remembers it."""

    def __init__(self, seed):
        self.gen = np.random.default_rng(seed)
        self.calls = []

    def __getattr__(self, name):
        method = getattr(self.gen, name)

        def draw(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            return method(*args, **kwargs)

        return draw


def draws_program(calls):
    """A function making exactly these draws, one line each."""
    lines = ["def run(rng):"]
    for name, args, kwargs in calls:
        params = [repr(a) for a in args] + [f"{k}={v!r}" for k, v in kwargs.items()]
        lines.append(f"    rng.{name}({', '.join(params)})")
    ns = {}
    exec("\n".join(lines), ns)
    return ns["run"]


def best(fn):
    return min(timeit.repeat(fn, number=1, repeat=REPEAT))


def measure(work, calls, build_points, profile=None):
    """work(mouse) makes the calls, dropping each result, and returns the
    number of points made; returns µs per call of the generator, of the draws
    alone and of building its points, and the points per call."""
    mouse = HumanMouse(profile, seed=1)
    mouse._rng = recorder = Recorder(1)
    points = work(mouse)
    run = draws_program(recorder.calls)
    per_call = round(points / calls)

    def build_all():
        for _ in range(calls):
            build_points(Point, per_call)

    t_gen = best(lambda: work(HumanMouse(profile, seed=1)))
    t_draws = best(lambda: run(np.random.default_rng(1)))
    t_points = best(build_all)
    per = 1e6 / calls
    return t_gen * per, t_draws * per, t_points * per, points / calls


def row(label, gen, draws, pts, n):
    over = gen - draws - pts
    print(f"  {label:<22} {n:7.1f} {gen:9.1f} {draws:9.1f} {pts:9.1f} {over:9.1f}"
          f" {100 * over / draws:7.1f}% {gen / draws:6.2f}")


def main():
    ext = load_extension()
    header = (f"  {'':<22} {'points':>7} {'generate':>9} {'draws':>9} {'Points':>9} "
              f"{'rest':>9} {'rest/dr':>8} {'x draws':>6}")
    print(f"HumanMouse.generate, default profile, µs per call (best of {REPEAT} x {CALLS} calls)")
    print(header)
    for distance in (10, 100, 1000):
        end = (500 + distance * math.cos(0.5), 500 + distance * math.sin(0.5))
        work = lambda m, end=end: sum(len(m.generate((500, 500), end)) for _ in range(CALLS))
        row(f"{distance} px", *measure(work, CALLS, ext.build_points))

    rng = np.random.default_rng(7)
    waypoints = [tuple(p) for p in rng.uniform((0, 0), (1920, 1080), (100, 2)).tolist()]
    batches = 20
    work = lambda m: sum(len(seg) for _ in range(batches) for seg in m.generate_batch(waypoints))
    print(f"\nHumanMouse.generate_batch over 100 waypoints, µs per call ({batches} calls)")
    print(header)
    row("100 waypoints", *measure(work, batches, ext.build_points))

    print("\nGrowth with the number of samples (1000 px, sample_rate raised), µs per point")
    for rate, calls in ((100.0, 300), (1000.0, 100), (10000.0, 10)):
        work = lambda m, calls=calls: sum(len(m.generate((0, 0), (800, 600))) for _ in range(calls))
        gen, draws, pts, n = measure(work, calls, ext.build_points, UserProfile(sample_rate=rate))
        print(f"  sample_rate {rate:7.0f}: {n:8.0f} points, generate {gen / n:6.3f}, "
              f"draws {draws / n:6.3f}, Points {pts / n:6.3f}, rest {(gen - draws - pts) / n:6.3f}")


if __name__ == "__main__":
    main()
