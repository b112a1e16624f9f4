"""Which of the library's roads a call took, for the tests that claim one.

The library does most things two ways: fast (the keystroke walk in the
core, draws made in C, the classifier's one pass over a snapshot, records
built directly) and written out over Python objects, where a caller's
object or replacement asks for it. A test that means one road checks that
its call took it, whatever ran before it in the process."""

import contextlib

import numpy

import velmora


@contextlib.contextmanager
def taken():
    """The roads taken inside the block, as {road: how often}, with only
    those taken."""
    before = velmora._roads()
    roads = {}
    try:
        yield roads
    finally:
        after = velmora._roads()
        roads.update({road: after[road] - before[road] for road in after if after[road] != before[road]})


def generator_draws_in_c():
    """Whether draws on a numpy Generator are made in C in this process: only
    where the numpy running the module draws with the distributions linked
    into it. Where not, a claim that they are made in C cannot be made: the
    calling test is held to the road taken instead, through Python, and
    reported skipped once it has passed (see conftest), naming both numpys,
    so that every run shows that the new numpy's distribution sources are
    to be checked against those the module knows."""
    built, running = velmora._built_with_numpy, numpy.__version__
    if velmora._draws_in_c(built, running):
        return True
    _unmade.append(f"draws on a Generator claimed in C, but the module was built against numpy {built}, "
                   f"whose distributions are not known to be those of numpy {running}, which runs it: "
                   f"they are drawn through the Generator's methods")
    return False


_unmade = []


def unmade_claims():
    """The claims generator_draws_in_c() could not let the running test make,
    taken out of the record."""
    claims = list(dict.fromkeys(_unmade))
    _unmade.clear()
    return claims
