#!/usr/bin/env bash
# Makes the project's virtual environment on a fresh machine: finds Python 3.13
# (or installs Debian's), creates the venv and installs the build and test
# tools into it. System packages the tests need are installed when missing.
set -euo pipefail
venv=${1:-.venv}

need_apt=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

find_python() {
    for p in /usr/bin/python3.13 /usr/local/bin/python3.13 \
             "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.13*/bin/python3.13 \
             /root/.pyenv/versions/3.13*/bin/python3.13; do
        [ -x "$p" ] && { echo "$p"; return 0; }
    done
    command -v python3.13 2>/dev/null || return 1
}

apt_install() {
    [ $# -gt 0 ] || return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
    else
        echo "bootstrap: please install: $*" >&2
    fi
}

if [ ! -x "$venv/bin/python" ]; then
    python=$(find_python || true)
    if [ -z "$python" ]; then
        apt_install python3.13 python3.13-venv python3.13-dev
        python=$(find_python)
    fi
    "$python" -m venv "$venv"
fi

# C++ tests of the core, and a virtual screen for the cursor replay tests.
for pkg in libgtest-dev xvfb xdotool; do have_pkg "$pkg" || need_apt+=("$pkg"); done
apt_install "${need_apt[@]}"

stamp="$venv/.bootstrap-$(sha1sum pyproject.toml tools/bootstrap.sh | sha1sum | cut -c1-12)"
if [ ! -f "$stamp" ]; then
    "$venv/bin/python" -m pip install -q --upgrade pip
    "$venv/bin/python" -m pip install -q scikit-build-core nanobind cmake ninja numpy pytest hypothesis pyautogui
    touch "$stamp"
fi
