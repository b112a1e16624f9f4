"""A failed allocation anywhere in a call raises MemoryError (or leaves the
call's answer as it was), never crashes the interpreter, and leaves nothing
half made: the next call answers as usual. See memory_sweep.py."""

import importlib.util
import json
import os
import pathlib
import subprocess
import sys

import pytest

if importlib.util.find_spec("_testcapi") is None:
    pytest.skip(f"{sys.executable} has no _testcapi, with which a test fails an allocation",
                allow_module_level=True)

import memory_sweep  # noqa: E402  (it needs _testcapi)

SWEEP = pathlib.Path(__file__).with_name("memory_sweep.py")


@pytest.mark.parametrize("kind", list(memory_sweep.KINDS))
def test_every_allocation_of_a_call_may_fail(kind):
    # A forked child must not meet a thread pool that its parent started;
    # str hashes fixed, so that a failure is met again at the same k.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1",
               PYTHONHASHSEED="0")
    proc = subprocess.run([sys.executable, str(SWEEP), kind], capture_output=True, text=True, env=env,
                          timeout=1800)
    assert proc.returncode == 0, proc.stderr
    report = json.loads(proc.stdout.splitlines()[-1])
    assert report["problems"] == [], report
    # The sweep failed allocations the call needed.
    assert report["out_of_memory"] > 0, report
