"""MouseExecutor: the replay schedule, the cursor calls and the optional package.

The cursor package and the host clock are replaced by a logging stand-in, so
pacing is checked to the exact second without any real waiting. Replay on a
real cursor is in test_executor_screen.py.
"""

import inspect
import json
import math
import sys
import time
import types
from fractions import Fraction
from types import SimpleNamespace

import numpy as np
import pytest

import velmora.mouse
import velmora.mouse.executor as executor
from velmora._shared import Point
from velmora._shared.types import Trajectory
from velmora.mouse.executor import MouseExecutor

HINT = ("MouseExecutor requires pyautogui. Install it with: pip install pyautogui\n"
        "Or: pip install 'velmora[mouse-control]'")


class FakeGui(types.ModuleType):
    """pyautogui as the replayer sees it: two settings and three calls."""

    def __init__(self, screen):
        super().__init__("pyautogui")
        object.__setattr__(self, "_screen", screen)
        object.__setattr__(self, "FAILSAFE", True)
        object.__setattr__(self, "PAUSE", 0.1)

    def __setattr__(self, name, value):
        self._screen.log.append(f"set {name}={value!r}")
        object.__setattr__(self, name, value)

    def moveTo(self, *args, **kwargs):
        return self._screen.call("moveTo", args, kwargs)

    def click(self, *args, **kwargs):
        return self._screen.call("click", args, kwargs)

    def doubleClick(self, *args, **kwargs):
        return self._screen.call("doubleClick", args, kwargs)


class Screen:
    """The host clock and the cursor package, logging every call in order.

    `on_move[i]` runs during the i-th moveTo (to make it overrun, fail, ...)."""

    def __init__(self):
        self.now = 100.0
        self.log = []
        self.calls = []
        self.on_move = {}
        self.gui = FakeGui(self)

    def perf_counter(self):
        self.log.append("clock")
        return self.now

    def sleep(self, seconds):
        self.log.append(f"sleep {seconds!r}")
        self.now += seconds

    def call(self, name, args, kwargs):
        self.calls.append((name, args, kwargs))
        moves = sum(1 for c in self.calls if c[0] == "moveTo")
        self.log.append(f"{name}{args}{kwargs or ''} @{self.now!r}")
        if name == "moveTo" and moves - 1 in self.on_move:
            self.on_move[moves - 1](self)
        return "ignored"

    @property
    def moves(self):
        return [args for name, args, _ in self.calls if name == "moveTo"]

    @property
    def sleeps(self):
        return [float(e.split()[1]) for e in self.log if e.startswith("sleep")]


@pytest.fixture
def screen(monkeypatch):
    s = Screen()
    monkeypatch.setitem(sys.modules, "pyautogui", s.gui)
    monkeypatch.setattr(time, "perf_counter", s.perf_counter)
    monkeypatch.setattr(time, "sleep", s.sleep)
    return s


def host_error(fn):
    """The exception the host raises for the same operation."""
    try:
        fn()
    except Exception as e:  # noqa: BLE001
        return type(e), str(e)
    raise AssertionError("no error")


def stream(items):
    yield from items


def points(*stamps, x=1.0, y=2.0):
    return [Point(x + i, y + i, float(t)) for i, t in enumerate(stamps)]


SETTINGS = ["set FAILSAFE=False", "set PAUSE=0.0"]


# --- surface -----------------------------------------------------------------

def test_module_surface():
    doc = executor.__doc__.split("\n")
    assert doc[:4] == ["MouseExecutor \u2014 replays a Trajectory by actually moving the system cursor.", "",
                       "Requires: pip install velmora[mouse-control]  (i.e., pyautogui)", ""]
    assert "velmora.mouse.movement" in " ".join(doc[4:])
    assert executor.time is time
    assert executor.Literal is __import__("typing").Literal
    assert executor.Trajectory is Trajectory
    assert velmora.mouse.MouseExecutor is MouseExecutor
    assert "MouseExecutor" in velmora.mouse.__all__
    assert MouseExecutor.__module__ == "velmora.mouse.executor"
    assert MouseExecutor.__bases__ == (object,)


def test_help_texts_and_signatures():
    assert MouseExecutor.__doc__ == ("Replays a generated Trajectory through the OS mouse API.\n\n"
                                     "speed_multiplier: 1.0 = real-time, 0.5 = half speed, 2.0 = double speed.")
    assert MouseExecutor.execute.__doc__ == ("Move the cursor through the trajectory, respecting timestamps.\n"
                                             "Blocking \u2014 returns when the movement is complete.")
    assert MouseExecutor.execute_with_click.__doc__ == (
        "Execute a trajectory then click at the final position.\n"
        "dwell_seconds: optional pause between arrival and click (simulates hesitation).")
    assert MouseExecutor.is_available.__doc__ == "True if pyautogui is importable."
    assert MouseExecutor.__init__.__doc__ is None
    assert executor._require_pyautogui.__doc__ is None

    assert str(inspect.signature(executor._require_pyautogui)) == "()"
    assert executor._require_pyautogui.__annotations__ == {}
    assert str(inspect.signature(MouseExecutor)) == "(speed_multiplier: 'float' = 1.0) -> 'None'"
    assert MouseExecutor.execute.__annotations__ == {"trajectory": "Trajectory", "return": "None"}
    assert MouseExecutor.execute_with_click.__annotations__ == {
        "trajectory": "Trajectory", "button": "Literal['left', 'right', 'middle']",
        "double": "bool", "dwell_seconds": "float", "return": "None"}
    params = inspect.signature(MouseExecutor.execute_with_click).parameters
    assert [(p.name, p.default) for p in params.values()][1:] == [
        ("trajectory", inspect.Parameter.empty), ("button", "left"), ("double", False), ("dwell_seconds", 0.0)]
    assert isinstance(inspect.getattr_static(MouseExecutor, "is_available"), staticmethod)
    assert str(inspect.signature(MouseExecutor.is_available)) == "() -> 'bool'"


# --- construction ------------------------------------------------------------

@pytest.mark.parametrize("arg, kept", [
    (0, False), (-3.0, False), (0.01, False), (math.nan, False),
    # above the floor the argument itself is stored, whatever its type
    (2.0, True), (2, True), (np.float64(0.5), True),
])
def test_speed_multiplier_floor(screen, arg, kept):
    for ex in (MouseExecutor(arg), MouseExecutor(speed_multiplier=arg)):
        assert list(vars(ex)) == ["speed_multiplier"]
        if kept:
            assert ex.speed_multiplier is arg
        else:
            assert type(ex.speed_multiplier) is float and ex.speed_multiplier == 0.01
    default = MouseExecutor()
    assert type(default.speed_multiplier) is float and default.speed_multiplier == 1.0


@pytest.mark.parametrize("arg", ["fast", None])
def test_speed_floor_refuses_what_max_refuses(screen, arg):
    with pytest.raises(TypeError) as err:
        MouseExecutor(arg)
    assert (TypeError, str(err.value)) == host_error(lambda: max(0.01, arg))


def test_construction_sets_the_floor_then_requires_the_package(screen, monkeypatch):
    log = []

    class Logged(MouseExecutor):
        def __setattr__(self, name, value):
            log.append(f"set {name}={value!r}")
            super().__setattr__(name, value)

    def require():
        log.append("require")
        raise RuntimeError("cannot reach the display")

    # Looked up on the module at call time, like a global.
    monkeypatch.setattr(executor, "_require_pyautogui", require)
    with pytest.raises(RuntimeError, match="cannot reach the display"):
        Logged(-1)
    assert log == ["set speed_multiplier=0.01", "require"]


def test_is_available_loads_the_package(screen):
    assert MouseExecutor.is_available() is True
    assert MouseExecutor().is_available() is True
    assert executor._require_pyautogui() is screen.gui


MISSING = {
    "blocked in sys.modules": "import sys\nsys.modules['pyautogui'] = None\n",
    "failing dependency": """
import os, sys, tempfile
d = tempfile.mkdtemp()
with open(os.path.join(d, 'pyautogui.py'), 'w') as f:
    f.write("raise ImportError('libXtst.so.6: cannot open shared object file')")
sys.path.insert(0, d)
""",
}


@pytest.mark.parametrize("blocker", MISSING.values(), ids=MISSING.keys())
def test_without_the_package(run_python, blocker):
    out = run_python(blocker + """
import json, sys
import velmora
from velmora.mouse import MouseExecutor

report = {"available": MouseExecutor.is_available(), "loaded": "pyautogui" in sys.modules
          and sys.modules["pyautogui"] is not None}
try:
    MouseExecutor(2.0)
except ImportError as e:
    ctx = e.__context__
    report.update(type=type(e).__name__, message=str(e), args=len(e.args), cause=repr(e.__cause__),
                  suppress=e.__suppress_context__, context=[type(ctx).__name__, str(ctx)],
                  context_is_import_error=isinstance(ctx, ImportError))
# Replay itself loads plainly: the package's own error, without the hint.
bare = object.__new__(MouseExecutor)
bare.speed_multiplier = 1.0
for call in (lambda: bare.execute([]), lambda: bare.execute_with_click([])):
    try:
        call()
    except ImportError as e:
        report.setdefault("replay", []).append(str(e) != report["message"])
print(json.dumps(report))
""")
    report = json.loads(out)
    assert report["available"] is False and report["loaded"] is False
    assert report["type"] == "ImportError" and report["message"] == HINT and report["args"] == 1
    assert report["cause"] == "None" and report["suppress"] is False
    assert report["context_is_import_error"] and report["context"][1]
    assert report["replay"] == [True, True]


def test_other_load_errors_pass_through(tmp_path, monkeypatch):
    # As the real package does on Linux when DISPLAY is unset.
    (tmp_path / "pyautogui.py").write_text("import os\nos.environ['NO_SUCH_DISPLAY_VARIABLE']\n")
    monkeypatch.delitem(sys.modules, "pyautogui", raising=False)
    monkeypatch.syspath_prepend(str(tmp_path))
    bare = object.__new__(MouseExecutor)
    bare.speed_multiplier = 1.0
    for call in (MouseExecutor, MouseExecutor.is_available, lambda: bare.execute([]),
                 lambda: bare.execute_with_click([])):
        with pytest.raises(KeyError, match="NO_SUCH_DISPLAY_VARIABLE"):
            call()
        assert "pyautogui" not in sys.modules


# --- replay schedule ---------------------------------------------------------

@pytest.mark.parametrize("stamps, speed, expected", [
    # per point: the wait before it (None: none) and when it is sent, from the start
    ([5.0, 5.5, 6.0], 1.0, [(None, 0.0), (0.5, 0.5), (0.5, 1.0)]),
    ([5.0, 5.5, 6.0], 2.0, [(None, 0.0), (0.25, 0.25), (0.25, 0.5)]),
    ([5.0, 5.5, 6.0], 0.5, [(None, 0.0), (1.0, 1.0), (1.0, 2.0)]),
    ([3.0], 1.0, [(None, 0.0)]),
    # stamps before their predecessor, or before the first, go out at once, in list order
    ([1.0, 0.5, 2.0, 0.0], 1.0, [(None, 0.0), (None, 0.0), (1.0, 1.0), (None, 1.0)]),
    # a negative speed puts every due time in the past
    ([0.0, 1.0, 2.0], -1.0, [(None, 0.0)] * 3),
])
def test_due_times_from_one_origin(screen, stamps, speed, expected):
    ex = MouseExecutor()
    ex.speed_multiplier = speed
    traj = points(*stamps)
    assert ex.execute(traj) is None

    # one clock reading to start, then one per point, never after a wait
    want = SETTINGS + ["clock"]
    for point, (wait, at) in zip(traj, expected):
        want += ["clock"] + ([f"sleep {wait!r}"] if wait else [])
        want.append(f"moveTo({int(point.x)}, {int(point.y)}) @{100.0 + at!r}")
    assert screen.log == want


def test_late_points_go_out_back_to_back(screen):
    # The second move overruns by 0.25 s: points due meanwhile are sent without
    # waiting, and the rest keep their own due times, so lateness does not pile up.
    screen.on_move[1] = lambda s: setattr(s, "now", s.now + 0.25)
    traj = points(0.0, 0.125, 0.25, 0.375, 0.5, 0.75)
    MouseExecutor().execute(traj)
    assert screen.moves == [(int(p.x), int(p.y)) for p in traj]
    assert screen.sleeps == [0.125, 0.125, 0.25]
    assert [float(e.rsplit("@")[1]) for e in screen.log if e.startswith("moveTo")] == [
        100.0, 100.125, 100.375, 100.375, 100.5, 100.75]


def test_speed_is_read_at_every_point(screen):
    ex = MouseExecutor(1.0)
    screen.on_move[1] = lambda s: setattr(ex, "speed_multiplier", 2.0)
    ex.execute(points(0.0, 1.0, 2.0, 3.0))
    # after the change: due at 100 + 2/2 (late already) and 100 + 3/2
    assert screen.sleeps == [1.0, 0.5]


def test_integer_stamps_follow_the_host_arithmetic(screen):
    ex = MouseExecutor(2)
    ex.execute([Point(1, 2, 4), Point(3, 4, 5), Point(5, 6, 7)])
    assert screen.sleeps == [0.5, 1.0]
    assert screen.moves == [(1, 2), (3, 4), (5, 6)]


def test_clock_and_sleep_are_looked_up_through_the_module_global(monkeypatch):
    s = Screen()
    monkeypatch.setitem(sys.modules, "pyautogui", s.gui)
    monkeypatch.setattr(executor, "time", SimpleNamespace(perf_counter=s.perf_counter, sleep=s.sleep))
    MouseExecutor().execute(points(0.0, 0.5))
    assert s.sleeps == [0.5]


class LoggedTrajectory(list):
    def __init__(self, items, log):
        super().__init__(items)
        self.log = log

    def __bool__(self):
        self.log.append("bool")
        return len(self) > 0

    def __getitem__(self, i):
        self.log.append(f"item {i}")
        return super().__getitem__(i)

    def __iter__(self):
        self.log.append("iter")
        return super().__iter__()


def test_trajectory_is_tested_indexed_once_and_iterated_once(screen):
    traj = LoggedTrajectory(points(0.0, 0.0), screen.log)
    MouseExecutor().execute(traj)
    assert screen.log == SETTINGS + ["bool", "clock", "item 0", "iter", "clock", "moveTo(1, 2) @100.0",
                                     "clock", "moveTo(2, 3) @100.0"]


def test_settings_are_switched_off_on_every_call_and_left_so(screen):
    ex = MouseExecutor()
    for traj in ([], LoggedTrajectory([], screen.log), points(0.0)):
        object.__setattr__(screen.gui, "FAILSAFE", True)
        object.__setattr__(screen.gui, "PAUSE", 0.1)
        screen.log.clear()
        ex.execute(traj)
        assert screen.log[:2] == SETTINGS
        assert screen.gui.FAILSAFE is False and type(screen.gui.PAUSE) is float and screen.gui.PAUSE == 0.0
    # an empty trajectory: no clock reading, no cursor call
    screen.log.clear()
    ex.execute(())
    assert screen.log == SETTINGS


@pytest.mark.parametrize("value, sent", [
    (10.5, 10), (11.5, 12), (-0.5, 0), (2.4999, 2), (-2.5, -2), (-2.6, -3),
    (7, 7), (np.float64(2.5), 2), (Fraction(7, 2), 4), (1e20, 10**20),
])
def test_coordinates_round_half_to_even(screen, value, sent):
    MouseExecutor().execute([Point(value, value, 0.0)])
    assert screen.moves == [(sent, sent)]
    assert all(type(v) is int for v in screen.moves[0])


def failing_call(s):
    raise OSError("cursor call failed")


@pytest.mark.parametrize("bad, hook, error", [
    (Point(math.nan, 0.0, 0.2), None, host_error(lambda: int(round(math.nan)))),
    (Point(0.0, -math.inf, 0.2), None, host_error(lambda: int(round(-math.inf)))),
    (SimpleNamespace(x=1.0, t=0.2), None, (AttributeError, "'types.SimpleNamespace' object has no attribute 'y'")),
    (SimpleNamespace(x=1.0, y=1.0), None, (AttributeError, "'types.SimpleNamespace' object has no attribute 't'")),
    (Point(1.0, 1.0, "soon"), None, host_error(lambda: "soon" - 0.0)),
    (Point("left", 1.0, 0.2), None, host_error(lambda: round("left"))),
    (Point(1.0, 1.0, 0.2), failing_call, (OSError, "cursor call failed")),
])
def test_errors_stop_the_replay_and_pass_unchanged(screen, bad, hook, error):
    traj = points(0.0, 0.1) + [bad, Point(9.0, 9.0, 0.3)]
    if hook:
        screen.on_move[1] = hook
    with pytest.raises(error[0]) as err:
        MouseExecutor().execute(traj)
    assert str(err.value) == error[1]
    assert screen.moves == [(1, 2), (2, 3)]
    assert screen.gui.FAILSAFE is False and screen.gui.PAUSE == 0.0


def test_interrupted_wait_stops_the_replay(screen, monkeypatch):
    def sleep(seconds):
        raise KeyboardInterrupt

    monkeypatch.setattr(time, "sleep", sleep)
    with pytest.raises(KeyboardInterrupt):
        MouseExecutor().execute(points(0.0, 1.0, 2.0))
    assert screen.moves == [(1, 2)]


@pytest.mark.parametrize("trajectory, speed, error", [
    (stream(points(0.0)), 1.0, host_error(lambda: stream([])[0])),
    (points(0.0, 1.0), 0.0, (ZeroDivisionError, "float division by zero")),
    ([Point(0, 0, 0), Point(1, 1, 1)], 0, host_error(lambda: (0 - 0) / 0)),
])
def test_unguarded_misuse_fails_as_the_host_does(screen, trajectory, speed, error):
    ex = MouseExecutor()
    ex.speed_multiplier = speed
    with pytest.raises(error[0]) as err:
        ex.execute(trajectory)
    assert str(err.value) == error[1]
    assert screen.moves == []


# --- replay with a click -----------------------------------------------------

@pytest.mark.parametrize("kwargs, speed, tail", [
    ({}, 1.0, ["click(){'button': 'left'} @100.5"]),
    ({"button": "right", "double": True, "dwell_seconds": 0.25}, 4.0,
     ["sleep 0.25", "doubleClick(){'button': 'right'} @100.375"]),
    ({"button": "middle", "dwell_seconds": -1.0}, 1.0, ["click(){'button': 'middle'} @100.5"]),
    ({"button": "back", "double": 1, "dwell_seconds": math.nan}, 1.0, ["doubleClick(){'button': 'back'} @100.5"]),
    ({"dwell_seconds": 1}, 1.0, ["sleep 1", "click(){'button': 'left'} @101.5"]),
    # None is a value like any other: a button passed on, a false double
    ({"button": None, "double": None}, 1.0, ["click(){'button': None} @100.5"]),
])
def test_click_after_the_replay(screen, kwargs, speed, tail):
    traj = points(0.0, 0.5)
    MouseExecutor(speed).execute_with_click(traj, **kwargs)
    assert screen.moves == [(1, 2), (2, 3)]
    last_move = max(i for i, e in enumerate(screen.log) if e.startswith("moveTo"))
    assert screen.log[last_move + 1:] == tail


@pytest.mark.parametrize("empty", [[], None])
def test_click_without_movement_still_dwells_and_clicks(screen, empty):
    MouseExecutor().execute_with_click(empty, "right", False, 0.5)
    assert screen.log == SETTINGS + ["sleep 0.5", "click(){'button': 'right'} @100.5"]


def test_dwell_that_cannot_be_compared_fails_before_the_click(screen):
    with pytest.raises(TypeError) as err:
        MouseExecutor().execute_with_click(points(0.0), dwell_seconds=None)
    assert (TypeError, str(err.value)) == host_error(lambda: None > 0)
    assert screen.moves == [(1, 2)] and [c[0] for c in screen.calls] == ["moveTo"]


class Recorded(MouseExecutor):
    def execute(self, trajectory):
        self.seen = trajectory


@pytest.mark.parametrize("make", [
    lambda: Recorded(),
    lambda: setattr(ex := MouseExecutor(), "execute", lambda trajectory: setattr(ex, "seen", trajectory)) or ex,
], ids=["subclass", "instance attribute"])
def test_click_replays_through_the_instance(screen, make):
    ex = make()
    traj = points(0.0, 1.0)
    ex.execute_with_click(traj, dwell_seconds=0.2)
    assert ex.seen is traj
    assert screen.moves == []
    assert screen.log == ["sleep 0.2", "click(){'button': 'left'} @100.2"]
