"""Cost of BotClassifier.classify and SimulationEngine.type_text on the
inputs recorded data arrives in, beside the same call on plain floats.

Each input kind holds the same values as the plain one (times in whole
milliseconds, as recorders write them): integer milliseconds, times taken
from numpy arrays of float64 or int64, the caller's own event classes,
a profile loaded from JSON or made of numpy scalars, a text of a str class.
Every ratio is against the plain call in the same run, and the road each
call took is shown beside it.
"""

import collections
import dataclasses
import json
import sys
import timeit

import numpy as np

import velmora
from velmora.typing import BotClassifier, KeystrokeEvent, SimulationEngine, TypistProfile

REPEAT = 7
LIMIT = 1.5  # the most a kind may cost beside plain floats
PROSE = (
    "It was a bright cold day in April, and the clocks were striking thirteen. Nobody in the village "
    "could remember when the old mill had last turned; the river had moved, the miller had gone, and "
    "the children said the place was haunted. Still, every spring someone climbed the hill to look at "
    "it again. \"Why bother?\" asked the baker, wiping flour from her hands. Because, said the teacher, "
    "a town that forgets its buildings soon forgets its people, too.\n"
)
TEXT = (PROSE * 3)[:1000]

# The caller's own event classes: a namedtuple storing the dwell, a
# dataclass computing it in a property, a KeystrokeEvent subclass.
FIELDS = ["key", "press_time_ms", "release_time_ms"]
NamedEvent = collections.namedtuple("NamedEvent", FIELDS + ["dwell_ms"])
OwnEvent = dataclasses.make_dataclass(
    "OwnEvent", FIELDS, namespace={"dwell_ms": property(lambda self: self.release_time_ms - self.press_time_ms)})
PlainEvent = type("PlainEvent", (KeystrokeEvent,), {})


class Text(str):
    pass


def best(fn, number):
    return min(timeit.repeat(fn, number=number, repeat=REPEAT)) / number


def roads_of(fn):
    before = velmora._roads()
    fn()
    after = velmora._roads()
    taken = [road for road in after if after[road] != before[road] and
             (road.startswith("analysed") or road.startswith("typed"))]
    return ", ".join(taken)


def report(title, kinds, call, number):
    print(title)
    print(f"  {'input':<58} {'µs':>9} {'x plain':>8}  road")
    plain = None
    worst = 0.0
    for label, arg in kinds.items():
        t = best(lambda: call(arg), number)
        plain = plain or t
        worst = max(worst, t / plain)
        print(f"  {label:<58} {t * 1e6:9.1f} {t / plain:8.2f}  {roads_of(lambda: call(arg))}")
    print(f"  the slowest kind: {worst:.2f}x plain floats ({'within' if worst <= LIMIT else 'beyond'} {LIMIT}x)\n")
    return worst


def events_kinds():
    np.random.seed(5)
    typed = SimulationEngine(TypistProfile.average()).type_text(TEXT)
    events = [KeystrokeEvent(e.key, float(round(e.press_time_ms)), float(round(e.release_time_ms))) for e in typed]
    press = np.array([e.press_time_ms for e in events])
    release = np.array([e.release_time_ms for e in events])
    whole_press, whole_release = press.astype(np.int64), release.astype(np.int64)
    first = events[0]
    return len(events), {
        "plain floats (KeystrokeEvent)": events,
        "the first press an int 0, the rest floats": [KeystrokeEvent(first.key, 0, first.release_time_ms)] + events[1:],
        "times from numpy arrays (numpy.float64)": [KeystrokeEvent(e.key, press[i], release[i])
                                                     for i, e in enumerate(events)],
        "times from numpy int64 arrays (numpy.int64)": [KeystrokeEvent(e.key, whole_press[i], whole_release[i])
                                                         for i, e in enumerate(events)],
        "a namedtuple with a dwell_ms field": [NamedEvent(e.key, e.press_time_ms, e.release_time_ms, e.dwell_ms)
                                               for e in events],
        "a dataclass of the caller's, dwell_ms a property": [OwnEvent(e.key, e.press_time_ms, e.release_time_ms)
                                                              for e in events],
        "a KeystrokeEvent subclass that adds nothing": [PlainEvent(e.key, e.press_time_ms, e.release_time_ms)
                                                        for e in events],
    }


def profile_kinds():
    plain = TypistProfile.average()
    loaded = json.loads(json.dumps({k: (int(v) if type(v) is float and v == int(v) else v)
                                    for k, v in vars(plain).items()} | {"fatigue_coefficient": 0}))
    return {
        "plain floats": (plain, TEXT),
        "TypistProfile(burst_pause_scale=1)": (TypistProfile(burst_pause_scale=1), TEXT),
        "a profile from JSON, whole numbers as int": (TypistProfile(**loaded), TEXT),
        "profile fields as numpy.float64": (TypistProfile(**{k: np.float64(v) if type(v) is float else v
                                                             for k, v in vars(plain).items()}), TEXT),
        "text as numpy.str_": (plain, np.str_(TEXT)),
        "text as a str subclass": (plain, Text(TEXT)),
    }


def type_text(case):
    profile, text = case
    np.random.seed(1)
    SimulationEngine(profile).type_text(text)


def main():
    print(f"Python {sys.version.split()[0]}, numpy {np.__version__}; best of {REPEAT}\n")
    n, events = events_kinds()
    classifier = BotClassifier()
    worst = report(f"BotClassifier().classify, {n:,} events typed from {len(TEXT):,} characters", events,
                   classifier.classify, 50)
    worst = max(worst, report(f"SimulationEngine(profile).type_text, {len(TEXT):,} characters", profile_kinds(),
                              type_text, 20))
    print(f"every kind within {LIMIT}x of plain floats: {worst <= LIMIT}")


if __name__ == "__main__":
    main()
