"""Which of the library's roads a call took, for the tests that claim one.

The library does most things two ways: fast (the keystroke walk in the
core, draws made in C, the classifier's one pass over a snapshot, records
built directly) and written out over Python objects, where a caller's
object or replacement asks for it. A test that means one road checks that
its call took it, whatever ran before it in the process."""

import contextlib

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
