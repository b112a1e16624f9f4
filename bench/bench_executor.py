"""Cursor replay: the replayer's own cost per point, and its pacing on a real cursor.

1. Cost per point with a no-op cursor and no waits, against the same loop
   written in Python.
2. Pacing on a virtual X screen through the real pyautogui: how late each
   point goes out against its due time, beside a replayer that sleeps the
   gap between consecutive stamps (whose lateness piles up with length).
"""

import math
import os
import pathlib
import statistics
import sys
import time
import timeit
import types

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))


def python_execute(ex, trajectory):
    import pyautogui

    pyautogui.FAILSAFE = False
    pyautogui.PAUSE = 0.0
    if not trajectory:
        return
    start_wall = time.perf_counter()
    traj_start = trajectory[0].t
    for point in trajectory:
        target_wall = start_wall + (point.t - traj_start) / ex.speed_multiplier
        now = time.perf_counter()
        if target_wall > now:
            time.sleep(target_wall - now)
        pyautogui.moveTo(int(round(point.x)), int(round(point.y)))


def relative_execute(trajectory):
    """The naive schedule: sleep each stamp gap, measured from the last move."""
    import pyautogui

    pyautogui.FAILSAFE = False
    pyautogui.PAUSE = 0.0
    prev = trajectory[0].t
    for point in trajectory:
        time.sleep(max(0.0, point.t - prev))
        prev = point.t
        pyautogui.moveTo(int(round(point.x)), int(round(point.y)))


def circle(n, duration):
    from velmora._shared import Point

    return [Point(640 + 300 * math.cos(2 * math.pi * i / n) + 0.3, 512 + 300 * math.sin(2 * math.pi * i / n),
                  duration * i / (n - 1)) for i in range(n)]


def loop_cost():
    from velmora._shared import Point
    from velmora.mouse import MouseExecutor

    fake = types.ModuleType("pyautogui")
    fake.moveTo = lambda x, y: None
    sys.modules["pyautogui"] = fake
    try:
        n = 100_000
        traj = [Point(i * 0.5, i * 0.25, 0.0) for i in range(n)]  # all due at once: no waits
        ex = MouseExecutor()
        ours = min(timeit.repeat(lambda: ex.execute(traj), number=1, repeat=5))
        python = min(timeit.repeat(lambda: python_execute(ex, traj), number=1, repeat=5))
    finally:
        del sys.modules["pyautogui"]
    print(f"replay loop, {n:,} points, no-op cursor, no waits")
    print(f"  MouseExecutor.execute          {ours / n * 1e9:7.0f} ns per point")
    print(f"  same loop in Python (baseline) {python / n * 1e9:7.0f} ns per point")


def lateness(replay, gui, trajectory, speed=1.0):
    sent = []
    move = gui.moveTo

    def timed(x, y):
        sent.append(time.perf_counter())
        move(x, y)

    gui.moveTo = timed
    try:
        replay(trajectory)
    finally:
        gui.moveTo = move
    start = sent[0]
    late = [(s - start) - (p.t - trajectory[0].t) / speed for p, s in zip(trajectory, sent)]
    return [x * 1e3 for x in late]


def pacing():
    from xserver import XServerUnavailable, start_virtual_screen

    try:
        screen = start_virtual_screen()
    except XServerUnavailable as e:
        print(f"pacing on a real cursor: skipped ({e})")
        return
    try:
        os.environ.update(screen.env)
        import pyautogui
        from velmora.mouse import MouseExecutor

        n, duration = 400, 2.0
        traj = circle(n, duration)
        ex = MouseExecutor()
        pyautogui.PAUSE = 0.0
        cost = min(timeit.repeat(lambda: pyautogui.moveTo(100, 100), number=200, repeat=3)) / 200
        print(f"pacing on a virtual X screen, {n} points over {duration:.1f} s "
              f"(one real moveTo costs {cost * 1e6:.0f} us)")
        for name, run in [("MouseExecutor.execute", ex.execute), ("relative sleeps (baseline)", relative_execute)]:
            late = lateness(run, pyautogui, traj)
            print(f"  {name:27s} late by mean {statistics.fmean(late):6.3f} ms, "
                  f"max {max(late):6.3f} ms, last point {late[-1]:7.3f} ms")
    finally:
        screen.stop()


def main():
    loop_cost()
    pacing()


if __name__ == "__main__":
    main()
