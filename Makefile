# make demo: build and run a short demonstration.
# make test: build the wheel as `pip install .` does and run every test: the
# C++ core tests, the Python suite on that wheel with the newest numpy, the
# Python suite once more against a build with AddressSanitizer and UBSan, and
# the suite on the wheel again with the oldest numpy pyproject.toml accepts.
VENV   ?= .venv
PYTHON := $(VENV)/bin/python
OLDEST_VENV := build/venv-oldest-numpy
CORE_BUILD := build/core-tests

.PHONY: demo test install wheel core-test sanitize bench clean

$(PYTHON): tools/bootstrap.sh pyproject.toml
	tools/bootstrap.sh $(VENV)
	@touch $(PYTHON)

$(OLDEST_VENV)/bin/python: | $(PYTHON)
	$(PYTHON) -m venv $(OLDEST_VENV)

# Quick rebuilds while working: in place, against the venv's numpy.
install: $(PYTHON)
	$(PYTHON) -m pip install -q --no-build-isolation .

# As `pip install .` builds it: in an isolated environment, so against the
# newest numpy. Its own build folder keeps that of `make install` as it is.
wheel: $(PYTHON)
	rm -rf build/wheel
	$(PYTHON) -m pip wheel -q --no-deps -w build/wheel -C build-dir=build/isolated .

demo: install
	$(PYTHON) examples/demo.py

core-test: $(PYTHON)
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake -S . -B $(CORE_BUILD) -G Ninja \
	    -DVELMORA_PYTHON=OFF -DVELMORA_CORE_TESTS=ON >/dev/null
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake --build $(CORE_BUILD)
	@# One line for a run that passed (ctest's summary); every test's output when one failed.
	@PATH="$(abspath $(VENV))/bin:$$PATH" ctest --test-dir $(CORE_BUILD) --output-on-failure \
	    > $(CORE_BUILD)/ctest.log 2>&1 || { cat $(CORE_BUILD)/ctest.log; exit 1; }
	@echo "C++ core tests: $$(grep 'tests passed' $(CORE_BUILD)/ctest.log)"

test: wheel core-test $(OLDEST_VENV)/bin/python
	tools/test_wheel.sh $(VENV) newest
	tools/sanitize.sh $(VENV)
	tools/test_wheel.sh $(OLDEST_VENV) oldest

sanitize: install
	tools/sanitize.sh $(VENV)

bench: install
	for b in bench/*.py; do $(PYTHON) $$b || exit 1; done

clean:
	rm -rf build $(VENV)
