"""Sampling and statistics helpers, drawing from numpy's process-wide generator."""

import inspect
import math

import numpy as np
import pytest

from velmora.typing.utils import distributions as dist
from velmora.typing.utils.distributions import (
    bernoulli, coefficient_of_variation, fit_gaussian, ks_test_uniformity, sample_dwell, sample_flight,
    truncated_gaussian)

INF = float("inf")


class Script:
    """Stands in for numpy.random.normal / random, handing out given values."""

    def __init__(self, *values):
        self.values = list(values)
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)
        return self.values[min(len(self.calls), len(self.values)) - 1]


def scripted(draw):
    """A fixture that replaces numpy.random.<draw> with a Script of the
    values it is given, and hands back that Script."""
    @pytest.fixture
    def installer(monkeypatch):
        def install(*values):
            script = Script(*values)
            monkeypatch.setattr(np.random, draw, script)
            return script
        return install
    return installer


normal = scripted("normal")
uniform = scripted("random")


def reference_truncated(mean, sd, lo, hi, max_iter=1000):
    for _ in range(max_iter):
        x = float(np.random.normal(mean, sd))
        if lo <= x <= hi:
            return x
    return min(max(mean, lo), hi)


class TestTruncatedGaussian:
    @pytest.mark.parametrize("seed, args", [
        (0, (80.0, 20.0, 20.0, 300.0)), (1, (5.0, 1.0, 5.5, 6.0)), (2, (0.0, 50.0, 0.0, INF)),
        (3, (100.0, 30.0, 20.0, 40.0)),
    ])
    def test_follows_the_seeded_process_wide_stream(self, seed, args):
        np.random.seed(seed)
        got = truncated_gaussian(*args)
        after = np.random.random()
        np.random.seed(seed)
        assert got == reference_truncated(*args) and type(got) is float
        assert after == np.random.random()  # the stream advanced by the same draws

    @pytest.mark.parametrize("args, draws, result, n_draws", [
        ((5.0, 0.0), (1.0,), 5.0, 0),
        ((-3.0, 0.0), (1.0,), 0.0, 0),
        ((5.0, -1.0, 10.0, 20.0), (1.0,), 10.0, 0),
        ((5.0, 1.0, 0.0, INF, 0), (1.0,), 5.0, 0),
        ((5.0, 1.0, 5.0, 5.0), (4.9,), 5.0, 1000),
        ((5.0, 1.0, 30.0, 10.0), (20.0,), 10.0, 1000),
        ((5.0, 1.0, 10.0, 20.0), (9.0, 10.0), 10.0, 2),   # lo itself is accepted
        ((15.0, 1.0, 10.0, 20.0), (21.0, 20.0), 20.0, 2),  # and so is hi
        ((50.0, 2.0, 0.0, 40.0), (41.0,), 40.0, 1000),     # fallback: the clipped mean
        ((5.0, 1.0, 0.0, INF, 3), (-1.0,), 5.0, 3),
    ])
    def test_draws_until_accepted(self, normal, args, draws, result, n_draws):
        script = normal(*draws)
        got = truncated_gaussian(*args)
        assert got == result and type(got) is float
        assert len(script.calls) == n_draws
        assert all(call == (args[0], args[1]) for call in script.calls)

    def test_draw_is_converted_to_a_plain_float(self, normal):
        normal(np.float64(7.5))
        assert type(truncated_gaussian(5.0, 1.0)) is float
        normal(7)
        got = truncated_gaussian(5.0, 1.0)
        assert got == 7.0 and type(got) is float

    def test_max_iter_is_checked_only_when_drawing(self, normal):
        normal(5.0)
        assert truncated_gaussian(5.0, 0.0, max_iter=1.5) == 5.0
        with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
            truncated_gaussian(5.0, 1.0, max_iter=1.5)
        assert truncated_gaussian(5.0, 1.0, max_iter=10**40) == 5.0

    def test_numpy_errors_come_through(self, monkeypatch):
        def broken(loc, scale):
            raise ValueError("scale < 0")
        monkeypatch.setattr(np.random, "normal", broken)
        with pytest.raises(ValueError, match="scale < 0"):
            truncated_gaussian(5.0, 1.0)


class TestPresets:
    @pytest.mark.parametrize("fn, args, bounds", [
        (sample_dwell, (), (80.0, 20.0, 20.0, 300.0)),
        (sample_dwell, (150.0, 90.0), (150.0, 90.0, 20.0, 300.0)),
        (sample_flight, (), (120.0, 40.0, 20.0, 800.0)),
        (sample_flight, (700.0, 200.0), (700.0, 200.0, 20.0, 800.0)),
    ])
    def test_seeded_values(self, fn, args, bounds):
        np.random.seed(7)
        got = fn(*args)
        np.random.seed(7)
        assert got == reference_truncated(*bounds) and type(got) is float

    @pytest.mark.parametrize("fn, lo, hi", [(sample_dwell, 20.0, 300.0), (sample_flight, 20.0, 800.0)])
    def test_call_truncated_gaussian_through_the_module(self, monkeypatch, fn, lo, hi):
        calls, result = [], object()

        def replacement(*args, **kwargs):
            calls.append((args, kwargs))
            return result

        monkeypatch.setattr(dist, "truncated_gaussian", replacement)
        assert fn(50, sd_ms=5) is result
        assert calls == [((50, 5), {"lo": lo, "hi": hi})]
        monkeypatch.undo()
        assert type(fn()) is float


class TestBernoulli:
    @pytest.mark.parametrize("p, u, result, n_draws", [
        (0.0, 0.1, False, 0), (-0.5, 0.1, False, 0), (1.0, 0.9, True, 0), (2.0, 0.9, True, 0),
        (0.5, 0.49, True, 1), (0.5, 0.5, False, 1), (float("nan"), 0.0, False, 1),
    ])
    def test_draws_only_between_zero_and_one(self, uniform, p, u, result, n_draws):
        script = uniform(u)
        assert bernoulli(p) is result
        assert script.calls == [()] * n_draws

    def test_seeded(self):
        np.random.seed(11)
        got = [bernoulli(0.3) for _ in range(50)]
        np.random.seed(11)
        assert got == [np.random.random() < 0.3 for _ in range(50)]


class TestFit:
    @pytest.mark.parametrize("values, mean, sd", [
        ([], 0.0, 0.0), ([4.0], 4.0, 0.0), ([1.0, 2.0, 3.0], 2.0, 1.0), ((1, 2, 3), 2.0, 1.0),
        (np.array([0.0]), 0.0, 0.0),  # a false one-element array counts as empty
    ])
    def test_values(self, values, mean, sd):
        got = fit_gaussian(values)
        assert got == (mean, sd) and type(got) is tuple
        assert all(type(v) is float for v in got)

    @pytest.mark.parametrize("n", [2, 7, 9, 129, 1000])
    def test_numpys_mean_and_sample_deviation(self, n):
        values = list(np.random.default_rng(n).lognormal(4.0, 1.0, n))
        mean, sd = fit_gaussian(values)
        assert mean == float(np.mean(values)) and sd == float(np.std(values, ddof=1))
        assert coefficient_of_variation(values) == sd / mean

    @pytest.mark.parametrize("values, cv", [
        ([], 0.0), ([5.0], 0.0), ([1.0, 2.0, 3.0], 0.5), ([-1.0, -2.0, -3.0], -0.5), ([-1.0, 1.0], 0.0),
    ])
    def test_coefficient_of_variation(self, values, cv):
        got = coefficient_of_variation(values)
        assert got == cv and type(got) is float

    def test_single_negative_value_gives_negative_zero(self):
        assert math.copysign(1.0, coefficient_of_variation([-4.0])) == -1.0

    def test_coefficient_of_variation_calls_fit_gaussian_through_the_module(self, monkeypatch):
        seen = []
        monkeypatch.setattr(dist, "fit_gaussian", lambda v: seen.append(v) or (4.0, 1.0))
        values = [9.0, 9.0]
        assert coefficient_of_variation(values) == 0.25
        assert seen == [values] and seen[0] is values
        monkeypatch.setattr(dist, "fit_gaussian", lambda v: (0, 7))
        assert coefficient_of_variation(values) == 0.0
        monkeypatch.setattr(dist, "fit_gaussian", lambda v: (1.0, 2.0, 3.0))
        with pytest.raises(ValueError, match="too many values to unpack"):
            coefficient_of_variation(values)

    @pytest.mark.parametrize("call, error, match", [
        (lambda: fit_gaussian(np.array([1.0, 2.0])), ValueError, "ambiguous"),
        (lambda: coefficient_of_variation(np.array([1.0, 2.0])), ValueError, "ambiguous"),
        (lambda: fit_gaussian(["a", "b"]), ValueError, "could not convert string to float"),
    ])
    def test_misuse(self, call, error, match):
        with pytest.raises(error, match=match):
            call()


class TestKolmogorov:
    @pytest.mark.parametrize("t, n_terms, p", [
        (0.0, 100, 0.0), (-2.0, 100, 0.0), (1.0, 100, 0.7300003), (0.5, 100, 0.0360548),
        (2.0, 100, 0.9993291), (0.01, 100, 0.1326287), (0.7, 0, 1.0), (0.7, -4, 1.0),
    ])
    def test_values(self, t, n_terms, p):
        got = dist._kolmogorov_cdf(t, n_terms)
        assert got == pytest.approx(p, abs=1e-7) and type(got) is float

    def test_exact_one_far_out_and_the_default_terms(self):
        assert dist._kolmogorov_cdf(5.0) == 1.0
        assert dist._kolmogorov_cdf(0.01) == dist._kolmogorov_cdf(0.01, 100) != dist._kolmogorov_cdf(0.01, 99)
        assert dist._kolmogorov_cdf(0.3, True) == dist._kolmogorov_cdf(0.3, 1)

    def test_n_terms_is_checked_only_for_positive_t(self):
        assert dist._kolmogorov_cdf(0.0, 2.5) == 0.0
        with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
            dist._kolmogorov_cdf(1.0, 2.5)
        with pytest.raises(TypeError):
            dist._kolmogorov_cdf(1.0, "5")


class TestKsUniformity:
    @pytest.mark.parametrize("values, p", [
        ([], 1.0), ([3.0], 1.0), ([3.0, 3.0, 3.0], 0.0), ([0.0, 1.0], 0.5344157),
        ([1.0, 2.0, 3.0], 0.8095573), ([3.0, 1.0, 2.0], 0.8095573), ([2.0, 3.0, 1.0], 0.8095573),
        ([1.0, 1.0, 5.0], 0.0766451), (np.array([1.0, 5.0, 1.0]), 0.0766451), ((1, 1, 5), 0.0766451),
    ])
    def test_values(self, values, p):
        got = ks_test_uniformity(values)
        assert got == pytest.approx(p, abs=1e-7) and type(got) is float

    def test_statistic_goes_to_the_module_cdf(self, monkeypatch):
        seen = []
        monkeypatch.setattr(dist, "_kolmogorov_cdf", lambda t: seen.append(t) or 0.25)
        assert ks_test_uniformity([0.0, 1.0]) == 0.75
        assert seen == [0.5 * ((math.sqrt(2) + 0.12) + 0.11 / math.sqrt(2))]
        monkeypatch.setattr(dist, "_kolmogorov_cdf", lambda t: -1.0)
        assert ks_test_uniformity([0.0, 1.0]) == 1.0  # clipped
        assert ks_test_uniformity([2.0, 2.0]) == 0.0 and ks_test_uniformity([2.0]) == 1.0

    def test_uniform_sample_matches_a_direct_computation(self):
        values = np.random.default_rng(3).uniform(0, 10, 400)
        arr = np.sort(values)
        n = len(arr)
        normed = (arr - arr[0]) / (arr[-1] - arr[0])
        d = max(float(np.max(np.arange(1, n + 1) / n - normed)), float(np.max(normed - np.arange(0, n) / n)))
        t = d * ((math.sqrt(n) + 0.12) + 0.11 / math.sqrt(n))
        assert ks_test_uniformity(list(values)) == float(np.clip(1.0 - dist._kolmogorov_cdf(t), 0.0, 1.0))

    @pytest.mark.parametrize("values, error", [
        (5, TypeError), (None, TypeError), (["a", "b"], ValueError), ([[1.0, 2.0], [3.0, 4.0]], TypeError),
    ])
    def test_misuse(self, values, error):
        with pytest.raises(error):
            ks_test_uniformity(values)

    def test_too_few_values_are_not_converted(self):
        assert ks_test_uniformity(["not a number"]) == 1.0


def test_module_surface_and_signatures():
    assert dist.math is math and dist.np is np
    assert not hasattr(dist, "__all__")
    expect = {
        "truncated_gaussian": "(mean: 'float', sd: 'float', lo: 'float' = 0.0, hi: 'float' = inf, "
                              "max_iter: 'int' = 1000) -> 'float'",
        "sample_dwell": "(mean_ms: 'float' = 80.0, sd_ms: 'float' = 20.0) -> 'float'",
        "sample_flight": "(mean_ms: 'float' = 120.0, sd_ms: 'float' = 40.0) -> 'float'",
        "bernoulli": "(p: 'float') -> 'bool'",
        "fit_gaussian": "(values: 'List[float]') -> 'Tuple[float, float]'",
        "coefficient_of_variation": "(values: 'List[float]') -> 'float'",
        "_kolmogorov_cdf": "(t: 'float', n_terms: 'int' = 100) -> 'float'",
        "ks_test_uniformity": "(values: 'List[float]') -> 'float'",
    }
    for name, sig in expect.items():
        fn = getattr(dist, name)
        assert str(inspect.signature(fn)) == sig
        assert fn.__module__ == "velmora.typing.utils.distributions" and fn.__doc__ is None
    assert truncated_gaussian(mean=5.0, sd=0.0, hi=4.0, lo=1.0) == 4.0
