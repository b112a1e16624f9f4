"""Prints the pip requirement for the oldest numpy the package accepts: the
newest patch release of its lower bound's version (for numpy>=2.1,
"numpy>=2.1,==2.1.*"). The bound is read from pyproject.toml, where it stands
for running and for building: the two must agree."""

import re
import sys
import tomllib


def lower_bound(requirements, where):
    found = [m[1] for r in requirements if (m := re.fullmatch(r"numpy\s*>=\s*(\d+\.\d+(?:\.\d+)?)", r.strip()))]
    if len(found) != 1:
        sys.exit(f"{where}: expected one requirement 'numpy>=X.Y', found {requirements}")
    return found[0]


with open("pyproject.toml", "rb") as f:
    project = tomllib.load(f)
run = lower_bound(project["project"]["dependencies"], "pyproject.toml [project] dependencies")
build = lower_bound(project["build-system"]["requires"], "pyproject.toml [build-system] requires")
if run != build:
    sys.exit(f"pyproject.toml: numpy>={run} to run but numpy>={build} to build")
major, minor = run.split(".")[:2]
print(f"numpy>={run},=={major}.{minor}.*")
