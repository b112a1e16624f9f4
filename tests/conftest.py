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


@pytest.fixture(params=["core loop", "written out"])
def road(request):
    """road(engine) leaves a SimulationEngine on the core's loop, or sends it
    down the loop written out over Python objects by handing it a curve of a
    subclass that changes nothing; both must give the same."""

    def take(engine):
        if request.param == "written out":
            engine.curve = type("Curve", (type(engine.curve),), {})()
        return engine

    return take
