#!/usr/bin/env bash
# Installs the wheel built in build/wheel into a virtual environment, with the
# numpy asked for, and runs the Python suite there:
#   tools/test_wheel.sh VENV newest   the newest numpy released
#   tools/test_wheel.sh VENV oldest   the oldest numpy pyproject.toml accepts
#                                     (the newest patch of its lower bound)
set -euo pipefail
venv=$1
python="$venv/bin/python"
wheels=(build/wheel/velmora-*.whl)
if [ ${#wheels[@]} != 1 ] || [ ! -f "${wheels[0]}" ]; then
    echo "test_wheel: expected one wheel in build/wheel (make wheel builds it)" >&2
    exit 1
fi
wheel=${wheels[0]}
case ${2:-} in
    newest) numpy=numpy ;;
    oldest) numpy=$("$python" tools/oldest_numpy.py) ;;
    *) echo "usage: $0 VENV newest|oldest" >&2; exit 2 ;;
esac

"$python" -m pip install -q --upgrade "$numpy" "$wheel[test,mouse-control]"
# The same version may be installed already from an earlier build.
"$python" -m pip install -q --force-reinstall --no-deps "$wheel"
version=$("$python" -c 'import numpy; print(numpy.__version__)')
echo "pytest on numpy $version ($2 accepted)"

# A hung test stops the run within minutes instead of using up CI's time: a
# test still running after two minutes has every thread's stack printed (the
# slowest take two seconds), and when the time is up SIGINT, to pytest alone,
# lets it report and tear down (the virtual screen it started among others);
# SIGKILL follows if it can't.
limit=${PYTEST_TIME_LIMIT:-600}
status=0
timeout --foreground -s INT -k 30 "$limit" "$python" -m pytest -q -o faulthandler_timeout=120 || status=$?
if [ "$status" = 124 ]; then
    echo "test_wheel: pytest on numpy $version was still running after $limit s and was stopped" >&2
fi
exit "$status"
