"""Cost of the typing BotClassifier.classify on keystroke lists of 100, 1,000
and 100,000 events, beside, in the same run, the plain Python reference
program (tests/typing_detection_reference.py, which asks the library's own
HandMap) and the cost of merely reading every event's key, press time and
release time from Python: operator.attrgetter("key", "press_time_ms",
"release_time_ms") mapped over the list into a list, the cheapest honest
Python measurement of that reading (it also builds one tuple per event).

Events come from velmora.typing.SimulationEngine when the package has it, and
otherwise from the plain reference engine (tests/typing_simulation_reference.py),
both drawing from numpy's process-wide generator, seeded."""

import operator
import os
import sys

import numpy as np

import velmora.typing
from velmora.typing import BotClassifier, TypistProfile

from bench_classify import best

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import typing_detection_reference as reference  # noqa: E402

SIZES = (100, 1_000, 100_000)
TEXT = ("the quick brown fox jumps over the lazy dog while seven wizards quietly hex the jovial bumpkins. "
        "pack my box with five dozen liquor jugs, then sphinx of black quartz judge my vow! ")
READ = operator.attrgetter("key", "press_time_ms", "release_time_ms")


def engine():
    """The library's SimulationEngine, else the reference engine."""
    cls = getattr(velmora.typing, "SimulationEngine", None)
    if cls is not None:
        return cls, "velmora.typing.SimulationEngine"
    import typing_simulation_reference as simulation
    return simulation.SimulationEngine, "the reference engine (no SimulationEngine in this build)"


def events(n, seed=7):
    """At least n simulated events of an average typist, cut to n."""
    cls, _ = engine()
    np.random.seed(seed)
    typist = cls(TypistProfile.average())
    out = []
    while len(out) < n:
        out += typist.type_text(TEXT * max(1, (n - len(out)) // len(TEXT) + 1),
                                start_time_ms=out[-1].release_time_ms + 500.0 if out else 0.0)
    return out[:n]


def main():
    _, source = engine()
    print(f"events: {source}; Python {sys.version.split()[0]}, numpy {np.__version__}")
    library, plain = BotClassifier(), reference.BotClassifier()
    print(f"\n{'events':>9}  {'read (baseline)':>15}  {'classify':>11}  {'reference':>12}"
          f"  {'vs read':>7}  {'speed-up':>8}  {'classify per event':>18}")
    for n in SIZES:
        evs = events(n)
        read = best(lambda: list(map(READ, evs)), budget=0.2, repeat=5)
        ours = best(lambda: library.classify(evs), budget=0.2, repeat=5)
        theirs = best(lambda: plain.classify(evs), budget=1.0, repeat=3)
        print(f"{n:>9,}  {read * 1e6:>12.1f} us  {ours * 1e6:>8.1f} us  {theirs * 1e6:>9.1f} us"
              f"  {ours / read:>6.2f}x  {theirs / ours:>7.1f}x  {ours / n * 1e9:>15.0f} ns")


if __name__ == "__main__":
    main()
