import subprocess
import sys
import textwrap

import pytest

import roads
from road_claims import pytest_runtest_call  # noqa: F401  (the hook, registered from here)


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


@pytest.fixture(params=["as made", "written out", "a caller's method"])
def road(request):
    """road(engine) leaves a SimulationEngine as the library made it, to walk
    its text in the core while every table is as the library made it, or
    sends it down the walk written out over Python objects by handing it a
    curve of a subclass: one that changes nothing (its methods are still
    the library's own, run directly), or one whose method is a Python
    function of its own that forwards to the library's. All three must give
    the same.

    Each case is held to the road it claims, counted over every character
    the library types in it. As made, that is the core, wholly, unless the
    case is marked `as_made(road, why)`: "written out" where its own set-up
    refuses the core from the start, "partly in the core" where the core
    walks part of it and a change the case makes sends the rest down the
    walk written out. On the other two roads nothing is walked in the core."""

    def take(engine):
        base = type(engine.curve)
        if request.param == "written out":
            engine.curve = type("Curve", (base,), {})()
        elif request.param == "a caller's method":
            engine.curve = type("Curve", (_Curve, base), {})()
        return engine

    take.param = request.param
    marker = request.node.get_closest_marker("as_made")
    claim = "in the core" if marker is None else marker.args[0]
    if request.param != "as made":
        claim = "written out"
    with roads.taken() as took:
        yield take
    core, written = took.get("typed in the core", 0), took.get("typed written out", 0)
    held = {"in the core": core > 0 and written == 0,
            "partly in the core": core > 0 and written > 0,
            "written out": core == 0}[claim]
    assert held, f"claimed {claim}, but typed {core} characters in the core and {written} written out"

