# make demo: build and run a short demonstration.
# make test: build and run every test (C++ core tests, the Python suite, then
# the Python suite once more against a build with AddressSanitizer and UBSan).
VENV   ?= .venv
PYTHON := $(VENV)/bin/python
CORE_BUILD := build/core-tests

.PHONY: demo test install core-test sanitize bench clean

$(PYTHON): tools/bootstrap.sh pyproject.toml
	tools/bootstrap.sh $(VENV)
	@touch $(PYTHON)

install: $(PYTHON)
	$(PYTHON) -m pip install -q --no-build-isolation .

demo: install
	$(PYTHON) examples/demo.py

core-test: $(PYTHON)
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake -S . -B $(CORE_BUILD) -G Ninja \
	    -DVELMORA_PYTHON=OFF -DVELMORA_CORE_TESTS=ON >/dev/null
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake --build $(CORE_BUILD)
	PATH="$(abspath $(VENV))/bin:$$PATH" ctest --test-dir $(CORE_BUILD) --output-on-failure -Q

test: install core-test
	$(PYTHON) -m pytest -q
	tools/sanitize.sh $(VENV)

sanitize: install
	tools/sanitize.sh $(VENV)

bench: install
	for b in bench/*.py; do $(PYTHON) $$b || exit 1; done

clean:
	rm -rf build $(VENV)
