#!/usr/bin/env bash
# Makes the project's virtual environment on a fresh machine: finds Python 3.13
# (or installs Debian's), creates the venv and installs the build and test
# tools into it. The system packages the tests need are installed with apt
# when this runs as root on a machine that has it; otherwise it says what to
# install.
set -euo pipefail
venv=${1:-.venv}

can_apt() { [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; }

apt_install() {
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# A candidate counts only if it runs: a pyenv shim on PATH exists for every
# version pyenv knows of but fails for one that is not selected.
is_python313() { "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' 2>/dev/null; }

find_python() {
    local pyenv_root=${PYENV_ROOT:-}
    if [ -z "$pyenv_root" ] && command -v pyenv >/dev/null; then
        pyenv_root=$(pyenv root 2>/dev/null || true)
    fi
    local candidates=(/usr/bin/python3.13 /usr/local/bin/python3.13)
    [ -n "$pyenv_root" ] && candidates+=("$pyenv_root"/versions/3.13*/bin/python3.13)
    candidates+=("$(command -v python3.13 || true)")
    for p in "${candidates[@]}"; do
        [ -n "$p" ] && [ -x "$p" ] && is_python313 "$p" && { echo "$p"; return 0; }
    done
    return 1
}

if [ ! -x "$venv/bin/python" ]; then
    python=$(find_python || true)
    if [ -z "$python" ] && can_apt; then
        apt_install python3.13 python3.13-venv python3.13-dev
        python=$(find_python || true)
    fi
    if [ -z "$python" ]; then
        cat >&2 <<'EOF'
bootstrap: Python 3.13 not found (looked in /usr/bin, /usr/local/bin, pyenv's
versions and PATH). Install it, with its venv module and headers (Debian:
apt-get install python3.13 python3.13-venv python3.13-dev; or pyenv install
3.13), then run this again.
EOF
        exit 1
    fi
    "$python" -m venv "$venv"
fi

# What the tests need from the system, by Debian's package names.
missing=() why=()
need() { missing+=("$1"); why+=("  $1: $2"); }
[ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ] ||
    need libgtest-dev "GoogleTest, for the C++ core tests: \`make test\` cannot build them without it"
command -v Xvfb >/dev/null ||
    need xvfb "a virtual screen for the cursor replay tests: skipped without it (failed in CI)"
command -v xdotool >/dev/null ||
    need xdotool "reads the cursor in the replay tests: pyautogui's own reading is used without it"
if [ ${#missing[@]} -gt 0 ]; then
    if can_apt; then
        apt_install "${missing[@]}"
    else
        echo "bootstrap: please install ${missing[*]} (as root: apt-get install ${missing[*]})" >&2
        printf '%s\n' "${why[@]}" >&2
    fi
fi

stamp="$venv/.bootstrap-$(sha1sum pyproject.toml tools/bootstrap.sh | sha1sum | cut -c1-12)"
if [ ! -f "$stamp" ]; then
    "$venv/bin/python" -m pip install -q --upgrade pip
    "$venv/bin/python" -m pip install -q scikit-build-core nanobind cmake ninja numpy pytest hypothesis cloudpickle dill mypy basedpyright pyautogui
    touch "$stamp"
fi
