import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter and returns its stdout."""

    def run(code: str) -> str:
        proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                              capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, proc.stderr
        return proc.stdout

    return run


class _Curve:
    """A curve of the caller's own, whose method forwards to the library's."""

    def scale_factor(self, char_index, word_length, sharpness):
        return super().scale_factor(char_index, word_length, sharpness)


@pytest.fixture(params=["core loop", "written out", "a caller's method"])
def road(request):
    """road(engine) leaves a SimulationEngine to walk its text in the core
    (while every table is as the library made it), or sends it down the walk
    written out over Python objects by handing it a curve of a subclass:
    one that changes nothing (its methods are still the library's own, run
    directly), or one whose method is a Python function of its own that
    forwards to the library's. All three must give the same."""

    def take(engine):
        base = type(engine.curve)
        if request.param == "written out":
            engine.curve = type("Curve", (base,), {})()
        elif request.param == "a caller's method":
            engine.curve = type("Curve", (_Curve, base), {})()
        return engine

    return take
