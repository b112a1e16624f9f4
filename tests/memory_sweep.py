"""Fails the k-th allocation of one library call, for every k, in a fresh
interpreter: run as `python memory_sweep.py <kind>` by test_memory.py.

The interpreter imports everything and builds the call's inputs, but never
makes the call itself: each run is a forked child of it, so every run meets
the library as a first call does (nothing interned, no table made yet). A
child fails the k-th allocation of the call and that one only, then makes
the call once more with memory back. The sweep ends at the first k at which
failing every allocation from k on still lets the call give its usual
answer: from there on no allocation is left to fail. The last line printed
is a JSON report: the problems met (each a k and what went wrong), how far
the sweep went and how long it took.
"""

import enum
import functools
import json
import os
import pickle
import random
import sys
import time

import _testcapi
import numpy as np

import velmora
from velmora._shared import Point
from velmora.mouse import HumanMouse, MovementDetector
from velmora.mouse._internal import fitts
from velmora.typing import BotClassifier, KeystrokeEvent, SimulationEngine, TypistProfile

# Past this many allocations a call is taken never to complete.
MOST_ALLOCATIONS = 20000

SEED = 1232


class Names(enum.StrEnum):
    sd = "sd"
    lo = "lo"


def keystrokes(times):
    """A typed sentence with a corrected slip, as KeystrokeEvents built by
    the record's own constructor (no call into the library)."""
    rng = random.Random(3)
    keys = list("the quick brown fox jumps ovr") + ["\b", "\b", "e", "r"] + list(" the lazy dog")
    events, t = [], 0.0
    for key in keys:
        t += rng.uniform(60.0, 190.0)
        press, release = t, t + rng.uniform(55.0, 115.0)
        if times is int:
            press, release = int(press), int(release)
        events.append(KeystrokeEvent(key, press, release))
    return events


def trajectory():
    rng = random.Random(5)
    return [Point(100.0 + 6.0 * i + rng.uniform(-1.5, 1.5), 200.0 + 40.0 * (i / 60.0) ** 2 + rng.uniform(-1.0, 1.0),
                  i / 100.0 + rng.uniform(0.0, 0.004))
            for i in range(61)]


# Each call kind: a function of `arm`, which it calls right before the
# library call, so that only the call's own allocations are counted.
def wrong_call(arm):
    arm()
    return fitts.index_of_difficulty("x", 1.0)


def strenum_keywords(arm, keywords={Names.sd: 2.0, Names.lo: 0.5}):
    arm()
    return velmora.typing.utils.distributions.truncated_gaussian(1.0, **keywords)


def pickled_method(arm):
    arm()
    return pickle.dumps(SimulationEngine.type_text)


# Long enough (64 characters or more) that the walk in the core keeps
# numpy's cached normal in C; errors, and their corrections, are common.
def type_text(arm, profile=TypistProfile(error_rate=0.1),
              text="The quick brown fox jumps over the lazy dog, then naps in the sun"):
    arm()
    return SimulationEngine(profile).type_text(text)


def classify(arm, events):
    arm()
    return BotClassifier().classify(events)


def generate(arm):
    arm()
    return HumanMouse(seed=7).generate((100, 200), (460, 380), target_width=20)


def classify_movement(arm, path=trajectory()):
    arm()
    return MovementDetector().classify(path, target_width=20)


KINDS = {
    "wrong call": wrong_call,
    "StrEnum keywords": strenum_keywords,
    "pickled method": pickled_method,
    "type_text": type_text,
    "classify, float times": functools.partial(classify, events=keystrokes(float)),
    "classify, int times": functools.partial(classify, events=keystrokes(int)),
    "generate": generate,
    "classify a movement": classify_movement,
}

# Two ways the interpreter itself reports a failed allocation other than as
# MemoryError: a lock it cannot make (numpy's bit generators make one), and
# pickle's failed import of a class's module, which replaces the MemoryError.
INTERPRETER_WORDS = [(RuntimeError, "can't allocate lock"), (pickle.PicklingError, "import of module")]


def answer(call, arm=lambda: None):
    """What the call gives: its result's repr (exact for floats, and telling
    numpy's scalars from the host's), or the error it raises."""
    np.random.seed(SEED)
    try:
        return "returned " + repr(call(arm))
    except Exception as e:
        return f"raised {type(e).__name__}: {e}"


def out_of_memory(e):
    return isinstance(e, MemoryError) or any(isinstance(e, t) and words in str(e) for t, words in INTERPRETER_WORDS)


USUAL, OUT_OF_MEMORY, PROBLEM = 0, 1, 2


def run(call, k, stop, usual, report):
    """Child: the call with allocations k to stop (all from k on where stop is
    0) failing, then once more with memory back."""
    remove = _testcapi.remove_mem_hooks
    np.random.seed(SEED)

    def arm():
        # The frames of the calls around the failing one are made first: the
        # interpreter loses an exception where it cannot make one while it
        # unwinds.
        f = sys._getframe(1)
        while f is not None:
            f = f.f_back
        _testcapi.set_nomemory(k, stop)

    raised = None
    try:
        result = call(arm)
    except BaseException as e:
        raised = e
    finally:
        remove()
    status = USUAL
    if raised is None:
        got = "returned " + repr(result)
    elif out_of_memory(raised):
        got, status = None, OUT_OF_MEMORY
    else:
        got = f"raised {type(raised).__name__}: {raised}"
    if got is not None and got != usual:
        report(f"gave {got[:300]}")
        status = PROBLEM
    after = answer(call)
    if after != usual:
        report(f"then gave {after[:300]}")
        status = PROBLEM
    return status


def in_child(call, k, stop, usual):
    """Runs `run` in a forked child: its status, and what it reported."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        status = PROBLEM
        try:
            status = run(call, k, stop, usual, lambda text: os.write(write, (text + "\n").encode()))
        finally:
            os._exit(status)
    os.close(write)
    with os.fdopen(read, "rb") as r:
        said = r.read().decode()
    _, wait = os.waitpid(pid, 0)
    if os.WIFSIGNALED(wait):
        return PROBLEM, said + f"crashed with signal {os.WTERMSIG(wait)}"
    return os.WEXITSTATUS(wait), said.strip()


def usual_answer(call):
    """The call's answer, made in a child so that this interpreter stays as
    no call has left it."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        try:
            os.write(write, answer(call).encode())
        finally:
            os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as r:
        usual = r.read().decode()
    os.waitpid(pid, 0)
    return usual


def sweep(kind):
    call = KINDS[kind]
    started = time.perf_counter()
    usual = usual_answer(call)
    problems, failed = [], 0
    k = 0
    while True:
        status, said = in_child(call, k, k + 1, usual)
        if status == PROBLEM:
            problems.append(f"k={k}: {said}")
        failed += status == OUT_OF_MEMORY
        # A run that met its failure and still answered as usual: perhaps no
        # allocation is left to fail from here on.
        if status == USUAL and in_child(call, k, 0, usual)[0] == USUAL:
            break
        k += 1
        if k > MOST_ALLOCATIONS:
            problems.append(f"never completed within {MOST_ALLOCATIONS} allocations")
            break
    return {"usual": usual[:200], "problems": problems, "completed_at": k, "out_of_memory": failed,
            "seconds": round(time.perf_counter() - started, 2)}


if __name__ == "__main__":
    print(json.dumps(sweep(sys.argv[1])))
