"""Draws at C speed: HumanMouse.generate and generate_batch, and
SimulationEngine.type_text, each beside, in the same run:

- the same calls when every draw is a call into Python (a Generator
  subclass the library does not recognise; numpy.random's functions
  replaced by Python functions that forward to numpy's own);
- the plain numpy/Python reference programs in tests/ (building the records
  as a Python implementation would);
- the cost of building the call's result records alone (Points, events),
  from C++ as the library builds them.
"""

import math
import pathlib
import sys
import timeit

import numpy as np

from bench_points import load_extension

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
import typing_simulation_reference as typing_reference  # noqa: E402
from mouse_helpers import reference_batch, reference_generate  # noqa: E402

from velmora._shared import Point, UserProfile  # noqa: E402
from velmora.mouse import HumanMouse  # noqa: E402
from velmora.typing import KeystrokeEvent, SimulationEngine, TypistProfile  # noqa: E402

REPEAT = 7


class PythonPath(np.random.Generator):
    """A Generator the library does not recognise: every draw is a Python call."""


def best(fn, number):
    return min(timeit.repeat(fn, number=number, repeat=REPEAT)) / number


def points(xs, ys, ts):
    """A trajectory as a Python implementation returns it."""
    return [Point(float(x), float(y), float(t)) for x, y, t in zip(xs, ys, ts)]


HEADER = (f"  {'':<18} {'records':>8} {'C draws':>9} {'Py draws':>9} {'reference':>10} {'records':>9}"
          f" {'x ref':>7} {'x Py':>6} {'/ rec':>6}")


def row(label, n, native, python, reference, records):
    print(f"  {label:<18} {n:8.0f} {native:9.1f} {python:9.1f} {reference:10.1f} {records:9.1f}"
          f" {reference / native:7.1f} {python / native:6.2f} {native / records:6.2f}")


def mouse(ext):
    profile = UserProfile()
    print("HumanMouse, µs per call; records = Points per call")
    print(HEADER)

    def measure(label, run, reference, calls):
        counter = HumanMouse(profile, seed=1)
        counter._rng = np.random.default_rng(1)
        n = sum(run(counter) for _ in range(calls)) / calls
        native = HumanMouse(profile, seed=1)
        native._rng = np.random.default_rng(1)
        python = HumanMouse(profile, seed=1)
        python._rng = PythonPath(np.random.PCG64(1))
        rng = np.random.default_rng(1)
        us = 1e6
        row(label, n, best(lambda: run(native), calls) * us, best(lambda: run(python), calls) * us,
            best(lambda: reference(rng), max(1, calls // 10)) * us,
            best(lambda: ext.build_points(Point, round(n)), calls) * us)

    for distance in (10, 100, 700):
        end = (500 + distance * math.cos(0.5), 500 + distance * math.sin(0.5))
        measure(f"generate {distance} px", lambda m, end=end: len(m.generate((500, 500), end)),
                lambda rng, end=end: points(*reference_generate(profile, rng, (500, 500), end)), 2000)
    waypoints = [tuple(p) for p in np.random.default_rng(7).uniform((0, 0), (1920, 1080), (100, 2)).tolist()]
    measure("batch, 100 wp", lambda m: sum(len(seg) for seg in m.generate_batch(waypoints)),
            lambda rng: [points(*seg) for seg in reference_batch(profile, rng, waypoints)], 20)


class ThroughPython:
    """numpy.random's draw functions replaced by Python functions that
    forward to numpy's own: the library then draws through Python."""

    def __enter__(self):
        self.saved = {name: getattr(np.random, name) for name in ("normal", "random", "choice")}
        for name, real in self.saved.items():
            setattr(np.random, name, lambda *a, _real=real, **k: _real(*a, **k))

    def __exit__(self, *exc):
        for name, real in self.saved.items():
            setattr(np.random, name, real)


def typing(ext):
    text = ("It was a bright cold day in April, and the clocks were striking thirteen. Nobody in the "
            "village could remember when the old mill had last turned; the river had moved. ") * 7
    text = text[:1000]
    print("\nSimulationEngine.type_text of 1,000 characters, average profile, ms per call;"
          " records = events per call")
    print(HEADER)
    engine = SimulationEngine(TypistProfile())
    np.random.seed(1)
    n = len(engine.type_text(text))
    ms = 1e3
    native = best(lambda: engine.type_text(text), 20) * ms
    with ThroughPython():
        python = best(lambda: engine.type_text(text), 10) * ms
    ref_engine = typing_reference.SimulationEngine(TypistProfile())
    reference = best(lambda: ref_engine.type_text(text), 5) * ms
    records = best(lambda: ext.build_records(KeystrokeEvent, n, "a"), 20) * ms
    row("type_text 1,000", n, native, python, reference, records)


def main():
    ext = load_extension()
    mouse(ext)
    typing(ext)
    print("\nx ref: the reference's time over the library's; x Py: the Python-path draws' over the C draws';"
          "\n/ rec: the library's time over the cost of building its records alone.")


if __name__ == "__main__":
    main()
