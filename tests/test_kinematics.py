"""Submovement kinematics: minimum-jerk profiles, planning and composition."""

import dataclasses
import inspect
from types import SimpleNamespace

import numpy as np
import pytest

from mouse_helpers import RecordingRng
from velmora._shared import UserProfile
from velmora.mouse._internal import kinematics
from velmora.mouse._internal.kinematics import Submovement


@pytest.mark.parametrize("tau, pos, vel", [
    (0.0, 0.0, 0.0), (0.25, 0.103515625, 1.0546875), (0.5, 0.5, 1.875),
    (0.75, 0.896484375, 1.0546875), (1.0, 1.0, 0.0),
])
def test_minimum_jerk_worked_values(tau, pos, vel):
    assert kinematics.minimum_jerk_pos(tau) == pos
    assert kinematics.minimum_jerk_vel(tau) == vel


def test_minimum_jerk_on_arrays_keeps_the_shape_and_does_not_clip():
    tau = np.array([[0.25, 0.5], [0.75, 1.5]])
    pos = kinematics.minimum_jerk_pos(tau)
    assert pos.shape == (2, 2) and pos.dtype == np.float64
    assert pos[0, 0] == 0.103515625 and pos[1, 1] == pytest.approx(10 * 1.5**3 - 15 * 1.5**4 + 6 * 1.5**5)
    assert list(kinematics.minimum_jerk_vel([0.5, 0.25])) == [1.875, 1.0546875]


@pytest.mark.parametrize("fn", [kinematics.minimum_jerk_pos, kinematics.minimum_jerk_vel])
@pytest.mark.parametrize("tau, kind", [(None, "NoneType"), ("0.5", "str"), ([0.5, None], "list")])
def test_minimum_jerk_of_a_non_number_fails_instead_of_giving_nan(fn, tau, kind):
    with pytest.raises(TypeError, match=f"unsupported operand type\\(s\\) for \\*\\* or pow\\(\\): '{kind}'"):
        fn(tau)


def test_submovement_is_a_plain_record():
    s = Submovement(1.0, 2.0, onset=0.5, duration=0.25)
    assert [f.name for f in dataclasses.fields(Submovement)] == ["dx", "dy", "onset", "duration"]
    assert s == Submovement(1.0, 2.0, 0.5, 0.25)
    s.dx = 3.0
    assert "Submovement(dx=3.0, dy=2.0, onset=0.5, duration=0.25)" == repr(s)


def test_plan_worked_example():
    # Count 2.5 (rounds to 2), primary share 0.8, scatter +3 and -2,
    # sub_frac 0.6, then the last one's 0.75 and overlap 0.1.
    rng = RecordingRng(script=[2.5, 0.8, 3.0, -2.0, 0.6, 0.75, 0.1])
    plan = kinematics.plan_submovements(300.0, 400.0, 1.0, UserProfile(), rng)
    assert plan[0] == Submovement(243.0, 318.0, 0.0, 0.6)
    assert dataclasses.astuple(plan[1]) == pytest.approx((57.0, 82.0, 0.57, 0.3))
    expected = [
        ("normal", (2.8, 0.6)), ("normal", (0.85, 0.05)),
        ("normal", (0.0, 14.769231)), ("normal", (0.0, 19.692308)),
        ("uniform", (0.55, 0.7)), ("uniform", (0.5, 0.8)), ("uniform", (0.05, 0.2)),
    ]
    assert [(n, pytest.approx(a, abs=1e-6)) for n, a, _ in rng.calls] == expected


@pytest.mark.parametrize("count, planned", [
    (-3.0, 1), (1.49, 1), (1.5, 2), (2.5, 2), (3.5, 4), (4.5, 4), (4.51, 5), (9.0, 5),
])
def test_count_rounds_half_to_even_and_clips(count, planned):
    # Central draws and a weak correction leave a gap after every step, so
    # the plan has exactly the planned count.
    profile = UserProfile(submovement_mean=count, correction_aggressiveness=0.6)
    rng = RecordingRng(central=True)
    plan = kinematics.plan_submovements(500.0, 0.0, 1.0, profile, rng)
    assert len(plan) == planned
    # count; primary 4, each middle one 3, the last 2 -- or a lone one 1.
    per_plan = 1 if planned == 1 else 4 + 3 * (planned - 2) + 2
    assert len(rng.calls) == 1 + per_plan


def test_single_submovement_takes_the_whole_move_in_two_draws():
    rng = RecordingRng(script=[1.0, 0.6])
    plan = kinematics.plan_submovements(-30.0, 40.0, 0.8, UserProfile(), rng)
    assert plan == [Submovement(-30.0, 40.0, 0.0, 0.8 * 0.6)]
    assert rng.names == ["normal", "uniform"]


@pytest.mark.parametrize("dx, planned_draws", [(0.6, 0), (1.0, 2)])
def test_sub_pixel_plan_draws_nothing(dx, planned_draws):
    rng = RecordingRng(script=[1.0, 0.6])
    plan = kinematics.plan_submovements(dx, 0.0, 0.5, UserProfile(), rng)
    assert len(rng.calls) == planned_draws
    if not planned_draws:
        assert plan == [Submovement(0.6, 0.0, 0.0, 0.5)]


def test_early_stop_when_less_than_half_a_pixel_remains():
    # Three planned, but the primary lands within 0.5 px on both axes.
    rng = RecordingRng(script=[3.0, 1.0, 0.3, 0.0, 0.6])
    plan = kinematics.plan_submovements(100.0, 0.0, 1.0, UserProfile(), rng)
    assert len(plan) == 1 and plan[0].dx == 100.3
    assert rng.names == ["normal"] * 4 + ["uniform"]


def test_axis_without_displacement_draws_with_zero_spread():
    rng = RecordingRng(seed=1)
    plan = kinematics.plan_submovements(500.0, 0.0, 1.0, UserProfile(), rng)
    assert rng.calls[3] == ("normal", (0.0, 0.0), {})
    assert sum(s.dy for s in plan) == 0.0 and all(s.dy == 0.0 for s in plan)


@pytest.mark.parametrize("dx, mean", [(400.0, 0.85), (500.0, 0.85), (600.0, 0.9), (700.0, 0.95),
                                      (800.0, 1.0), (2000.0, 1.0)])
def test_speed_bias_of_the_primary_share(dx, mean):
    rng = RecordingRng(central=True)
    kinematics.plan_submovements(dx, 0.0, 1.0, UserProfile(), rng)
    assert rng.calls[1][1] == (pytest.approx(mean), 0.05)


def test_plans_keep_their_shape_over_many_seeds():
    for seed in range(300):
        rng = np.random.default_rng(seed)
        total = float(rng.uniform(0.06, 2.0))
        plan = kinematics.plan_submovements(float(rng.uniform(-900, 900)), float(rng.uniform(-900, 900)),
                                            total, UserProfile(), rng)
        assert 1 <= len(plan) <= 5 and plan[0].onset == 0.0
        for before, after in zip(plan, plan[1:]):
            assert before.onset < after.onset < before.onset + before.duration
        assert all(s.duration >= 0.04 for s in plan)


def test_plan_failures():
    with pytest.raises(ZeroDivisionError):
        kinematics.plan_submovements(100.0, 0.0, 0.0, UserProfile(), RecordingRng(script=[3.0]))
    with pytest.raises(ValueError, match="scale < 0"):
        kinematics.plan_submovements(100.0, 0.0, 1.0, UserProfile(submovement_std=-1.0),
                                     np.random.default_rng(0))


def test_compose_worked_example():
    xs, ys, ts = kinematics.compose_trajectory([Submovement(100.0, 0.0, 0.0, 0.5)], 1.0, 10.0, 20.0, 10.0)
    assert len(ts) == 10 and ts[-1] == 1.0 and ts[1] == 1.0 / 9
    assert xs == pytest.approx([10.0, 17.641, 49.669, 89.012, 108.847] + [110.0] * 5, abs=1e-3)
    assert list(ys) == [20.0] * 10
    assert all(a.dtype == np.float64 for a in (xs, ys, ts))


@pytest.mark.parametrize("total, rate, n", [(0.06, 100.0, 10), (0.6485, 100.0, 64), (1.0, 144.0, 144)])
def test_compose_sample_count(total, rate, n):
    assert len(kinematics.compose_trajectory([], total, 0.0, 0.0, rate)[2]) == n


def test_compose_windows():
    subs = [
        SimpleNamespace(dx=10.0, dy=0.0, onset=0.0, duration=1.0),   # ends exactly on the last sample
        Submovement(0.0, 5.0, 2.0, 0.3),                              # after the end: adds nothing at all
        Submovement(0.0, 7.0, 0.5, 0.01),                             # falls between samples: skipped
    ]
    xs, ys, ts = kinematics.compose_trajectory(subs, 1.0, 1.0, 2.0, 10.0)
    assert xs[0] == 1.0 and xs[-1] == 11.0
    assert list(ys) == [2.0] * 10
    # An empty plan stays at the start.
    xs, ys, _ = kinematics.compose_trajectory([], 1.0, 3.0, 4.0, 10.0)
    assert set(xs) == {3.0} and set(ys) == {4.0}


def test_interface():
    assert "minimum-jerk" in kinematics.__doc__.lower() and "submovement" in kinematics.__doc__.lower()
    assert list(inspect.signature(kinematics.plan_submovements).parameters) == [
        "dx_total", "dy_total", "total_duration", "profile", "rng"]
    assert list(inspect.signature(kinematics.compose_trajectory).parameters) == [
        "submovements", "total_duration", "start_x", "start_y", "sample_rate"]
