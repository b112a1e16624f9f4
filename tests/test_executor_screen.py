"""MouseExecutor on a real cursor: the real pyautogui driving a virtual X screen.

Skipped only where no X server can be started (and never in CI, where
tools/bootstrap.sh installs Xvfb and xdotool: there it fails instead).
"""

import math
import os
import shutil
import sys

import pytest

from velmora._shared import Point
from velmora.mouse import HumanMouse, MouseExecutor
from xserver import XServerUnavailable, start_virtual_screen

WIDTH, HEIGHT = 1280, 1024


@pytest.fixture(scope="session")
def x_screen():
    try:
        screen = start_virtual_screen(WIDTH, HEIGHT)
    except XServerUnavailable as e:
        if os.environ.get("CI"):
            pytest.fail(f"no X server for the cursor replay tests: {e}")
        pytest.skip(f"no X server for the cursor replay tests: {e}")
    with pytest.MonkeyPatch.context() as mp:
        # pyautogui opens its display when it is first imported.
        for name, value in screen.env.items():
            mp.setenv(name, value)
        yield screen
    screen.stop()


@pytest.fixture(scope="session")
def gui(x_screen):
    assert "pyautogui" not in sys.modules, "pyautogui was imported before the virtual screen was up"
    assert MouseExecutor.is_available() is True
    import pyautogui

    assert tuple(pyautogui.size()) == (WIDTH, HEIGHT)
    yield pyautogui
    # pyautogui and mouseinfo (which it imports) each open an X connection
    # when imported, and mouseinfo keeps the pipes of a `which scrot` it runs
    # then: nothing of theirs closes them.
    import mouseinfo
    import Xlib.error
    from pyautogui import _pyautogui_x11

    for display in (_pyautogui_x11._display, mouseinfo._display):
        try:
            display.close()
        except Xlib.error.ConnectionClosedError:  # the server went first (a Ctrl-C reaches it too)
            pass  # and the connection was closed then
    mouseinfo.whichProc.stdout.close()
    mouseinfo.whichProc.stderr.close()


@pytest.fixture
def seen(gui, monkeypatch):
    """Where the cursor really stood after each moveTo, in call order."""
    positions = []
    move = gui.moveTo

    def observed(*args, **kwargs):
        move(*args, **kwargs)
        positions.append(tuple(gui.position()))

    monkeypatch.setattr(gui, "moveTo", observed)
    return positions


def pointer(x_screen, gui):
    """The cursor as the X server reports it (xdotool when installed)."""
    return x_screen.pointer() if shutil.which("xdotool") else tuple(gui.position())


def arc(start, end, n, duration, bow=120.0):
    """A hand-made curved movement with fractional coordinates and stamps from 3.0 s."""
    (x0, y0), (x1, y1) = start, end
    out = []
    for i in range(n):
        s = i / (n - 1)
        lift = bow * math.sin(math.pi * s)
        out.append(Point(x0 + (x1 - x0) * s + 0.5, y0 + (y1 - y0) * s - lift + 0.25, 3.0 + duration * s))
    return out


def sent(trajectory):
    return [(round(p.x), round(p.y)) for p in trajectory]


@pytest.mark.parametrize("make, speed", [
    (lambda: HumanMouse(seed=7).generate((150, 800), (1100, 300)), 4.0),
    (lambda: arc((150, 800), (1100, 300), n=60, duration=0.12), 1.0),
])
def test_replay_moves_the_real_cursor_through_every_point(x_screen, gui, seen, make, speed):
    trajectory = make()
    MouseExecutor(speed_multiplier=speed).execute(trajectory)
    assert seen == sent(trajectory)
    assert pointer(x_screen, gui) == sent(trajectory)[-1]


def test_replay_of_a_waypoint_chain(x_screen, gui, seen):
    # A long leg may be split at a mid-point, so segments end at waypoints or
    # between them; each one is replayed where the one before left the cursor.
    waypoints = [(100, 100), (700, 250), (300, 900)]
    executor = MouseExecutor(speed_multiplier=8.0)
    for segment in HumanMouse(seed=3).generate_batch(waypoints):
        executor.execute(segment)
        assert pointer(x_screen, gui) == sent(segment)[-1]
    assert pointer(x_screen, gui) == waypoints[-1]
    assert seen[0] == waypoints[0]


def test_fail_safe_and_pause_are_switched_off(x_screen, gui, seen):
    # Through the fail-safe corner, with the package's own pause switched on:
    # with FAILSAFE left on the move after (0, 0) would abort.
    gui.FAILSAFE = True
    gui.PAUSE = 0.1
    trajectory = [Point(40.0, 40.0, 0.0), Point(0.0, 0.0, 0.01), Point(-0.5, 0.4, 0.02), Point(300.5, 200.5, 0.03)]
    MouseExecutor(4.0).execute(trajectory)
    assert seen == [(40, 40), (0, 0), (0, 0), (300, 200)]
    assert gui.FAILSAFE is False and gui.PAUSE == 0.0
    assert pointer(x_screen, gui) == (300, 200)


@pytest.mark.parametrize("button, double", [("left", False), ("right", True)])
def test_click_lands_where_the_replay_ended(x_screen, gui, seen, button, double):
    trajectory = arc((900, 150), (420, 640), n=12, duration=0.03, bow=-40.0)
    MouseExecutor(2.0).execute_with_click(trajectory, button=button, double=double, dwell_seconds=0.01)
    assert seen == sent(trajectory)
    assert pointer(x_screen, gui) == sent(trajectory)[-1] == tuple(gui.position())
