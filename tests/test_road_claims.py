"""The hook that reports a test whose road claim could not be made as
skipped, run over a small suite of its own."""

pytest_plugins = ["pytester"]

SUITE = """
import pytest
import roads
import velmora


@pytest.fixture
def unknown_numpy(monkeypatch):
    # As where the numpy running the module is not known to draw as the
    # one it was built against.
    monkeypatch.setattr(velmora, "_draws_in_c", lambda built, running: False)


def test_a_claim_that_fails(unknown_numpy):
    roads.generator_draws_in_c()
    assert False, "the test's own failure"


def test_after_a_failed_claim():
    pass


def test_a_claim_that_passes(unknown_numpy):
    roads.generator_draws_in_c()


def test_after_a_skipped_claim():
    pass


def test_a_claim_made_twice(unknown_numpy):
    roads.generator_draws_in_c()
    roads.generator_draws_in_c()
"""


def test_an_unmade_claim_skips_a_passing_test_alone(pytester):
    pytester.makeconftest("from road_claims import pytest_runtest_call  # noqa: F401\n")
    pytester.makepyfile(test_suite=SUITE)
    reports = pytester.inline_run("-p", "no:cacheprovider").getreports("pytest_runtest_logreport")
    outcomes = {r.head_line: r.outcome for r in reports if r.when == "call"}
    assert outcomes == {
        "test_a_claim_that_fails": "failed",
        "test_after_a_failed_claim": "passed",
        "test_a_claim_that_passes": "skipped",
        "test_after_a_skipped_claim": "passed",
        "test_a_claim_made_twice": "skipped",
    }
    reasons = [r.longrepr[2] for r in reports if r.skipped]
    assert len(reasons) == 2 and all(reason.count("claimed in C") == 1 for reason in reasons), reasons
