"""HumanMouse: the generation pipeline, its draws, random profiles, late binding."""

import inspect
import math
from types import SimpleNamespace

import numpy as np
import pytest

import velmora.mouse
from mouse_helpers import RecordingRng, as_arrays, reference_generate
from velmora._shared import Point, UserProfile
from velmora.mouse import movement
from velmora.mouse._internal import curves, fitts, kinematics, noise
from velmora.mouse.movement import HumanMouse

PROFILES = {
    "default": UserProfile(),
    "random": HumanMouse.random_profile(11),
    "fast-sparse": UserProfile(speed_factor=1.4, sample_rate=60.0, jitter_amplitude=0.0),
    "slow-dense": UserProfile(speed_factor=0.7, sample_rate=144.0, submovement_mean=4.4),
}
MOVES = [((100, 200), (800, 450), 20), ((0, 0), (3, 4), 10), ((5.5, 5.0), (4.0, 5.0), 10),
         ((300, 300), (300, 1500), 5), ((640, 480), (20.25, 900.5), 40)]


def recorded(seed, profile=None):
    mouse = HumanMouse(profile, seed=seed)
    mouse._rng = RecordingRng(seed)
    return mouse


def assert_same_calls(got, expected):
    assert [(n, kw) for n, _, kw in got] == [(n, kw) for n, _, kw in expected]
    for (_, a, _), (_, b, _) in zip(got, expected):
        assert a == pytest.approx(b, rel=1e-12, abs=1e-15)


@pytest.mark.parametrize("profile_name", PROFILES)
@pytest.mark.parametrize("seed", [0, 42, 2024])
def test_agrees_with_a_numpy_program_of_the_pipeline(profile_name, seed):
    profile = PROFILES[profile_name]
    mouse = recorded(seed, profile)
    ref_rng = RecordingRng(seed)
    for start, end, width in MOVES:  # one instance: the stream runs on across calls
        xs, ys, ts = as_arrays(mouse.generate(start, end, width))
        rx, ry, rt = reference_generate(profile, ref_rng, start, end, width)
        assert len(xs) == len(rx)
        np.testing.assert_allclose(xs, rx, rtol=1e-12, atol=1e-9)
        np.testing.assert_allclose(ys, ry, rtol=1e-12, atol=1e-9)
        np.testing.assert_allclose(ts, rt, rtol=1e-12, atol=1e-12)
    assert_same_calls(mouse._rng.calls, ref_rng.calls)


PLAN3 = ["normal", "normal", "normal", "normal", "uniform", "normal", "uniform", "uniform",
         "uniform", "uniform"]
EARLY_STOP = ["normal", "normal", "normal", "normal", "uniform"]  # after the primary


@pytest.mark.parametrize("end, width, profile, plan, curvature, jitter", [
    ((800, 450), 20, UserProfile(), PLAN3, 1, 2),
    # 1 <= distance < 2: no peak draw (and the primary lands within 0.5 px)
    ((101.5, 200), 10, UserProfile(), EARLY_STOP, 0, 2),
    ((800, 450), 20, UserProfile(jitter_amplitude=0.0099), PLAN3, 1, 0),
    ((800, 450), 20, UserProfile(submovement_mean=1.0), ["normal", "uniform"], 1, 2),
    # Fast enough for the primary share to be exactly 1.0: planning stops after it.
    ((1100, 200), 40, UserProfile(), EARLY_STOP, 1, 2),
])
def test_order_of_draws(end, width, profile, plan, curvature, jitter):
    mouse = HumanMouse(profile)
    mouse._rng = rng = RecordingRng(central=True)
    trajectory = mouse.generate((100, 200), end, width)
    n = len(trajectory)
    expected = (["normal"] + plan + ["normal"] + ["normal"] * curvature
                + ["standard_normal"] * (2 + jitter) + ["normal"])
    assert rng.names == expected
    assert rng.calls[0][1][0] == 0.0
    assert all(c[1] == (n,) for c in rng.calls if c[0] == "standard_normal")
    dt = trajectory[-1].t / (n - 1)
    assert rng.calls[-1] == ("normal", (0.0, pytest.approx(0.1 * dt)), {"size": n - 1})


def test_short_move_is_two_points_and_leaves_the_generator_alone():
    mouse = HumanMouse(seed=5)
    mouse.set_profile(object())  # not consulted
    assert mouse.generate((10, 20), (10.5, 20.5), None) == [Point(10.0, 20.0, 0.0), Point(10.5, 20.5, 0.05)]
    mouse.set_profile(UserProfile())
    assert mouse.generate((0, 0), (300, 0)) == HumanMouse(seed=5).generate((0, 0), (300, 0))


@pytest.mark.parametrize("seed", range(25))
def test_output_contract(seed):
    mouse = HumanMouse(HumanMouse.random_profile(seed), seed=seed)
    rng = np.random.default_rng(1000 + seed)
    for _ in range(4):
        start = tuple(rng.uniform(0, 1920, 2).round())
        # Every fifth seed: exactly 1 px, the shortest move that runs the pipeline.
        end = (start[0] + 1.0, start[1]) if seed % 5 == 0 else tuple(rng.uniform(0, 1920, 2))
        trajectory = mouse.generate(start, end, float(rng.uniform(1, 80)))
        first, last = trajectory[0], trajectory[-1]
        assert (first.x, first.y, first.t) == (start[0], start[1], 0.0)
        assert (last.x, last.y) == end and last.t >= 0.06
        assert all(a.t < b.t for a, b in zip(trajectory, trajectory[1:]))
        assert len(trajectory) == max(10, int(last.t * mouse._profile.sample_rate))
        assert all(type(v) is float for p in trajectory for v in (p.x, p.y, p.t))


def test_integer_points_give_float_coordinates_and_floor_time_still_gives_ten_points():
    mouse = HumanMouse(UserProfile(fitts_a=0.0, fitts_b=0.0))
    mouse._rng = RecordingRng(seed=3, script=[-1.0])  # jitter pulls the time under the floor
    trajectory = mouse.generate([0, 0], np.array([100, 0]))
    assert len(trajectory) == 10 and trajectory[-1] == Point(100.0, 0.0, 0.06)
    assert all(a.t < b.t for a, b in zip(trajectory, trajectory[1:]))


def test_sample_rate_sets_the_point_count():
    counts = {}
    for rate in (60.0, 144.0, 1.0):
        trajectory = HumanMouse(UserProfile(sample_rate=rate), seed=8).generate((0, 0), (500, 0))
        counts[rate] = (len(trajectory), max(10, int(trajectory[-1].t * rate)))
    assert all(got == expected for got, expected in counts.values())
    assert counts[144.0][0] > counts[60.0][0] > counts[1.0][0] == 10


@pytest.mark.parametrize("raw, bow", [(0.0, 0.05), (0.01, 0.05), (-0.01, -0.05), (0.2, 0.13),
                                      (-0.2, -0.13), (0.08, 0.08)])
def test_curvature_draw_is_kept_between_5_and_13_percent(monkeypatch, raw, bow):
    amounts = []
    original = curves.apply_curvature

    def spy(xs, ys, start, end, amount, rng):
        amounts.append(amount)
        return original(xs, ys, start, end, amount, rng)

    monkeypatch.setattr(curves, "apply_curvature", spy)
    HumanMouse(UserProfile(curvature_bias=raw, curvature_noise=0.0), seed=1).generate((0, 0), (300, 400))
    assert amounts == [pytest.approx(500.0 * bow)]


def test_reproducible_and_the_stream_runs_on():
    a, b = HumanMouse(seed=42), HumanMouse(seed=42)
    first = a.generate((100, 200), (800, 450), 20)
    assert first == b.generate((100, 200), (800, 450), 20)
    second = a.generate((100, 200), (800, 450), 20)
    assert second != first
    # Neither set_profile nor random_profile restarts or touches the stream.
    b.set_profile(UserProfile())
    HumanMouse.random_profile(1)
    b.random_profile(2)
    assert b.generate((100, 200), (800, 450), 20) == second


def test_profile_is_held_by_reference_and_read_at_each_call():
    profile = UserProfile()
    mouse = HumanMouse(profile, seed=3)
    assert mouse._profile is profile and set(vars(mouse)) == {"_profile", "_rng"}
    profile.sample_rate = 1000.0
    assert len(mouse.generate((0, 0), (400, 0))) > 200
    assert isinstance(HumanMouse()._profile, UserProfile) and HumanMouse()._profile == UserProfile()


def test_duck_typed_profile_and_generator():
    fields = vars(UserProfile())
    mouse = HumanMouse(SimpleNamespace(**fields))
    mouse._rng = RecordingRng(7)
    expected = HumanMouse(seed=7).generate((1, 2), (300, 40))
    assert mouse.generate((1, 2), (300, 40)) == expected


@pytest.mark.parametrize("profile, start, error, match", [
    (UserProfile(speed_factor=0.0), (0, 0), ZeroDivisionError, "float division by zero"),
    (UserProfile(curvature_noise=-0.01), (0, 0), ValueError, "scale < 0"),
    (UserProfile(submovement_std=-1.0), (0, 0), ValueError, "scale < 0"),
    (SimpleNamespace(fitts_a=0.1, fitts_b=0.1, speed_factor=1.0), (0, 0), AttributeError, "submovement_mean"),
    (UserProfile(), (0,), IndexError, None),
    (UserProfile(), ("x", 0), ValueError, None),
    (UserProfile(), None, TypeError, None),
])
def test_failures(profile, start, error, match):
    with pytest.raises(error, match=match):
        HumanMouse(profile, seed=0).generate(start, (500, 500))


def test_draws_before_a_failure_stay_consumed():
    mouse = HumanMouse(UserProfile(curvature_noise=-0.01), seed=0)
    mouse._rng = rng = RecordingRng(0)
    with pytest.raises(ValueError):
        mouse.generate((0, 0), (500, 500))
    assert rng.names[-1] == "normal" and rng.calls[-1][1] == (0.08, -0.01)
    assert len(rng.calls) > 3


def test_random_profile(monkeypatch):
    made = []

    def make_rng(seed=None):
        made.append(RecordingRng(seed))
        return made[-1]

    monkeypatch.setattr(movement, "make_rng", make_rng)
    profile = HumanMouse.random_profile(seed=4)
    calls = made[0].calls
    assert [c[0] for c in calls] == ["normal"] * 11 + ["choice", "normal"]
    assert calls[10][1] == (0.6, 0.2) and calls[11][1] == ([60.0, 100.0, 125.0, 144.0],)
    g = np.random.default_rng(4)
    raw = [g.normal(*a) if n == "normal" else g.choice(*a) for n, a, _ in calls]
    bounds = [None, None, (0.78, 0.98), (0.02, 0.1), (0.015, 0.09), None, (0.01, 0.08),
              (1.5, 4.5), (0.2, 1.0), (0.75, 0.99), (0.1, 1.5), None, (0.7, 1.4)]
    expected = [v if b is None else min(max(v, b[0]), b[1]) for v, b in zip(raw, bounds)]
    assert list(vars(profile).values()) == expected
    assert all(type(v) is float for v in vars(profile).values())


CLIPPED = {"undershoot_ratio": (0.78, 0.98), "undershoot_noise": (0.02, 0.1),
           "neuromotor_noise_k": (0.015, 0.09), "curvature_noise": (0.01, 0.08),
           "submovement_mean": (1.5, 4.5), "submovement_std": (0.2, 1.0),
           "correction_aggressiveness": (0.75, 0.99), "jitter_amplitude": (0.1, 1.5),
           "speed_factor": (0.7, 1.4)}


@pytest.mark.parametrize("draw, bound", [(1e9, 1), (-1e9, 0), (math.nan, None)])
def test_random_profile_clips_each_field_to_its_own_bounds(monkeypatch, draw, bound):
    monkeypatch.setattr(movement, "make_rng", lambda seed=None: RecordingRng(script=[draw] * 13))
    profile = HumanMouse.random_profile()
    for name, value in vars(profile).items():
        if name in CLIPPED and bound is not None:
            assert value == CLIPPED[name][bound], name
        else:  # unclipped, or NaN, which Python's max and min let through
            assert value == draw or (math.isnan(draw) and math.isnan(value)), name


def test_random_profile_is_reproducible_and_within_bounds():
    assert HumanMouse.random_profile(9) == HumanMouse(seed=1).random_profile(9)
    for seed in range(50):
        p = HumanMouse.random_profile(seed)
        assert 0.78 <= p.undershoot_ratio <= 0.98 and 0.1 <= p.jitter_amplitude <= 1.5
        assert p.sample_rate in (60.0, 100.0, 125.0, 144.0) and 0.7 <= p.speed_factor <= 1.4


STAGES = [(fitts, "movement_duration"), (kinematics, "plan_submovements"),
          (kinematics, "compose_trajectory"), (curves, "apply_curvature"),
          (noise, "add_neuromotor_noise"), (noise, "add_micro_jitter")]


@pytest.mark.parametrize("replaced", [[0], [3], [5], [1, 2], [2, 3, 4], list(range(6))])
def test_stages_are_called_through_their_modules(monkeypatch, replaced):
    log = []

    def spy(name, fn):
        def wrapper(*args):
            log.append((name, args))
            return fn(*args)
        return wrapper

    for i in replaced:
        module, name = STAGES[i]
        monkeypatch.setattr(module, name, spy(name, getattr(module, name)))
    got = HumanMouse(seed=21).generate((10, 10), (600, 300), 15)
    assert [name for name, _ in log] == [STAGES[i][1] for i in replaced]
    monkeypatch.undo()
    assert got == HumanMouse(seed=21).generate((10, 10), (600, 300), 15)


def test_replaced_stages_hand_their_own_objects_on(monkeypatch):
    seen = {}
    original = kinematics.compose_trajectory

    def compose(*args):
        seen["composed"] = original(*args)
        return seen["composed"]

    def curvature(xs, ys, start, end, amount, rng):
        seen["bent"] = (xs, ys)
        return xs + 1.0, ys

    monkeypatch.setattr(kinematics, "compose_trajectory", compose)
    monkeypatch.setattr(curves, "apply_curvature", curvature)
    monkeypatch.setattr(fitts, "movement_duration", lambda d, w, p: 0.5)
    mouse = HumanMouse(seed=2)
    mouse._rng = rng = RecordingRng(2)
    trajectory = mouse.generate((0, 0), (300, 0), target_width="not read by the replacement")
    assert seen["bent"][0] is seen["composed"][0] and seen["bent"][1] is seen["composed"][1]
    assert rng.calls[0][1] == (0.0, 0.1) and trajectory[1].x > 1.0


def test_subclass_override_of_generate_core_is_obeyed():
    class Straight(HumanMouse):
        def _generate_core(self, start, end, target_width=10.0):
            return [Point(*start, 0.0), Point(*end, 1.0)]

    assert Straight(seed=1).generate((0, 0), (5, 5)) == [Point(0, 0, 0.0), Point(5, 5, 1.0)]


def test_interface():
    assert velmora.mouse.HumanMouse is HumanMouse and velmora.mouse.__all__[0] == "HumanMouse"
    assert "HumanMouse(seed=42)" in movement.__doc__ and "MouseExecutor" in movement.__doc__
    for name in ("fitts", "kinematics", "curves", "noise"):
        assert getattr(movement, name) is getattr(velmora.mouse._internal, name)
    assert movement.make_rng is velmora._shared.rng.make_rng
    assert list(inspect.signature(HumanMouse).parameters) == ["profile", "seed"]
    sig = inspect.signature(HumanMouse.generate)
    assert list(sig.parameters) == ["self", "start", "end", "target_width"]
    assert sig.parameters["target_width"].default == 10.0
    assert inspect.signature(HumanMouse._generate_core) == sig
    assert isinstance(inspect.getattr_static(HumanMouse, "random_profile"), classmethod)
    assert HumanMouse(None, 42).generate(start=(1, 1), end=(90, 9), target_width=20) == \
        HumanMouse(seed=42).generate((1, 1), (90, 9), 20)
