"""The hook that reports a passing test as skipped where a road it claims
could not be made by the numpy running it (see roads.generator_draws_in_c):
the test was held to the road taken instead, and passed, but did not show
what it claims. A failing test stays failed, and a test only answers for
its own claims."""

import pytest

import roads


@pytest.hookimpl(wrapper=True)
def pytest_runtest_call(item):
    roads.unmade_claims()  # none left over from what ran before
    result = yield
    if claims := roads.unmade_claims():
        pytest.skip("; ".join(claims))
    return result
