#!/usr/bin/env bash
# Builds the extension once more with AddressSanitizer and UBSan and runs the
# Python suite against that build: any report stops the run and fails it.
set -euo pipefail
venv=${1:-.venv}
python="$venv/bin/python"
build=build/sanitize
PATH="$(cd "$venv" && pwd)/bin:$PATH"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPython_EXECUTABLE="$python" -Dnanobind_DIR="$("$python" -m nanobind --cmake_dir)" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target velmora

# The interpreter is not instrumented: the runtime is preloaded, Python's
# objects come from malloc so that freed ones are seen, and the
# interpreter's own allocations at exit are not reported as leaks; the C++
# runtime is preloaded with it so that its exceptions are seen too.
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export PYTHONMALLOC=malloc
export PYTHONPATH="$PWD/$build${PYTHONPATH:+:$PYTHONPATH}"
"$python" -c "import velmora, sys; assert velmora.__file__.startswith('$PWD/$build'), velmora.__file__"
"$python" -m pytest -q -p no:cacheprovider
