"""Hostile callers: every input gets a result or an ordinary Python exception.

The cases that could kill the interpreter run in a fresh one each, so a
crash shows as a failed test rather than a dead test run; the sanitizer
run of the suite (tools/sanitize.sh) catches what does not crash outright.
"""

import inspect
import json
import math
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import roads
import velmora
from velmora._shared import Point, UserProfile
from velmora.mouse import HumanMouse, MovementDetector
from velmora.typing import TypistProfile
from velmora.typing.simulation.errors import KeyboardLayout

# A draw that hands back a list whose items empty it while they are read.
CLEARING_DRAW = """
import numpy as np
from velmora.mouse import HumanMouse
from velmora.mouse._internal import noise

class Clearing:
    def __init__(self, owner, value):
        self.owner, self.value = owner, value
    def __float__(self):
        self.owner.clear()
        return self.value

class Generator:
    def __init__(self):
        self.gen = np.random.default_rng(0)
    def __getattr__(self, name):
        return getattr(self.gen, name)
    def _list(self, values):
        out = []
        out.extend(Clearing(out, float(v)) for v in values)
        return out
    def standard_normal(self, size):
        return self._list(self.gen.standard_normal(size))
    def normal(self, loc=0.0, scale=1.0, size=None):
        if size is None:
            return self.gen.normal(loc, scale)
        return self._list(self.gen.normal(loc, scale, size))
"""

CRASHERS = {
    "draw list cleared during generate": CLEARING_DRAW + """
m = HumanMouse(seed=1)
m._rng = Generator()
print(len(m.generate((0, 0), (500, 300))))
""",
    "draw list cleared in the noise stages": CLEARING_DRAW + """
xs, ys, ts = np.linspace(0, 300, 50), np.linspace(0, 80, 50), np.linspace(0, 0.5, 50)
print(len(noise.add_micro_jitter(xs, ys, 2.0, Generator())[0]))
print(len(noise.add_neuromotor_noise(xs, ys, ts, 0.05, Generator())[0]))
""",
    "empty function object": """
import velmora.mouse._internal.curves as curves
try:
    type(curves.path_length)()
except TypeError as e:
    print(e)
""",
    "function metadata deleted or retyped": """
import inspect
import velmora.mouse._internal.curves as curves
f = curves.path_length
for attr in ("__name__", "__qualname__"):
    for change in (lambda: delattr(f, attr), lambda: setattr(f, attr, 5)):
        try:
            change()
        except TypeError as e:
            print(e)
f.__module__ = 5
del f.__doc__
print(repr(f).split(" at ")[0], f.__doc__, inspect.signature(f))
del f.__module__
print(f.__module__, f.__annotations__["xs"])
""",
    "numpy.empty replaced": """
import numpy
numpy.empty = lambda n, *a, **k: bytearray(8)
from velmora.mouse._internal import kinematics
print(kinematics.compose_trajectory([], 1.0, 0, 0, 2000.0)[0].shape)
""",
    "numpy.asarray replaced": """
import numpy
numpy.asarray = lambda o, *a, **k: bytearray(16)
from velmora.mouse._internal import curves, kinematics
print(curves.path_length([0.0] * 100000, [0.0] * 100000), kinematics.minimum_jerk_pos([0.5, 1.0]))
""",
    "input array resized by a draw": """
import numpy as np
from velmora.mouse._internal import curves
xs = np.linspace(0.0, 400.0, 100000).copy()
ys = np.zeros(100000)

class Generator:
    # Every draw first shrinks the caller's arrays, freeing their memory.
    def __init__(self):
        self.gen = np.random.default_rng(0)
    def __getattr__(self, name):
        xs.resize(1, refcheck=False)
        ys.resize(1, refcheck=False)
        return getattr(self.gen, name)

bent = curves.apply_curvature(xs, ys, (0.0, 0.0), (400.0, 0.0), 30.0, Generator())
print(len(bent[0]))
""",
    "collector walked by a signal handler while Points are made": """
import gc, signal
from velmora._shared import UserProfile
from velmora.mouse import HumanMouse

walks = 0
def walk(*_):
    global walks
    walks += 1
    for o in gc.get_objects():
        if type(o) is list and len(o) > 100000:
            for item in o:
                pass
    signal.setitimer(signal.ITIMER_PROF, 0.05)  # the next walk after some work

signal.signal(signal.SIGPROF, walk)
signal.setitimer(signal.ITIMER_PROF, 0.05)
points = HumanMouse(UserProfile(speed_factor=1e-4), seed=1).generate((0, 0), (300, 300))
# Ignored and disarmed before the interpreter shuts down, when the signal's
# own action (ending the process) would be back.
signal.signal(signal.SIGPROF, signal.SIG_IGN)
signal.setitimer(signal.ITIMER_PROF, 0)
print(len(points), walks > 1)
""",
    "a version with no UTF-8 form": r"""
import pickle
import velmora
for call in (lambda: velmora._draws_in_c("\ud800", "2.1"), lambda: velmora._draws_in_c("2.1", "\udfff"),
             lambda: pickle.loads(b"cvelmora\n_draws_in_c\n(V\\ud800\nV2.1\ntR.")):
    try:
        call()
    except UnicodeEncodeError as e:
        print(e.reason)
""",
}

EXPECTED = {
    "draw list cleared during generate": None,
    "draw list cleared in the noise stages": None,
    "empty function object": "cannot create 'velmora.function' instances",
    "function metadata deleted or retyped": (
        "__name__ must be set to a string object\n__name__ must be set to a string object\n"
        "__qualname__ must be set to a string object\n__qualname__ must be set to a string object\n"
        "<function path_length None (xs: 'np.ndarray', ys: 'np.ndarray') -> 'float'\nNone np.ndarray"),
    "numpy.empty replaced": "(2000,)",
    "numpy.asarray replaced": "0.0 [0.5 1. ]",
    "input array resized by a draw": "100000",
    "collector walked by a signal handler while Points are made": "1211183 True",
    "a version with no UTF-8 form": "surrogates not allowed\nsurrogates not allowed\nsurrogates not allowed",
}


def run_fresh(code, timeout=60):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout)


@pytest.mark.parametrize("case", CRASHERS)
def test_case_that_once_crashed_the_interpreter(case):
    proc = run_fresh(CRASHERS[case])
    assert proc.returncode == 0, proc.stderr
    if EXPECTED[case] is not None:
        assert proc.stdout.strip() == EXPECTED[case]


@pytest.mark.parametrize("call", [
    "velmora.typing.utils.distributions.truncated_gaussian(0.0, 1.0, 10.0, 5.0, 2**70)",
    "velmora.typing.utils.distributions._kolmogorov_cdf(1e-300, 2**70)",
    # Quadratic in the sizes a caller sets: ten thousand submovements over a
    # million samples, and a window of half a million over values too large
    # for a running sum.
    "kinematics.compose_trajectory([kinematics.Submovement(1.0, 1.0, 0.0, 1.0)] * 10**4, 1.0, 0.0, 0.0, 1e6)",
    "noise._smooth(numpy.full(10**6, 1e305), 5 * 10**5)",
])
def test_endless_loops_stop_on_an_interrupt(call):
    # A signal arrives as Ctrl-C's does, while the loop holds the interpreter.
    proc = run_fresh(f"""
        import signal, numpy, velmora.typing.utils.distributions
        from velmora.mouse._internal import kinematics, noise
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted")
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "interrupted"


TESTS = str(pathlib.Path(__file__).resolve().parent)  # where the scripts find roads


# A generation of some two million samples, first run through a generator
# that notes numpy's state after every draw, then interrupted a fifth of the
# way through by Ctrl-C (a real SIGINT, sent when that much processor time is
# spent) while its own generator, numpy's, is drawn from in C.
INTERRUPTED_GENERATE = f"""
import os, signal, sys, time
sys.path.insert(0, {TESTS!r})
import numpy as np
import roads
from velmora._shared import UserProfile
from velmora.mouse import HumanMouse

profile = UserProfile(speed_factor=5e-5)

class Noting:
    def __init__(self, seed):
        self.gen = np.random.default_rng(seed)
        self.states = [self.gen.bit_generator.state]
    def __getattr__(self, name):
        method = getattr(self.gen, name)
        def draw(*args, **kwargs):
            out = method(*args, **kwargs)
            self.states.append(self.gen.bit_generator.state)
            return out
        return draw

mouse = HumanMouse(profile, seed=1)
mouse._rng = noting = Noting(1)
start = time.process_time()
samples = len(mouse.generate((0, 0), (300, 300)))
whole = time.process_time() - start

mouse = HumanMouse(profile, seed=1)
# Python's own Ctrl-C handler, which a process started with SIGINT ignored
# (in the background of a script, say) goes without.
signal.signal(signal.SIGINT, signal.default_int_handler)
signal.signal(signal.SIGPROF, lambda *_: os.kill(os.getpid(), signal.SIGINT))
signal.setitimer(signal.ITIMER_PROF, whole / 5)
start = time.process_time()
with roads.taken() as interrupted:
    try:
        mouse.generate((0, 0), (300, 300))
        raise SystemExit("not interrupted")
    except KeyboardInterrupt:
        spent = (time.process_time() - start) / whole
state = mouse._rng.bit_generator.state

# The generator goes on as numpy's own from the state it was left in.
twin = np.random.default_rng()
twin.bit_generator.state = state
after = HumanMouse(seed=0)
after._rng = twin
mouse.set_profile(after._profile)
print(samples, spent, noting.states.index(state),
      mouse.generate((0, 0), (400, 100)) == after.generate((0, 0), (400, 100)),
      mouse._rng.bit_generator.state == twin.bit_generator.state,
      interrupted.get("drawn in C", 0), interrupted.get("drawn through Python", 0))
"""


def test_ctrl_c_stops_a_long_generation_between_whole_draws():
    proc = run_fresh(INTERRUPTED_GENERATE, timeout=300)
    assert proc.returncode == 0, proc.stderr
    # The state left is the one numpy leaves after some number of whole
    # draws of the same stream: index() finds it among them.
    samples, spent, _, same_path, same_state, in_c, through_python = proc.stdout.split()
    assert int(samples) > 2_000_000
    assert float(spent) < 0.6  # answered long before the end
    assert same_path == same_state == "True"
    if roads.generator_draws_in_c():
        assert int(in_c) > 0 and int(through_python) == 0
    else:
        assert int(in_c) == 0


# The internal functions over some four million samples, while a timer on
# the processor time raises a signal every 2 ms; its handler counts how often
# it ran. A loop that never gives the host a chance lets it run once, when
# the call is over.
SIGNALS_DURING_CALLS = """
import json, signal
import numpy as np
from velmora.mouse._internal import curves, kinematics, noise

N = 2**22
xs, ys, ts = np.linspace(0.0, 300.0, N), np.linspace(0.0, 200.0, N) ** 1.5, np.linspace(0.0, 1.0, N)
rng = np.random.default_rng(0)
CALLS = {
    "minimum_jerk_pos": lambda: kinematics.minimum_jerk_pos(ts),
    "compose_trajectory": lambda: kinematics.compose_trajectory(
        [kinematics.Submovement(300.0, 200.0, 0.0, 1.0)], 1.0, 0.0, 0.0, float(N)),
    "curvature_offset_profile": lambda: curves.curvature_offset_profile(N),
    "apply_curvature": lambda: curves.apply_curvature(xs, ys, (0.0, 0.0), (300.0, 200.0), 20.0, rng),
    "path_length": lambda: curves.path_length(xs, ys),
    "linearity_ratio": lambda: curves.linearity_ratio(xs, ys),
    "perpendicular_deviations": lambda: curves.perpendicular_deviations(xs, ys),
    "_smooth, short window": lambda: noise._smooth(xs, 9),
    "_smooth, long window": lambda: noise._smooth(xs, 1000),
    "_smooth, huge values": lambda: noise._smooth(np.full(N, 1e305), 40),
    "add_neuromotor_noise": lambda: noise.add_neuromotor_noise(xs, ys, ts, 0.05, rng),
    "add_micro_jitter": lambda: noise.add_micro_jitter(xs, ys, 0.6, rng),
    "add_physiological_tremor": lambda: noise.add_physiological_tremor(xs, ys, ts, 0.6, rng),
    "count_direction_flips": lambda: noise.count_direction_flips(xs),
}
runs = 0
def count(*_):
    global runs
    runs += 1
signal.signal(signal.SIGPROF, count)
out = {}
for name, call in CALLS.items():
    runs = 0
    signal.setitimer(signal.ITIMER_PROF, 0.002, 0.002)
    call()
    signal.setitimer(signal.ITIMER_PROF, 0)
    out[name] = runs
print(json.dumps(out))
"""


def test_signal_handlers_run_during_long_internal_calls():
    proc = run_fresh(SIGNALS_DURING_CALLS, timeout=300)
    assert proc.returncode == 0, proc.stderr
    runs = json.loads(proc.stdout)
    assert {name: n for name, n in runs.items() if n < 3} == {}


def test_session_of_an_exhausted_iterator_is_an_empty_session():
    detector = MovementDetector()
    assert detector.session_classify(iter([])) == detector.session_classify([])
    assert detector.session_classify(iter([])).confidence == 0.0


# --- hostile values over every public callable --------------------------------

class RaisingFloat:
    def __float__(self):
        raise ArithmeticError("no float")

    def __index__(self):
        raise ArithmeticError("no index")


class RaisingProperty:
    @property
    def x(self):
        raise LookupError("no x")

    y = t = key = press_time_ms = release_time_ms = x


class SelfClearingList(list):
    """A list whose items empty it when they are converted."""

    def __init__(self, n):
        super().__init__(self._item() for _ in range(n))

    def _item(self):
        owner = self

        class Item:
            def __float__(self):
                owner.clear()
                return 1.0

            __index__ = lambda self: (owner.clear(), 1)[1]
        return Item()


def hostile_values():
    numbers = st.sampled_from([math.nan, math.inf, -math.inf, -0.0, 0.0, 1e308, -1e308, 5e-324,
                               2**70, -2**70, 0, 1, -1, 3, True])
    plain = st.floats(-1e3, 1e3) | st.integers(-50, 50)
    junk = st.sampled_from([None, "", "abc", b"x", (), [], {}, object(), RaisingFloat(),
                            RaisingProperty(), np.array([[1.0, 2.0]]), np.array(3.0),
                            np.array(["a", "b"]), np.arange(5, dtype=np.int8)])
    points = st.lists(st.builds(Point, plain, plain, plain), max_size=12)
    pairs = st.tuples(numbers | plain, numbers | plain)
    return (numbers | plain | junk | points | pairs | st.lists(numbers | plain, max_size=20)
            | st.builds(SelfClearingList, st.integers(0, 6)))


# Parameters that set a loop's length: a hostile value there is an honest
# request for an endless loop (which an interrupt ends, tested above).
LOOP_COUNTS = {"max_iter", "n_terms"}
EXCLUDED_MODULES = ("velmora.mouse.executor",)  # moves the real cursor


def public_callables():
    from test_package import _library_callables

    for name, fn in _library_callables():
        if name.startswith(EXCLUDED_MODULES) or isinstance(fn, type(lambda: 0)):
            continue
        yield name, fn


def instance_for(name):
    """A default instance of the class a method belongs to, or None."""
    module_name, _, rest = name.rpartition(".")
    module_name, _, cls_name = module_name.rpartition(".")
    cls = getattr(sys.modules[module_name], cls_name, None)
    if not isinstance(cls, type):
        return None
    # The keystroke models are built from a typist profile (the error
    # injector with a keyboard layout too), so that their methods, the
    # engine's type_text among them, meet the hostile values themselves.
    for make in (cls, lambda: cls(UserProfile()), lambda: cls(TypistProfile()),
                 lambda: cls(TypistProfile(), KeyboardLayout()), lambda: cls("a", 0.0, 1.0)):
        try:
            return make()
        except Exception:
            continue
    return None


CALLABLES = sorted(public_callables())


@pytest.mark.parametrize("name, fn", CALLABLES, ids=[n for n, _ in CALLABLES])
@settings(max_examples=25, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])
@given(data=st.data())
def test_hostile_arguments_give_a_result_or_an_exception(name, fn, data):
    params = list(inspect.signature(fn).parameters.values())
    args = []
    for p in params:
        if p.name in ("self", "cls"):
            owner = instance_for(name) if p.name == "self" else None
            if p.name == "cls":
                module_name, _, qual = name.rpartition(".")[0].rpartition(".")
                owner = getattr(sys.modules[module_name], qual)
            args.append(owner)
        elif p.name in LOOP_COUNTS:
            args.append(data.draw(st.integers(-3, 30)))
        else:
            args.append(data.draw(hostile_values(), label=p.name))
    try:
        fn(*args)
    except Exception:
        pass


@pytest.mark.parametrize("module, stage", [
    ("velmora.mouse._internal.curves", "apply_curvature"),
    ("velmora.mouse._internal.noise", "add_neuromotor_noise"),
    ("velmora.mouse._internal.noise", "add_micro_jitter"),
    ("velmora.mouse._internal.kinematics", "compose_trajectory"),
    ("velmora.mouse._internal.kinematics", "plan_submovements"),
])
@settings(max_examples=15, deadline=None, derandomize=True)
@given(junk=hostile_values())
def test_replaced_stages_returning_junk(module, stage, junk):
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(sys.modules[module], stage, lambda *a, **k: junk)
        try:
            HumanMouse(seed=3).generate((10, 10), (600, 300))
        except Exception:
            pass
