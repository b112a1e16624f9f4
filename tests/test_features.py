"""Trajectory features: every field against numpy, the worked cases, the skips."""

import dataclasses
import inspect
import math
from types import SimpleNamespace

import numpy as np
import pytest

import velmora.mouse._internal.features as features
from velmora._shared import FeatureVector, Point
from velmora.mouse._internal.features import extract_all


def pts(*rows):
    return [Point(*row) for row in rows]


def line(xs, ts, ys=None):
    ys = ys if ys is not None else [0.0] * len(xs)
    return [Point(x, y, t) for x, y, t in zip(xs, ys, ts)]


def numpy_features(points, target_width=10.0):
    """The features as numpy computes them, step by step."""
    fv = FeatureVector()
    n = len(points)
    if n < 3:
        return fv
    xs = np.array([p.x for p in points], dtype=float)
    ys = np.array([p.y for p in points], dtype=float)
    ts = np.array([p.t for p in points], dtype=float)
    ts = ts - ts[0]
    speed = np.hypot(np.gradient(xs, ts), np.gradient(ys, ts))
    straight = float(np.hypot(xs[-1] - xs[0], ys[-1] - ys[0]))
    fv.distance_pixels = straight
    fv.duration_seconds = float(ts[-1] - ts[0])
    arc = float(np.sum(np.hypot(np.diff(xs), np.diff(ys))))
    fv.linearity_ratio = arc / straight if straight > 1e-9 else 1.0
    dx, dy = xs[-1] - xs[0], ys[-1] - ys[0]
    length = np.hypot(dx, dy)
    dev = np.zeros_like(xs) if length < 1e-9 else ((xs - xs[0]) * dy - (ys - ys[0]) * dx) / length
    a = np.abs(dev)
    fv.max_abs_deviation = float(np.max(a))
    fv.avg_deviation = float(np.mean(a))
    fv.area_under_curve = float(np.trapezoid(a, np.linspace(0, 1, n)))
    if np.max(speed) > 1e-9:
        peak = int(np.argmax(speed))
        fv.time_to_peak_velocity_ratio = (float(ts[peak] / fv.duration_seconds)
                                          if fv.duration_seconds > 0 else 0.5)
        fv.velocity_peak_to_mean_ratio = float(np.max(speed) / np.mean(speed))
        fv.velocity_cv = float(np.std(speed) / np.mean(speed)) if np.mean(speed) > 0 else 0.0
        fv.deceleration_tail_ratio = 1.0 - fv.time_to_peak_velocity_ratio
    if n > 4:
        window = max(3, n // 15)
        smoothed = np.convolve(speed, np.ones(window) / window, mode="same")
        threshold = 0.2 * np.max(smoothed)
        count = sum(1 for j in range(1, n - 1)
                    if smoothed[j] > smoothed[j - 1] and smoothed[j] > smoothed[j + 1]
                    and smoothed[j] > threshold)
        fv.estimated_submovement_count = max(1, count)
    if straight > 1.0:
        proj = ((xs - xs[0]) * dx + (ys - ys[0]) * dy) / np.float64(straight) ** 2
        fv.has_overshoot = bool(np.any(proj > 1.02))
        if fv.has_overshoot:
            fv.correction_distance = float(np.max(proj[proj > 1.02]) * straight - straight)

    def flips(delta):
        sig = delta[np.abs(delta) > 0.05]
        return 0 if len(sig) < 2 else int(np.sum(np.diff(np.sign(sig)) != 0))

    fv.x_direction_flips = flips(np.diff(xs))
    fv.y_direction_flips = flips(np.diff(ys))
    fv.jitter_density = (fv.x_direction_flips + fv.y_direction_flips) / (arc + 1e-9)
    intervals = np.diff(ts)
    if len(intervals) > 1 and np.mean(intervals) > 1e-9:
        fv.inter_sample_cv = float(np.std(intervals) / np.mean(intervals))
    if fv.distance_pixels > 1.0 and target_width > 0:
        predicted = 0.127 + 0.157 * np.log2(2.0 * fv.distance_pixels / target_width)
        fv.fitts_ratio = float(fv.duration_seconds / predicted) if predicted > 0 else 1.0
    return fv


def same_value(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or a == b or math.isclose(a, b, rel_tol=1e-13)
    return type(a) is type(b) and a == b


WORKED = pts((0, 0, 0.00), (4, 1, 0.02), (25, 4, 0.05), (55, 5, 0.08), (64, 4, 0.11),
             (68, 4, 0.13), (84, 2, 0.16), (98, 1, 0.19), (103, -1, 0.22), (100, 0, 0.25))


def human_like(n, seed):
    rng = np.random.default_rng(seed)
    s = np.linspace(0.0, 1.0, n)
    x = 420 * (10 * s**3 - 15 * s**4 + 6 * s**5) + rng.normal(0, 0.6, n)
    y = 60 * np.sin(np.pi * s) + rng.normal(0, 0.6, n)
    t = np.concatenate([[0.0], np.cumsum(rng.uniform(0.006, 0.014, n - 1))])
    return [Point(float(a), float(b), float(c)) for a, b, c in zip(x, y, t)]


TRAJECTORIES = {
    "worked": WORKED,
    "human_50": human_like(50, 1),
    "human_400": human_like(400, 2),  # smoothing window of 26
    "human_3000": human_like(3000, 3),  # window of 200
    "integers": [Point(i * 3, i % 4, i) for i in range(8)],
    "repeated_times": pts((0, 0, 0.0), (5, 1, 0.01), (9, 3, 0.01), (14, 2, 0.02), (20, 2, 0.03)),
    "all_times_equal": pts((0, 0, 1.0), (5, 1, 1.0), (9, 3, 1.0), (14, 2, 1.0), (20, 2, 1.0)),
    "nan_x": pts((0, 0, 0.0), (math.nan, 1, 0.01), (9, 3, 0.02), (14, 2, 0.03), (20, 2, 0.04)),
    "inf_y": pts((0, 0, 0.0), (4, math.inf, 0.01), (9, 3, 0.02), (14, 2, 0.03), (20, 2, 0.04)),
    "nan_time": pts((0, 0, 0.0), (4, 1, 0.01), (9, 3, math.nan), (14, 2, 0.03), (20, 2, 0.04)),
    "huge": pts((0, 0, 0.0), (1e300, 1e299, 0.01), (1.5e300, -2e299, 0.02), (2e300, 0, 0.03),
                (1e300, 3e299, 0.04)),
    "decreasing_times": pts((0, 0, 0.4), (10, 2, 0.3), (30, 1, 0.2), (45, 3, 0.1), (50, 0, 0.0)),
    "closed_loop": pts((0, 0, 0.0), (30, 10, 0.05), (40, 40, 0.1), (10, 30, 0.15), (0, 0, 0.2)),
}


@pytest.mark.parametrize("name", TRAJECTORIES)
def test_every_field_matches_numpy(name):
    points = TRAJECTORIES[name]
    with np.errstate(all="ignore"):
        want = numpy_features(points)
    got = extract_all(points)
    assert type(got) is FeatureVector
    for field in dataclasses.fields(FeatureVector):
        g, w = getattr(got, field.name), getattr(want, field.name)
        assert same_value(g, w), (field.name, g, w)


def test_worked_example():
    fv = extract_all(WORKED)
    approx = {
        "linearity_ratio": 1.0712, "max_abs_deviation": 5.0, "avg_deviation": 2.2,
        "area_under_curve": 22 / 9, "time_to_peak_velocity_ratio": 0.2,
        "velocity_peak_to_mean_ratio": 2.3325, "velocity_cv": 0.6463,
        "deceleration_tail_ratio": 0.8, "correction_distance": 3.0, "jitter_density": 0.028007,
        "inter_sample_cv": 0.14967, "duration_seconds": 0.25, "distance_pixels": 100.0,
        "fitts_ratio": 0.31035,
    }
    for name, value in approx.items():
        assert getattr(fv, name) == pytest.approx(value, abs=5e-5), name
    assert (fv.estimated_submovement_count, fv.has_overshoot) == (2, True)
    assert (fv.x_direction_flips, fv.y_direction_flips) == (1, 2)


def test_straight_constant_speed_line():
    fv = extract_all(line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]))
    assert fv == FeatureVector(
        linearity_ratio=1.0, time_to_peak_velocity_ratio=0.0, velocity_peak_to_mean_ratio=1.0,
        velocity_cv=0.0, deceleration_tail_ratio=1.0, duration_seconds=0.1, distance_pixels=10.0,
        fitts_ratio=0.1 / (0.127 + 0.157 * 1.0))
    assert fv.fitts_ratio == pytest.approx(0.3521, abs=1e-4)


@pytest.mark.parametrize("ts, count", [
    ([0.0, 0.25, 0.5, 0.75, 1.0, 1.25], 1),
    ([0.0, 0.1, 0.3, 0.35, 0.9], 1),
])
def test_still_pointer(ts, count):
    fv = extract_all(line([7.0] * len(ts), ts, [3.0] * len(ts)))
    assert fv.estimated_submovement_count == count
    assert (fv.distance_pixels, fv.linearity_ratio, fv.max_abs_deviation) == (0.0, 1.0, 0.0)
    assert (fv.velocity_cv, fv.time_to_peak_velocity_ratio, fv.fitts_ratio) == (0.0, 0.0, 0.0)
    assert (fv.has_overshoot, fv.x_direction_flips, fv.jitter_density) == (False, 0, 0.0)


@pytest.mark.parametrize("n", [0, 1, 2])
def test_fewer_than_three_points_give_the_default(n):
    fv = extract_all(WORKED[:n])
    assert fv == FeatureVector() and fv is not FeatureVector()


@pytest.mark.parametrize("n, count", [(3, 0), (4, 0), (5, 1)])
def test_submovements_need_five_points(n, count):
    fv = extract_all(line([0.0, 1.0, 2.0, 3.0, 4.0][:n], [0.0, 0.1, 0.2, 0.3, 0.4][:n]))
    assert fv.estimated_submovement_count == count


def test_smoothed_plateau_is_no_peak_and_first_speed_maximum_wins():
    # Constant speed: every smoothed interior value is equal, so no peak.
    n = 600
    fv = extract_all(line([i * 2.0 for i in range(n)], [i * 0.25 for i in range(n)]))
    assert fv.estimated_submovement_count == 1
    assert fv.time_to_peak_velocity_ratio == 0.0  # the first of the equal speeds


@pytest.mark.parametrize("end, overshoot, correction", [
    (100.0, False, 0.0),    # the middle point projects to exactly 1.02
    (98.0, True, 102.0 - 98.0),
])
def test_overshoot_is_strictly_beyond_two_percent(end, overshoot, correction):
    fv = extract_all(line([0.0, 102.0, end], [0.0, 0.1, 0.2]))
    assert fv.has_overshoot is overshoot
    assert fv.correction_distance == pytest.approx(correction, abs=1e-12)


class Width(float):
    """A width of a caller's class with nothing of its own but a docstring."""


class HalvingWidth(Width):
    def __rtruediv__(self, other):
        return float(other) / (2 * float(self))


@pytest.mark.parametrize("points, target_width, fitts", [
    (line([0.0, 1.5, 1.0], [0.0, 0.05, 0.1]), 10.0, 0.0),     # exactly 1 px: skipped
    (line([0.0, 1.0, 2.0], [0.0, 0.05, 0.1]), 10.0, 1.0),     # prediction negative
    (line([0.0, 2.5, 5.0], [0.0, 0.05, 0.1]), 10.0, 0.1 / 0.127),  # half the width: id 0
    (line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]), 0.0, 0.0),
    (line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]), -3.0, 0.0),
    (line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]), 10, 0.1 / 0.284),
    (line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]), np.float32(10.0), 0.1 / 0.284),
    (line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]), Width(10.0), 0.1 / 0.284),
    (line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1]), HalvingWidth(10.0), 0.1 / 0.127),  # its own 2d / w: d / w
])
def test_fitts_ratio(points, target_width, fitts):
    assert extract_all(points, target_width).fitts_ratio == pytest.approx(fitts, rel=1e-12)


def test_distance_of_one_pixel_skips_overshoot():
    fv = extract_all(line([0.0, 1.5, 1.0], [0.0, 0.05, 0.1]))
    assert (fv.has_overshoot, fv.correction_distance) == (False, 0.0)


def test_width_that_cannot_be_compared_fails_only_when_used():
    long_move = line([0.0, 5.0, 10.0], [0.0, 0.05, 0.1])
    with pytest.raises(TypeError):
        extract_all(long_move, "wide")
    assert extract_all(line([0.0, 0.5, 1.0], [0.0, 0.05, 0.1]), "wide").fitts_ratio == 0.0
    assert extract_all(long_move[:2], None) == FeatureVector()


@pytest.mark.parametrize("xs, flips", [
    ([0.0, 0.06, 0.0, 0.06], 2),
    ([0.0, 0.05, 0.0, 0.05], 0),      # moves of exactly 0.05 px are not significant
    ([0.0, 1.0, 1.01, 0.0], 1),       # +, small, - is one flip
    ([0.0, 1.0, 2.0, 3.0], 0),
])
def test_direction_flips(xs, flips):
    fv = extract_all(line(xs, [0.0, 0.1, 0.2, 0.3]))
    assert fv.x_direction_flips == flips and fv.y_direction_flips == 0


def test_decreasing_timestamps_give_the_neutral_peak_share():
    fv = extract_all(TRAJECTORIES["decreasing_times"])
    assert fv.duration_seconds < 0
    assert (fv.time_to_peak_velocity_ratio, fv.deceleration_tail_ratio) == (0.5, 0.5)


def test_any_point_objects_and_sequences():
    rows = [(0, 0, 0), (4, 1, 0.02), (25, 4, 0.05), (55, 5, 0.08), (64, 4, 0.11)]
    want = extract_all([Point(float(x), float(y), float(t)) for x, y, t in rows])
    assert extract_all([SimpleNamespace(x=x, y=y, t=t) for x, y, t in rows]) == want
    assert extract_all(tuple(Point(*r) for r in rows)) == want


def test_trajectory_is_left_alone_and_each_call_gives_a_new_record():
    points = list(WORKED)
    first, second = extract_all(points), extract_all(points)
    assert points == WORKED and first == second and first is not second


@pytest.mark.parametrize("trajectory, error", [
    ([Point(0, 0, 0), SimpleNamespace(x=1, t=0.1), Point(2, 0, 0.2)], AttributeError),
    ((p for p in WORKED), TypeError),  # no length
    ([Point(0, 0, 0), Point("a", 0, 0.1), Point(2, 0, 0.2)], TypeError),
])
def test_misuse_fails_with_the_host_error(trajectory, error):
    with pytest.raises(error):
        extract_all(trajectory)


def test_module_surface():
    assert str(inspect.signature(extract_all)) == (
        "(trajectory: 'Trajectory', target_width: 'float' = 10.0) -> 'FeatureVector'")
    assert features.FeatureVector is FeatureVector
    xs, ys, ts = features._arrays(WORKED[:3])
    assert [a.tolist() for a in (xs, ys, ts)] == [[0.0, 4.0, 25.0], [0.0, 1.0, 4.0], [0.0, 0.02, 0.05]]
    assert all(a.dtype == np.float64 for a in (xs, ys, ts))


def test_velocities_helper():
    t = np.array([0.0, 0.02, 0.05, 0.08])
    x = np.array([0.0, 4.0, 25.0, 55.0])
    y = np.array([0.0, 1.0, 4.0, 5.0])
    want = np.hypot(np.gradient(x, t), np.gradient(y, t))
    assert features._velocities(x, y, t).tolist() == want.tolist()
    assert features._velocities([1, 2, 3], [0, 0, 0], [0, 1, 2]).tolist() == [1.0, 1.0, 1.0]
    assert features._velocities(x[:1], y[:1], t[:1]).tolist() == [0.0]
    with pytest.raises(ValueError):
        features._velocities(x[:3], y, t)


def test_replaced_stages_are_used(monkeypatch):
    own = extract_all(WORKED)
    calls = []

    def fake_velocities(xs, ys, ts):
        calls.append((len(xs), float(ts[0])))
        return np.ones(len(xs)) * 50.0

    monkeypatch.setattr(features, "_velocities", fake_velocities)
    fv = extract_all(WORKED)
    assert calls == [(10, 0.0)]
    assert (fv.velocity_cv, fv.velocity_peak_to_mean_ratio) == (0.0, 1.0)
    assert (fv.linearity_ratio, fv.inter_sample_cv) == (own.linearity_ratio, own.inter_sample_cv)
    monkeypatch.setattr(features, "_arrays", lambda tr: ([0.0, 3.0, 6.0], [0.0, 4.0, 8.0], [1.0, 2.0, 3.0]))
    fv = extract_all(WORKED)
    assert (fv.distance_pixels, fv.duration_seconds) == (10.0, 2.0)


@pytest.mark.parametrize("stage, replacement, field, value", [
    ("path_length", lambda xs, ys: 200.0, "linearity_ratio", 2.0),
    ("perpendicular_deviations", lambda xs, ys: np.full(len(xs), -2.0), "area_under_curve", 2.0),
])
def test_replaced_path_measures_are_used(monkeypatch, stage, replacement, field, value):
    monkeypatch.setattr(features, stage, replacement)
    assert getattr(extract_all(WORKED), field) == value
