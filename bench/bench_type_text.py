"""Cost of SimulationEngine.type_text beside the draws it makes.

Baselines, in the same run: the plain Python reference program of the
simulation (tests/typing_simulation_reference.py), and the same sequence of
numpy.random draws, with the same arguments, made by straight-line Python
code (what any implementation drawing from numpy's process-wide generator
must pay). The draws of one call are recorded by a logging patch of
numpy.random and replayed as generated code. Beside the walk in the core, the
walk written out over Python objects (a model or a hand map of a subclass
sends the engine down it); a short text's cost per call; and the growth with
the text's length.
"""

import pathlib
import sys
import timeit

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

import typing_simulation_reference as reference  # noqa: E402
from velmora.typing import SimulationEngine, TypistProfile  # noqa: E402
from velmora.typing.utils import HandMap  # noqa: E402

REPEAT = 7
PROSE = (
    "It was a bright cold day in April, and the clocks were striking thirteen. Nobody in the village "
    "could remember when the old mill had last turned; the river had moved, the miller had gone, and "
    "the children said the place was haunted. Still, every spring someone climbed the hill to look at "
    "it again. \"Why bother?\" asked the baker, wiping flour from her hands. Because, said the teacher, "
    "a town that forgets its buildings soon forgets its people, too.\nSo they went, all of them, on the "
    "first warm Sunday of the year: forty-two adults, nineteen children and three very patient dogs. "
)


def english(n):
    """n characters of English prose."""
    return (PROSE * (n // len(PROSE) + 1))[:n]


class Recorder:
    """Forwards numpy.random.normal, random and choice and remembers each call."""

    NAMES = ("normal", "random", "choice")

    def __init__(self):
        self.calls = []

    def __enter__(self):
        self.saved = {name: getattr(np.random, name) for name in self.NAMES}
        for name, real in self.saved.items():
            setattr(np.random, name, self.logger(name, real))
        return self

    def logger(self, name, real):
        def draw(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            return real(*args, **kwargs)
        return draw

    def __exit__(self, *exc):
        for name, real in self.saved.items():
            setattr(np.random, name, real)


def draws_program(calls):
    """A function making exactly these draws, one line each; the weights of
    each choice are passed in as the very arrays recorded."""
    lines, weights = ["def run(random, P):"], []
    for name, args, kwargs in calls:
        params = [repr(a) for a in args]
        for key, value in kwargs.items():
            weights.append(value)
            params.append(f"{key}=P[{len(weights) - 1}]")
        lines.append(f"    random.{name}({', '.join(params)})")
    ns = {}
    exec("\n".join(lines), ns)
    return lambda: ns["run"](np.random, weights)


def best(fn):
    return min(timeit.repeat(fn, number=1, repeat=REPEAT))


def seeded(engine_cls, text, profile, prepare=lambda engine: engine):
    """One type_text call on a fresh engine, the generator seeded first."""
    def call():
        np.random.seed(1)
        prepare(engine_cls(profile)).type_text(text)
    return call


def written_out(engine):
    engine.curve = type("Curve", (type(engine.curve),), {})()
    return engine


class CallersHandMap(HandMap):
    pass


def with_callers_hand_map(engine):
    engine.hand_map = CallersHandMap()
    return engine


def main():
    profile = TypistProfile.average()
    text = english(1000)
    with Recorder() as recorder:
        seeded(SimulationEngine, text, profile)()
    replay = draws_program(recorder.calls)
    kinds = {name: sum(1 for c in recorder.calls if c[0] == name) for name in Recorder.NAMES}

    t_lib = best(seeded(SimulationEngine, text, profile))
    t_ref = best(seeded(reference.SimulationEngine, text, profile))
    t_draws = best(lambda: (np.random.seed(1), replay()))
    t_generic = best(seeded(SimulationEngine, text, profile, written_out))
    t_hand_map = best(seeded(SimulationEngine, text, profile, with_callers_hand_map))
    print(f"SimulationEngine.type_text, 1,000 characters of English, average profile "
          f"(best of {REPEAT}); {len(recorder.calls)} draws: "
          + ", ".join(f"{n} {name}" for name, n in kinds.items()))
    print(f"  {'':<40} {'ms':>8} {'x draws':>8}")
    for label, t in (("velmora (in the core)", t_lib), ("velmora (written out, own models)", t_generic),
                     ("velmora (written out, caller's hand map)", t_hand_map),
                     ("plain Python reference", t_ref), ("the draws alone, straight-line", t_draws)):
        print(f"  {label:<40} {t * 1e3:8.2f} {t / t_draws:8.2f}")
    print(f"  reference / velmora: {t_ref / t_lib:.2f}; velmora beyond its draws: "
          f"{(t_lib - t_draws) * 1e3:.2f} ms")

    short = "hello world"
    lib = min(timeit.repeat(seeded(SimulationEngine, short, profile), number=200, repeat=REPEAT)) / 200
    ref = min(timeit.repeat(seeded(reference.SimulationEngine, short, profile), number=200, repeat=REPEAT)) / 200
    print(f"\n{short!r} on a fresh engine, µs per call: velmora {lib * 1e6:.1f}, reference {ref * 1e6:.1f}, "
          f"ratio {ref / lib:.2f}")

    print("\nGrowth with the text's length, ms per 1,000 characters")
    print(f"  {'characters':>10} {'velmora':>9} {'reference':>10} {'ratio':>7}")
    for n in (1_000, 10_000, 100_000):
        big = english(n)
        lib = best(seeded(SimulationEngine, big, profile)) * 1e6 / n
        ref = best(seeded(reference.SimulationEngine, big, profile)) * 1e6 / n
        print(f"  {n:>10,} {lib:9.3f} {ref:10.3f} {ref / lib:7.2f}")


if __name__ == "__main__":
    main()
