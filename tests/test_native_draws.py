"""Draws made in C from numpy's own streams give the numbers, errors and
generator states that the same draws through Python give."""

import contextlib
import pathlib
import textwrap
import threading
import time

import numpy as np
import pytest

import roads
import velmora
from velmora._shared import UserProfile
from velmora.mouse import HumanMouse
from velmora.mouse._internal import curves, kinematics, noise


class PythonPath(np.random.Generator):
    """A Generator the library does not recognise as numpy's own: every draw
    goes through its Python methods."""


def pair(seed):
    """A plain Generator and a Python-path one on identical bit generators."""
    return np.random.default_rng(seed), PythonPath(np.random.PCG64(seed))


def same_state(a, b):
    return a.bit_generator.state == b.bit_generator.state


# What the library's own draws inside a block must have been; a caller's
# draws are numpy's methods called from Python, not the library's, and are
# not counted. A plain Generator's draws are claimed for C wherever the
# numpy running can have them made so; with any other numpy the test is
# held to the road taken, and reported skipped, rather than pass having
# compared Python with Python.
DRAWN = {
    "in C": lambda c, python: c > 0 and python == 0,
    "through Python": lambda c, python: python > 0 and c == 0,
    # A short text's normals come from numpy's own standard_normal, as a
    # Python program's would; a draw that finds the lock held by another
    # thread is left to numpy's method, which waits for it.
    "some in C": lambda c, python: c > 0,
}
ROADS = ("in C", "through Python")  # of the generators pair() makes, in order


@contextlib.contextmanager
def drawn(road, process_wide=False):
    """Fails unless the library's draws inside the block, on a Generator or
    on numpy's process-wide generator, were made `road`."""
    with roads.taken() as took:
        yield took
    if road != "through Python" and not process_wide and not roads.generator_draws_in_c():
        road = "through Python"
    assert DRAWN[road](took.get("drawn in C", 0), took.get("drawn through Python", 0)), (road, took)


TESTS = str(pathlib.Path(__file__).resolve().parent)


def fresh(run_python, code, on_a_generator=True):
    """Runs `code` in a fresh interpreter, where drawn() is at hand. Its
    claims of draws on a Generator are the ones this test can make (the
    same numpy runs both)."""
    if on_a_generator:
        roads.generator_draws_in_c()
    prelude = f"import sys\nsys.path.insert(0, {TESTS!r})\nfrom test_native_draws import drawn\n"
    return run_python(prelude + textwrap.dedent(code)).strip()


PROFILES = [UserProfile(), HumanMouse.random_profile(3),
            UserProfile(sample_rate=144.0, submovement_mean=4.5, jitter_amplitude=1.2)]
MOVES = [((100, 200), (800, 450), 20), ((0, 0), (3, 4), 10), ((640, 480), (20.25, 900.5), 40),
         ((5, 5), (5.5, 5.2), 10)]


@pytest.mark.parametrize("seed", [0, 7, 2024])
@pytest.mark.parametrize("profile", PROFILES, ids=["default", "random", "dense"])
def test_generation_on_both_paths(seed, profile):
    native, python = pair(seed)
    results = []
    for rng, road in zip((native, python), ROADS):
        mouse = HumanMouse(profile, seed=0)
        mouse._rng = rng
        with drawn(road):
            results.append([mouse.generate(s, e, w) for s, e, w in MOVES]
                           + [mouse.generate_batch([(0, 0), (900, 100), (300, 700), (310, 690)])])
    assert results[0] == results[1]
    assert same_state(native, python)


@pytest.mark.parametrize("seed", [1, 5, 99])
def test_profiles_and_stage_functions_on_both_paths(seed, monkeypatch):
    import velmora.mouse.movement as movement

    native, python = pair(seed)
    out = {}
    for rng, road in zip((native, python), ROADS):
        key = type(rng)
        monkeypatch.setattr(movement, "make_rng", lambda seed=None, rng=rng: rng)
        xs, ys, ts = np.linspace(0, 500, 80), np.linspace(0, 120, 80), np.linspace(0, 0.8, 80)
        with drawn(road):
            out[key] = [
                HumanMouse.random_profile(),
                kinematics.plan_submovements(400.0, 90.0, 0.7, UserProfile(), rng),
                curves.apply_curvature(xs, ys, (0, 0), (500, 120), 20.0, rng),
                noise.add_neuromotor_noise(xs, ys, ts, 0.05, rng),
                noise.add_micro_jitter(xs, ys, 1.0, rng),
                noise.add_physiological_tremor(xs, ys, ts, 0.8, rng),
            ]
    for a, b in zip(out[np.random.Generator], out[PythonPath]):
        if isinstance(a, tuple):
            assert all(np.array_equal(x, y) for x, y in zip(a, b))
        else:
            assert a == b
    assert same_state(native, python)


@pytest.mark.parametrize("profile, end", [
    (UserProfile(curvature_noise=-0.1), (600, 300)),
    (UserProfile(undershoot_noise=-1.0), (600, 300)),
    (UserProfile(neuromotor_noise_k=-0.5), (600, 300)),
    # numpy refuses a spread whose sign bit is set, -0.0 included
    (UserProfile(submovement_std=-0.0), (600, 300)),
    (UserProfile(undershoot_noise=-0.0), (0, 400)),
    (UserProfile(undershoot_noise=-1.0), (0, 400)),
    (UserProfile(undershoot_noise=-1.0), (400, 0)),
])
def test_numpy_errors_and_the_state_they_leave(profile, end):
    native, python = pair(11)
    outcomes = []
    for rng, road in zip((native, python), ROADS):
        mouse = HumanMouse(profile)
        mouse._rng = rng
        with drawn(road):
            try:
                outcomes.append(mouse.generate((0, 0), end, 10))
            except ValueError as e:
                outcomes.append(str(e))
    assert outcomes[0] == outcomes[1]
    assert same_state(native, python)
    assert native.normal() == python.normal()


def test_a_negative_zero_spread_is_refused():
    for rng, road in zip(pair(3), ROADS):
        mouse = HumanMouse(UserProfile(submovement_std=-0.0))
        mouse._rng = rng
        with drawn(road), pytest.raises(ValueError, match="scale < 0"):
            mouse.generate((0, 0), (600, 300), 10)


# Which numpy may run the module and have draws on a Generator made in C,
# for the numpy it was built against: the same one, or two releases whose
# distributions' sources are the same.
@pytest.mark.parametrize("built, running, in_c", [
    ("2.5.5", "2.5.5", True), ("2.1.0", "2.5.5", True), ("2.5.5", "2.1.3", True), ("2.3.1", "2.4.0rc1", True),
    ("2.6.0", "2.6.0", True), ("3.0.0", "3.0.0", True),
    ("2.5.5", "2.6.0", False), ("2.6.0", "2.5.5", False), ("2.6.0", "2.6.1", False), ("2.0.2", "2.1.0", False),
    ("2.1.0", "2.0.2", False), ("3.1.0", "2.1.0", False), ("2.5.5", "2.5", True), ("2.5.5", "", False),
    ("2.5.5", "two", False), ("2.5.5", "12.1.0", False), ("2.5.5", "2.10.0", False), ("2.10.0", "2.1.0", False),
    ("2.1.0", "2.15.1", False),
])
def test_the_numpys_whose_distributions_are_those_built_in(built, running, in_c):
    assert velmora._draws_in_c(built, running) is in_c


def _unknown_release():
    """A numpy release whose distributions the module cannot know, whatever
    numpy it was built against: the next major one."""
    release = f"{int(velmora._built_with_numpy.split('.')[0]) + 1}.0.0"
    assert not velmora._draws_in_c(velmora._built_with_numpy, release)
    return release


@pytest.mark.parametrize("version", [
    _unknown_release(),
    "\ud800",  # no UTF-8 form: no release at all
    None,
])
def test_a_numpy_of_unknown_distributions_is_drawn_from_through_the_generator(run_python, version):
    # Read as a numpy release the module knows nothing of, numpy is drawn from
    # through the Generator's methods: the same numbers, the same state.
    out = run_python(f"""
        import numpy as np
        np.__version__ = {version!r}  # before the module first asks
        import sys
        sys.path.insert(0, {TESTS!r})
        from test_native_draws import drawn
        from velmora.mouse import HumanMouse

        mouse = HumanMouse(seed=5)
        with drawn("through Python"):
            path = mouse.generate((0, 0), (600, 200), 20)
        print(path[-1], mouse._rng.bit_generator.state["state"]["state"])
    """).strip()
    mouse = HumanMouse(seed=5)
    with drawn("in C"):
        path = mouse.generate((0, 0), (600, 200), 20)
    assert out == f"{path[-1]} {mouse._rng.bit_generator.state['state']['state']}"


# Caller code that runs between two draws of a call, drawing from the very
# generator the call draws from. A Python program holds the generator's lock
# only inside each draw, so such code runs (numpy before 2.4 cannot take a
# lock twice: a lock kept across it would hang the process) and its draws
# fall between the call's own. Each case runs in a fresh interpreter, on the
# C road and on the Python road of a look-alike generator, which must agree.
CALLER_DRAWS = {  # what is set up once, and the call
    "a duck-typed profile's fields": ("""
        class Profile:
            def __getattr__(self, name):
                rng.normal()
                return getattr(UserProfile(), name)
    """, """
        mouse._profile = Profile()
        out = mouse.generate((0, 0), (400, 100))
    """),
    "a subclass's _profile property": ("""
        class Mouse(HumanMouse):
            @property
            def _profile(self):
                self._rng.random()
                return UserProfile()
            @_profile.setter
            def _profile(self, value):
                pass
    """, """
        mouse = Mouse(seed=0)
        mouse._rng = rng
        out = mouse.generate((0, 0), (400, 100))
    """),
    "a target width's __float__": ("""
        class Width:
            def __float__(self):
                rng.standard_normal(3)
                return 15.0
    """, """
        out = mouse.generate_batch([(0, 0), (300, 0), (300, 500), (900, 500)], Width())
    """),
    "a waypoint's __getitem__": ("""
        class Waypoint:
            def __init__(self, x, y):
                self.xy = (x, y)
            def __getitem__(self, i):
                rng.random()
                return self.xy[i]
    """, """
        out = mouse.generate_batch([Waypoint(0, 0), Waypoint(800, 0), Waypoint(800, 600)])
    """),
    "a stage module's __getattr__": ("""
        import velmora.mouse._internal.curves as curves
        own = curves.__dict__.pop("apply_curvature")
        def lookup(name):
            if name != "apply_curvature":
                raise AttributeError(name)
            rng.normal()
            return own
        curves.__getattr__ = lookup
    """, """
        out = mouse.generate((0, 0), (400, 100))
    """),
    "a descriptor on Point.t": ("""
        def set_t(self, value):
            rng.random()
            self.__dict__["_t"] = value
        Point.t = property(lambda self: self.__dict__["_t"], set_t)
    """, """
        out = [(p.x, p.y, p.t) for p in mouse.generate((0, 0), (400, 100))]
    """),
    "a profile field re-initialising the generator": ("""
        class Profile:  # the jitter's amplitude is read after most draws
            def __getattr__(self, name):
                if name == "jitter_amplitude":
                    rng.__init__(np.random.PCG64(99))
                return getattr(UserProfile(), name)
    """, """
        mouse._profile = Profile()
        out = mouse.generate((0, 0), (400, 100))
    """),
}


@pytest.mark.parametrize("setup, call", CALLER_DRAWS.values(), ids=CALLER_DRAWS.keys())
def test_caller_code_between_draws_draws_from_the_same_stream(run_python, setup, call):
    script = textwrap.dedent("""
        import numpy as np
        from velmora._shared import Point, UserProfile
        from velmora.mouse import HumanMouse

        class PythonPath(np.random.Generator):
            pass

        rng = None
        SETUP

        def run(generator, road):
            global rng
            rng = generator
            mouse = HumanMouse(seed=0)
            mouse._rng = rng
            with drawn(road):
                CALL
            return out, rng.bit_generator.state, rng.normal()

        native = run(np.random.default_rng(5), "in C")
        python = run(PythonPath(np.random.PCG64(5)), "through Python")
        print(native == python)
    """)
    script = script.replace("SETUP", textwrap.dedent(setup)).replace(
        "CALL", textwrap.indent(textwrap.dedent(call), " " * 8).strip())
    assert fresh(run_python, script) == "True"


def test_a_poll_running_garbage_collection_that_draws(run_python):
    out = fresh(run_python, """
        import gc
        import numpy as np
        from velmora.mouse import HumanMouse

        mouse = HumanMouse(seed=0)
        callers = []
        gc.callbacks.append(lambda phase, info: phase == "start" and callers.append(mouse._rng.random()))
        gc.set_threshold(1)
        with drawn("in C"):
            chain = mouse.generate_batch([(i * 50.0, (i % 3) * 70.0) for i in range(40)])
        print(len(chain), len(callers) > 0)
    """)
    assert out.split() == ["39", "True"]


def test_a_thread_started_by_caller_code_draws_meanwhile():
    # A lock kept by the call while a profile field is read would leave the
    # thread waiting for the call, and the call for the thread.
    rng = np.random.default_rng(2)
    finished = []

    class Profile:
        def __getattr__(self, name):
            if name == "jitter_amplitude" and not finished:  # read after most draws
                t = threading.Thread(target=lambda: finished.append(rng.normal()))
                t.start()
                t.join(10)
                finished.append(not t.is_alive())
            return getattr(UserProfile(), name)

    mouse = HumanMouse(Profile())
    mouse._rng = rng
    with drawn("in C"):
        mouse.generate((0, 0), (300, 200))
    assert finished[-1] is True


def test_a_bit_generator_of_another_kind_is_drawn_through_its_generator():
    # A subclass may hand out another capsule than the one the Generator
    # copied when it was made: only numpy's own classes are drawn from in C.
    class Counting(np.random.PCG64):
        reads = 0

        @property
        def capsule(self):
            Counting.reads += 1
            return super().capsule

    results = []
    for rng in (np.random.Generator(Counting(6)), PythonPath(np.random.PCG64(6))):
        mouse = HumanMouse(seed=0)
        mouse._rng = rng
        with drawn("through Python"):
            results.append((mouse.generate((0, 0), (500, 250)), rng.normal()))
    assert results[0] == results[1]
    assert Counting.reads == 1  # the Generator's own, when it was made


def test_look_alikes_are_called_through_python():
    calls = []

    class Patched(PythonPath):
        pass

    patched = Patched(np.random.PCG64(4))
    real = patched.normal
    patched.normal = lambda *a, **k: calls.append(a) or real(*a, **k)
    mouse = HumanMouse(seed=0)
    mouse._rng = patched
    with drawn("through Python"):
        mouse.generate((0, 0), (300, 0))
    assert calls  # the instance's own method was obeyed

    legacy = np.random.RandomState(4)
    mouse._rng = legacy
    with drawn("through Python"):
        points = mouse.generate((0, 0), (300, 0))
    assert points[-1].x == 300.0


def test_the_callers_own_draws_continue_the_same_stream():
    native, python = pair(21)
    seen = []
    for rng, road in zip((native, python), ROADS):
        mouse = HumanMouse(seed=0)
        mouse._rng = rng
        with drawn(road):
            seen.append([mouse.generate((0, 0), (400, 100)), rng.normal(), rng.random(),
                         mouse.generate((400, 100), (20, 30)), rng.integers(0, 1000, 5).tolist(),
                         mouse.generate_batch([(0, 0), (800, 0), (0, 600)])])
    assert seen[0] == seen[1]
    assert same_state(native, python)


def waits_for_a_thread_holding(lock, call):
    """Whether `call`, made while another thread holds `lock`, ends only
    after that thread lets go."""
    taken, times = threading.Event(), {}

    def hold():
        with lock:
            taken.set()
            time.sleep(0.3)
            times["released"] = time.monotonic()

    holder = threading.Thread(target=hold)
    holder.start()
    taken.wait()
    call()
    times["done"] = time.monotonic()
    holder.join()
    return times["done"] >= times["released"]


def test_a_thread_holding_the_generators_lock_is_waited_for():
    # The draw that finds the lock held is left to numpy's method, which
    # waits for it; once it is let go, the rest are made in C.
    rng = np.random.default_rng(8)
    mouse = HumanMouse(seed=0)
    mouse._rng = rng
    with drawn("some in C") as took:
        assert waits_for_a_thread_holding(rng.bit_generator.lock, lambda: mouse.generate((0, 0), (500, 200)))
    if roads.generator_draws_in_c():
        assert took.get("drawn through Python") == 1, took


def test_threads_sharing_one_generator_draw_whole_draws():
    # Each draw is made under the generator's lock, as numpy's own are: the
    # threads' draws interleave, but none is torn.
    rng = np.random.default_rng(13)
    results, errors = [], []

    def work():
        mouse = HumanMouse(seed=0)
        mouse._rng = rng
        try:
            for _ in range(50):
                results.append(len(mouse.generate((0, 0), (700, 350))))
                rng.standard_normal(64)
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    # A draw that finds the lock held by another thread is left to numpy's
    # method, so only some are made in C.
    with drawn("some in C"):
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert not errors and len(results) == 200
    assert all(n >= 10 for n in results)
    rng.normal()  # the generator is still usable


# --- numpy's process-wide generator (the typing side) ---------------------------

def through_python(monkeypatch):
    """Makes every numpy.random draw a call of a Python function that forwards
    to numpy's own, so the library takes the Python path."""
    for fn in ("normal", "random", "choice"):
        real = getattr(np.random, fn)
        monkeypatch.setattr(np.random, fn, lambda *a, _real=real, **k: _real(*a, **k))


def typing_draws():
    from velmora.typing.utils import bernoulli, sample_dwell, sample_flight, truncated_gaussian

    out = [sample_dwell(), np.random.normal(), sample_flight(300.0, 400.0), np.random.random(),
           truncated_gaussian(0.0, 1.0, 0.5, 0.6), bernoulli(0.3), truncated_gaussian(0.0, 1.0, 2.0, 9.0),
           np.random.choice(3, p=[0.2, 0.3, 0.5])]
    return out, np.random.get_state(legacy=False)


@pytest.mark.parametrize("seed", [0, 5, 1234])
def test_process_wide_stream_and_its_cached_normal_on_both_paths(seed, monkeypatch):
    np.random.seed(seed)
    with drawn("some in C", process_wide=True):
        native, native_state = typing_draws()
    through_python(monkeypatch)
    np.random.seed(seed)
    with drawn("through Python", process_wide=True):
        python, python_state = typing_draws()
    assert native == python
    assert native_state["state"]["key"].tolist() == python_state["state"]["key"].tolist()
    assert native_state["state"]["pos"] == python_state["state"]["pos"]
    assert (native_state["has_gauss"], native_state["gauss"]) == (python_state["has_gauss"], python_state["gauss"])


def test_a_cached_normal_left_by_the_caller_is_used_first():
    from velmora.typing.utils import truncated_gaussian

    np.random.seed(9)
    np.random.normal()  # leaves the polar method's second value cached
    kept = np.random.get_state()[4]
    np.random.seed(9)
    np.random.normal()
    assert truncated_gaussian(0.0, 1.0, -10.0, 10.0) == kept
    assert np.random.get_state()[3] == 0


TEXTS = ["Hello, world. Typing is fun!", "the quick brown fox jumps over the lazy dog " * 4,
         "Dear Sir — thanks… See you at 10:30; bye!\nNew line\tand tab", "x"]


def typed(seed, texts, profile_name="average"):
    from velmora.typing import SimulationEngine, TypistProfile

    np.random.seed(seed)
    engine = SimulationEngine(getattr(TypistProfile, profile_name)())
    out = []
    for text in texts:
        out.append(engine.type_text(text, 5.0))
        out.append(np.random.normal())  # the caller's own draw between two calls
    state = np.random.get_state(legacy=False)
    return out, engine.fatigue.keystroke_count, state["state"]["key"].tolist(), state["state"]["pos"], \
        state["has_gauss"], state["gauss"]


@pytest.mark.parametrize("seed", [0, 3, 77])
@pytest.mark.parametrize("profile_name", ["average", "novice", "expert"])
def test_typing_on_both_paths(seed, profile_name, monkeypatch):
    with drawn("some in C", process_wide=True):
        native = typed(seed, TEXTS, profile_name)
    through_python(monkeypatch)
    with drawn("through Python", process_wide=True):
        assert typed(seed, TEXTS, profile_name) == native


def test_typing_with_untouched_tables_on_both_paths(run_python):
    # In a fresh interpreter every table is as the library made it, so long
    # texts are typed wholly in C; the state numpy is left in must be the one
    # every draw through Python leaves.
    out = fresh(run_python, """
        import numpy as np
        from velmora.typing import SimulationEngine, TypistProfile

        LONG = "Twelve quick typists jumped over lazy dogs, again and again. " * 3

        def run(long_road, short_road):
            np.random.seed(11)
            engine = SimulationEngine(TypistProfile.novice())
            with drawn(long_road, process_wide=True) as took:
                events = [engine.type_text(LONG)]
            with drawn(short_road, process_wide=True):
                events.append(engine.type_text("Short one."))
            st = np.random.get_state()
            return (events, engine.fatigue.keystroke_count, st[1].tolist(), st[2:], np.random.normal()), took

        native, took = run("in C", "some in C")
        assert took.get("typed in the core") == len(LONG) and "typed written out" not in took, took
        for fn in ("normal", "random", "choice"):
            real = getattr(np.random, fn)
            setattr(np.random, fn, lambda *a, _real=real, **k: _real(*a, **k))
        print(run("through Python", "through Python")[0] == native)
    """, on_a_generator=False)
    assert out == "True"


def test_a_call_stopped_midway_leaves_numpy_where_python_would(monkeypatch):
    from velmora.typing import SimulationEngine, TypistProfile
    from velmora.typing.utils import HandMap

    class Failing(HandMap):
        def __init__(self):
            self.calls = 0

        def is_alternating(self, a, b):
            self.calls += 1
            if self.calls == 6:
                raise SystemExit("stop")
            return super().is_alternating(a, b)

    def run(road):
        np.random.seed(4)
        engine = SimulationEngine(TypistProfile(), Failing())
        with drawn(road, process_wide=True), pytest.raises(SystemExit):
            engine.type_text("zq xv zq xv zq xv zq xv zq xv zq xv")
        st = np.random.get_state()
        return engine.fatigue.keystroke_count, st[1].tolist(), st[2:]

    native = run("some in C")
    through_python(monkeypatch)
    assert run("through Python") == native


def test_typing_waits_for_a_thread_holding_numpys_lock():
    import numpy.random.mtrand as mtrand

    from velmora.typing import SimulationEngine, TypistProfile

    engine = SimulationEngine(TypistProfile())
    with drawn("some in C", process_wide=True):
        assert waits_for_a_thread_holding(mtrand._rand._bit_generator.lock,
                                          lambda: engine.type_text("the lock comes first " * 5))
