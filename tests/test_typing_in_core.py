"""type_text walked in the core, seen from a fresh interpreter each, where
every table is still as the library made it.

Code of a caller's can run during such a call only between two stretches of
its walk: a signal handler or a garbage collection, run where the walk
polls. Whatever it does there (draw from numpy, seed it, change the profile
or the fatigue counter, interrupt the call, change what the core walk
needs, so that the rest is walked written out), the call and the caller's
code must together give what the plain reference program gives; and a call
left undisturbed must give the reference's events, counter and numpy state.
Each test checks the road its calls took."""

import pathlib
import textwrap

import pytest

TESTS = str(pathlib.Path(__file__).resolve().parent)

PRELUDE = f"""
import gc, signal, sys, time
sys.path.insert(0, {TESTS!r})
import numpy as np
import roads
import typing_simulation_reference as reference
from test_typing_simulation_vs_reference import fingerprint, generator_state, long_text
from velmora.typing.models.profiles import TypistProfile
from velmora.typing.simulation import engine as library
"""


def fresh(run_python, *parts):
    return run_python(PRELUDE + "".join(textwrap.dedent(p) for p in parts)).strip()


def test_an_undisturbed_walk_matches_the_reference(run_python):
    # Short texts draw their normals through numpy; from 64 characters on
    # they are made in C; the long one spans several stretches.
    out = fresh(run_python, """
        texts = ["hello world", "The quick brown fox jumps over the lazy dog. " * 3, long_text(6000, 7)]
        assert len(texts[2]) > 3 * 8192
        profiles = [TypistProfile(), TypistProfile.novice(), TypistProfile(error_rate=0.4, correction_style="delayed")]

        def run(module, profile, seed):
            np.random.seed(seed)
            engine = module.SimulationEngine(profile)
            calls = [(fingerprint(engine.type_text(t, 2.5)), engine.fatigue.keystroke_count) for t in texts]
            calls.append((fingerprint(engine.type_text(texts[0])), engine.fatigue.keystroke_count))
            return calls, generator_state()

        for profile in profiles:
            for seed in (0, 9):
                with roads.taken() as took:
                    ours = run(library, profile, seed)
                in_core = took == {**took, "typed in the core": sum(map(len, texts)) + len(texts[0])}
                print(ours == run(reference, profile, seed) and in_core and "typed written out" not in took)
        engine = library.SimulationEngine(TypistProfile())
        engine.type_text("hello world")
        print(engine.fatigue.keystroke_count)
    """)
    assert out.split() == ["True"] * 6 + ["22"]


def test_a_replaced_profile_reaches_only_the_engines_own_reads(run_python):
    out = fresh(run_python, """
        def run(module):
            np.random.seed(2)
            engine = module.SimulationEngine(TypistProfile(error_rate=0.0))
            engine.profile = TypistProfile(error_rate=1.0, burst_pause_scale=3.0, intraword_curve_sharpness=0.8)
            return [fingerprint(engine.type_text(t)) for t in ("hello world", "hello world, " * 10)], generator_state()

        with roads.taken() as took:
            ours = run(library)
        print(ours == run(reference), any(e[2] == "\\x08" for call in ours[0] for e in call),
              "typed written out" not in took)
    """)
    assert out.split() == ["True", "False", "True"]


@pytest.mark.parametrize("target, field, action", [
    ("profile", "error_rate", "raise"),
    ("profile", "hesitation_frequency_threshold", "raise"),
    ("engine", "profile", "raise"),
    ("engine", "fatigue", "raise"),
    ("profile", "burst_pause_scale", "set None"),
    ("profile", "intraword_curve_sharpness", "set None"),
])
def test_a_callers_key_in_an_instance_dict(run_python, target, field, action):
    # Stored ahead of a field and hashing as its name does, the key is met
    # in every lookup of that field, and its __eq__ runs there. From its
    # n-th run on it raises, or sets the field to None: the call then fails
    # with that error, or with the error the None gives at its next use, as
    # a Python program does; it never goes on as if nothing had happened.
    # (A Python program's own count of lookups includes those the
    # interpreter makes to specialise its code, so only the outcome is
    # compared.)
    out = fresh(run_python, f"""
        class Colliding:
            def __init__(self, first):
                self.first, self.runs, self.acted = first, None, False
            def __hash__(self):
                return hash({field!r})
            def __eq__(self, other):
                if self.runs is not None:
                    self.runs += 1
                    if self.runs >= self.first:
                        self.acted = True
                        if {action!r} == "raise":
                            raise ArithmeticError("no comparing")
                        runs, self.runs = self.runs, None  # the store looks the field up too
                        owner.__dict__[{field!r}] = None
                        self.runs = runs
                return False

        def run(first):
            global owner
            np.random.seed(1)
            engine = library.SimulationEngine(TypistProfile())
            owner = engine if {target!r} == "engine" else engine.profile
            key, fields = Colliding(first), owner.__dict__
            value = fields.pop({field!r})
            fields[key] = 1
            fields[{field!r}] = value
            key.runs = 0
            try:
                with roads.taken() as took:
                    events = engine.type_text("The quick brown fox. " * 4)
            except (ArithmeticError, TypeError) as e:
                return key.acted, type(e).__name__
            finally:
                # A key of the caller's type refuses the quiet reads the core needs.
                assert "typed in the core" not in took
            return key.acted, fingerprint(events)

        np.random.seed(1)
        with roads.taken() as took:
            clean = fingerprint(library.SimulationEngine(TypistProfile()).type_text("The quick brown fox. " * 4))
        error = "ArithmeticError" if {action!r} == "raise" else "TypeError"
        outcomes = [run(first) for first in [*range(1, 40), *range(40, 400, 9)]]
        print(all(outcome == ((True, error) if acted else (False, clean)) for acted, outcome in
                  ((o[0], o) for o in outcomes)), any(o[0] for o in outcomes), not all(o[0] for o in outcomes),
              "typed written out" not in took)
    """)
    assert out.split() == ["True", "True", "True", "True"]


@pytest.mark.parametrize("change", [
    "sys.modules['velmora.typing.utils.text_metrics'] = types.SimpleNamespace()",
    "sys.modules['velmora.typing.utils.text_metrics'] = 5",
    "del sys.modules['velmora.typing.utils.text_metrics']",
    "del sys.modules['velmora.typing.simulation.timing.hesitation']",
])
def test_modules_once_imported_are_not_looked_up_again(run_python, change):
    out = fresh(run_python, f"""
        import types

        def run():
            np.random.seed(3)
            engine = library.SimulationEngine(TypistProfile())
            return [fingerprint(engine.type_text(t)) for t in ("ok", "the rare word zyzzyva " * 4)]

        before = run()
        {change}
        with roads.taken() as took:
            after = run(), run()
        print(after == (before, before), "typed written out" not in took,
              "velmora.typing.utils.text_metrics" in sys.modules)
    """)
    assert out.split()[:2] == ["True", "True"]
    assert out.split()[2] == ("False" if "del" in change and "text_metrics" in change else "True")


# A handler runs at the walk's next poll; HANDLER stands for what it does.
ALARM = """
signal.signal(signal.SIGALRM, handler)
text = "aa " * 400000
engine = library.SimulationEngine(TypistProfile())
np.random.seed(0)
signal.setitimer(signal.ITIMER_REAL, 0.05)
"""


def test_a_handler_that_seeds_numpy_and_stops_the_call(run_python):
    out = fresh(run_python, """
        class Stop(Exception):
            pass

        def handler(signum, frame):
            np.random.seed(7)
            raise Stop
    """, ALARM, """
        try:
            engine.type_text(text)
            print("finished")
        except Stop:
            after = np.random.normal(), np.random.random()
            np.random.seed(7)
            print(after == (np.random.normal(), np.random.random()))
    """)
    assert out == "True"


def test_a_handler_that_changes_the_profile_and_the_counter(run_python):
    # The rest of the call follows both; the counter the handler set is the
    # one the remaining keystrokes advance.
    out = fresh(run_python, """
        def handler(signum, frame):
            engine.profile.error_rate = 1.0
            engine.fatigue.keystroke_count = 10**6
    """, ALARM, """
        with roads.taken() as took:
            events = engine.type_text(text)
        count = engine.fatigue.keystroke_count
        backspaces = sum(e.key == "\\x08" for e in events)
        typed_after = (count - 10**6) // 2
        print(10**6 < count <= 10**6 + 2 * len(text), count % 2 == 0, backspaces >= typed_after // 2,
              took.get("typed in the core") == len(text))
    """)
    assert out.split() == ["True", "True", "True", "True"]


def test_a_handler_that_sets_a_new_bit_generator(run_python):
    # The rest of the call draws from the new one, as a Python program would.
    out = fresh(run_python, """
        fresh_state = np.random.PCG64(1).state
        def handler(signum, frame):
            np.random.set_bit_generator(np.random.PCG64(1))
    """, ALARM, """
        with roads.taken() as took:
            events = engine.type_text(text)
        bit_generator = np.random.get_bit_generator()
        print(type(bit_generator).__name__, bit_generator.state != fresh_state, len(events) >= len(text),
              took.get("typed in the core") == len(text))
    """)
    assert out.split() == ["PCG64", "True", "True", "True"]


def test_a_garbage_collection_that_draws_during_the_call(run_python):
    # The collection runs between two characters, with numpy's state where a
    # Python program would have it: the normal it draws is a new one, and the
    # call's own draws go on after it. So the reference, drawing that normal
    # before the same character, gives the same events, counter and state.
    out = fresh(run_python, """
        text = long_text(3000, 2)
        drawn = []

        class Walked(str):
            # The text, noting where each character's events begin and
            # drawing one normal before the character at `at`.
            def __iter__(self):
                for i, c in enumerate(str.__iter__(self)):
                    starts.append(made[0])
                    if i == self.at:
                        drawn.append(np.random.normal())
                    yield c

        made, starts = [0], []
        event = reference.KeystrokeEvent
        def counted(**fields):
            made[0] += 1
            return event(**fields)
        reference.KeystrokeEvent = counted

        def collecting(phase, info):
            if phase == "start" and not drawn:
                drawn.append(np.random.normal())

        def run(module, at=None):
            np.random.seed(5)
            engine = module.SimulationEngine(TypistProfile.novice())
            drawn.clear()
            if at is None:
                gc.collect()
                gc.callbacks.append(collecting)
                gc.set_threshold(1)
                try:
                    events = engine.type_text(text)
                finally:
                    gc.set_threshold(2000)
                    gc.callbacks.remove(collecting)
            else:
                walked = Walked(text)
                walked.at = at
                made[0] = 0
                starts.clear()
                events = engine.type_text(walked)
            return fingerprint(events), generator_state(), engine.fatigue.keystroke_count, list(drawn)

        with roads.taken() as took:
            ours = run(library)
        print(took.get("typed in the core") == len(text) and "typed written out" not in took)
        quiet = run(reference, at=-1)
        first = next(i for i, (a, b) in enumerate(zip(ours[0], quiet[0])) if a != b)
        character = max(i for i, s in enumerate(starts) if s <= first)
        print(len(ours[3]) == 1, ours[2] == quiet[2], ours[0] != quiet[0])
        print(any(run(reference, at=at) == ours for at in (character - 1, character)))
    """)
    assert out.split() == ["True"] * 5


@pytest.mark.parametrize("profile", [
    "TypistProfile.novice()",
    # The clock is a numpy.float64 by then, and goes on as one.
    "TypistProfile(**{k: np.float64(v) if type(v) is float else v for k, v in vars(TypistProfile.novice()).items()})",
])
def test_a_collection_that_takes_the_hand_map_away_hands_the_walk_over(run_python, profile):
    # Without a hand map the core cannot walk: the rest of the call is
    # walked written out, from the character where the core stood, and the
    # call gives what the reference gives with the hand map taken away
    # before that character.
    out = fresh(run_python, f"profile = lambda: {profile}\n", """
        import velmora

        text = long_text(3000, 2)
        assert len(text) > 2 * 8192

        class Walked(str):
            def __iter__(self):
                for i, c in enumerate(str.__iter__(self)):
                    if i == self.at:
                        engine.hand_map = None
                    yield c

        walked_before = velmora._roads()["typed in the core"]
        def taking(phase, info):
            # Once the core has walked a stretch: collections run before the
            # first one too.
            if phase == "start" and velmora._roads()["typed in the core"] > walked_before:
                engine.hand_map = None

        np.random.seed(5)
        engine = library.SimulationEngine(profile())
        gc.collect()
        gc.callbacks.append(taking)
        gc.set_threshold(1)
        try:
            with roads.taken() as took:
                events = engine.type_text(text)
        finally:
            gc.set_threshold(2000)
            gc.callbacks.remove(taking)
        ours = fingerprint(events), generator_state(), engine.fatigue.keystroke_count
        at = took.get("typed in the core", 0)

        np.random.seed(5)
        engine = reference.SimulationEngine(profile())
        walked = Walked(text)
        walked.at = at
        theirs = fingerprint(engine.type_text(walked)), generator_state(), engine.fatigue.keystroke_count
        print(0 < at < len(text), took.get("typed written out") == len(text) - at, ours == theirs)
    """)
    assert out.split() == ["True"] * 3


def test_ctrl_c_stops_a_long_call_promptly(run_python):
    out = fresh(run_python, """
        text = "The quick brown fox jumps over the lazy dog. " * 40000
        engine = library.SimulationEngine(TypistProfile())
        began = time.perf_counter()
        engine.type_text(text)
        whole = time.perf_counter() - began

        signal.signal(signal.SIGALRM, signal.default_int_handler)
        engine.reset_session()
        signal.setitimer(signal.ITIMER_REAL, whole / 10)
        began = time.perf_counter()
        try:
            engine.type_text(text)
            print("finished")
        except KeyboardInterrupt:
            print(time.perf_counter() - began < whole / 2, 0 < engine.fatigue.keystroke_count < 2 * len(text))
    """)
    assert out.split() == ["True", "True"]
