"""Neuromotor noise, micro-jitter, tremor and the smoother they share."""

import math

import numpy as np
import pytest

from mouse_helpers import RecordingRng
from velmora.mouse._internal import noise


@pytest.mark.parametrize("signal, window, expected", [
    ([1, 2, 3, 4], 2, [0.5, 1.5, 2.5, 3.5]),
    ([1, 2, 3, 4], 3, [1.0, 2.0, 3.0, 7 / 3]),
    ([1, 2, 3, 4, 5], 4, [0.75, 1.5, 2.5, 3.5, 3.0]),
    ([1, 2, 3], 5, [0.6, 1.2, 1.2, 1.2, 1.0]),   # longer than the signal: numpy's "same" length
])
def test_smooth(signal, window, expected):
    assert noise._smooth(np.array(signal, dtype=float), window) == pytest.approx(expected)


@pytest.mark.parametrize("window", [12, 25])
def test_smooth_agrees_with_numpy(window):
    signal = np.random.default_rng(window).standard_normal(200)
    np.testing.assert_allclose(noise._smooth(signal, window),
                               np.convolve(signal, np.ones(window) / window, mode="same"),
                               rtol=0, atol=1e-15)


def test_smooth_edge_cases():
    signal = np.array([1.0, 2.0])
    assert noise._smooth(signal, 1) is signal and noise._smooth(signal, 0) is signal
    with pytest.raises(ValueError):
        noise._smooth(np.array([]), 2)


def _grid(n, seed=0):
    """A path on a non-uniform, rising time grid."""
    rng = np.random.default_rng(seed)
    ts = np.cumsum(rng.uniform(0.005, 0.015, n))
    return np.cumsum(rng.uniform(0, 9, n)), np.cumsum(rng.uniform(-3, 5, n)), ts


def _numpy_neuromotor(xs, ys, ts, k, rng):
    n = len(xs)
    std = k * np.hypot(np.gradient(xs, ts), np.gradient(ys, ts)) * float(np.mean(np.diff(ts)))
    w = max(3, min(25, n // 5))
    nx = np.convolve(rng.standard_normal(n) * std, np.ones(w) / w, mode="same")
    ny = np.convolve(rng.standard_normal(n) * std, np.ones(w) / w, mode="same")
    taper = np.sin(np.linspace(0, np.pi, n)) ** 2
    return xs + nx * taper, ys + ny * taper


def _numpy_jitter(xs, ys, amplitude, rng):
    n = len(xs)
    env = np.zeros(n)
    env[int(0.7 * n):] = np.linspace(0.0, 1.0, n - int(0.7 * n))
    w = max(2, n // 60)
    jx = np.convolve(rng.standard_normal(n), np.ones(w) / w, mode="same") * amplitude * env
    jy = np.convolve(rng.standard_normal(n), np.ones(w) / w, mode="same") * amplitude * env
    return xs + jx, ys + jy


@pytest.mark.parametrize("n", [3, 7, 24, 60, 130, 400, 2500])
def test_perturbations_agree_with_numpy(n):
    xs, ys, ts = _grid(n, seed=n)
    got = noise.add_neuromotor_noise(xs, ys, ts, 0.05, np.random.default_rng(1))
    np.testing.assert_allclose(got, _numpy_neuromotor(xs, ys, ts, 0.05, np.random.default_rng(1)),
                               rtol=1e-13, atol=1e-12)
    if n >= 4:
        got = noise.add_micro_jitter(xs, ys, 0.7, np.random.default_rng(2))
        np.testing.assert_allclose(got, _numpy_jitter(xs, ys, 0.7, np.random.default_rng(2)),
                                   rtol=1e-13, atol=1e-12)


def test_noise_on_an_even_grid_takes_numpys_uniform_gradient():
    ts = np.arange(12) * 0.25          # constant spacing, exactly
    xs, ys = np.arange(12.0) ** 2, np.arange(12.0)
    got = noise.add_neuromotor_noise(xs, ys, ts, 0.04, np.random.default_rng(5))
    np.testing.assert_allclose(got, _numpy_neuromotor(xs, ys, ts, 0.04, np.random.default_rng(5)),
                               rtol=1e-14, atol=1e-13)


@pytest.mark.parametrize("n, call", [
    (2, lambda xs, ys, rng: noise.add_neuromotor_noise(xs, ys, xs, 0.04, rng)),
    (10, lambda xs, ys, rng: noise.add_micro_jitter(xs, ys, 0.0099, rng)),
    (3, lambda xs, ys, rng: noise.add_micro_jitter(xs, ys, 1.0, rng)),
    (10, lambda xs, ys, rng: noise.add_physiological_tremor(xs, ys, xs, 0.0, rng)),
    (7, lambda xs, ys, rng: noise.add_physiological_tremor(xs, ys, xs, 1.0, rng)),
])
def test_declined_steps_return_their_inputs_without_a_draw(n, call):
    xs, ys = np.arange(float(n)), np.arange(float(n))
    rng = RecordingRng()
    out = call(xs, ys, rng)
    assert out[0] is xs and out[1] is ys and rng.calls == []


def test_draw_order_and_sizes():
    xs, ys, ts = _grid(30)
    rng = RecordingRng()
    noise.add_neuromotor_noise(xs, ys, ts, 0.04, rng)
    noise.add_micro_jitter(xs, ys, 0.01, rng)
    assert rng.calls == [("standard_normal", (30,), {})] * 4


def test_three_samples_move_only_the_middle_one():
    xs, ys, ts = np.array([0.0, 5.0, 20.0]), np.array([0.0, 1.0, 2.0]), np.array([0.0, 0.1, 0.2])
    nx, ny = noise.add_neuromotor_noise(xs, ys, ts, 0.04, np.random.default_rng(9))
    draw = np.random.default_rng(9).standard_normal(3)
    std = 0.04 * np.hypot(np.gradient(xs, ts), np.gradient(ys, ts)) * 0.1
    assert nx[0] == 0.0 and nx[2] == pytest.approx(20.0)
    assert nx[1] == pytest.approx(5.0 + np.mean(draw * std))


@pytest.mark.parametrize("n, first_moving", [(4, 3), (10, 8), (90, 63)])
def test_jitter_is_confined_to_the_tail(n, first_moving):
    # int(0.7 * 90) is 62, and the ramp is 0.0 there.
    xs, ys = np.zeros(n), np.zeros(n)
    jx, jy = noise.add_micro_jitter(xs, ys, 1.0, np.random.default_rng(4))
    assert not jx[:first_moving].any() and not jy[:first_moving].any()
    assert jx[first_moving:].all()


def test_tremor():
    xs, ys, ts = _grid(20)
    rng = RecordingRng(seed=7)
    tx, ty = noise.add_physiological_tremor(xs, ys, ts, 0.5, rng)
    assert rng.calls == [("uniform", (5.0, 10.0), {}), ("uniform", (0.0, 2 * math.pi), {}),
                         ("uniform", (0.0, 2 * math.pi), {})]
    g = np.random.default_rng(7)
    freq, px, py = g.uniform(5.0, 10.0), g.uniform(0.0, 2 * np.pi), g.uniform(0.0, 2 * np.pi)
    env = np.zeros(20)
    env[12:] = np.linspace(0.0, 1.0, 8)
    np.testing.assert_allclose(tx, xs + 0.5 * np.sin(2 * np.pi * freq * ts + px) * env, atol=1e-12)
    np.testing.assert_allclose(ty, ys + 0.5 * np.sin(2 * np.pi * freq * ts + py) * env, atol=1e-12)


@pytest.mark.parametrize("coords, flips", [
    ([0, 1, 0, 1], 2), ([0, 0.03, 0.06, 0.02], 0), ([0, 1], 0), ([0, 1, 1.01, 0], 1),
    ([0, 1, 2, 3], 0),
])
def test_count_direction_flips(coords, flips):
    result = noise.count_direction_flips(np.array(coords, dtype=float))
    assert result == flips and type(result) is int


def test_mismatched_lengths_fail_with_numpys_errors():
    xs, ys, ts = _grid(10)
    with pytest.raises(ValueError, match="distances must match"):
        noise.add_neuromotor_noise(xs, ys[:9], ts, 0.04, np.random.default_rng())
    rng = RecordingRng()
    with pytest.raises(ValueError, match="could not be broadcast"):
        noise.add_micro_jitter(xs, ys[:9], 0.5, rng)
    assert len(rng.calls) == 2  # the failure comes after both draws
