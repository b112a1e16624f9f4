"""HumanMouse.generate_batch: chained movements on one timeline."""

import numpy as np
import pytest

from mouse_helpers import RecordingRng, as_arrays, reference_batch
from velmora._shared import Point, UserProfile
from velmora.mouse import HumanMouse

CHAIN = [(0, 0), (100, 100), (900, 120), (900, 800), (910, 805), (910, 805), (100, 50)]


def recorded(seed=0, **kw):
    mouse = HumanMouse(seed=seed)
    mouse._rng = RecordingRng(seed, **kw)
    return mouse


@pytest.mark.parametrize("seed", [0, 1, 7, 42])
def test_agrees_with_a_numpy_program_of_the_chain(seed):
    mouse = recorded(seed)
    ref_rng = RecordingRng(seed)
    for _ in range(2):  # the second call continues after the first one's final pause
        got = mouse.generate_batch(CHAIN, 15)
        ref = reference_batch(UserProfile(), ref_rng, CHAIN, 15)
        assert len(got) == len(ref)
        for segment, (rx, ry, rt) in zip(got, ref):
            xs, ys, ts = as_arrays(segment)
            assert len(xs) == len(rx)
            np.testing.assert_allclose(np.c_[xs, ys], np.c_[rx, ry], rtol=1e-12, atol=1e-9)
            np.testing.assert_allclose(ts, rt, rtol=1e-12)
    assert mouse._rng.names == ref_rng.names


@pytest.mark.parametrize("waypoints", [[], [(5, 5)], np.zeros((1, 2))])
def test_fewer_than_two_waypoints(waypoints):
    mouse = recorded()
    assert mouse.generate_batch(waypoints) == [] and mouse._rng.calls == []


def test_equal_waypoints_give_the_short_move_and_one_pause():
    mouse = recorded()
    assert mouse.generate_batch([(3, 4), (3, 4)]) == [[Point(3.0, 4.0, 0.0), Point(3.0, 4.0, 0.05)]]
    assert mouse._rng.calls == [("uniform", (0.05, 0.15), {})]


def test_a_leg_of_exactly_400_px_is_never_split():
    mouse = recorded()
    mouse.generate_batch([(0, 0), (240, 320)])
    assert "random" not in mouse._rng.names


def test_timeline_and_joints():
    chain = HumanMouse(seed=3).generate_batch([(0, 0), (50, 40), (120, 10), (100, 90)])
    assert len(chain) == 3 and chain[0][0] == Point(0.0, 0.0, 0.0)
    for before, after in zip(chain, chain[1:]):
        assert (after[0].x, after[0].y) == (before[-1].x, before[-1].y)
        assert 0.05 <= after[0].t - before[-1].t <= 0.15
    times = [p.t for segment in chain for p in segment]
    assert all(a < b for a, b in zip(times, times[1:]))
    assert (chain[-1][-1].x, chain[-1][-1].y) == (100.0, 90.0)


@pytest.mark.parametrize("split_draw, entries", [(0.0, 2), (0.2999, 2), (0.3, 1)])
def test_long_leg_split(split_draw, entries):
    mouse = recorded(seed=5, script=[split_draw])
    chain = mouse.generate_batch([(0, 0), (1000, 0)], target_width=20)
    assert len(chain) == entries and mouse._rng.calls[0] == ("random", (), {})
    if entries == 1:
        return
    first, second = chain
    mid = (first[-1].x, first[-1].y)
    assert second[0].x == mid[0] and second[0].y == mid[1]
    assert 400.0 <= mid[0] <= 600.0 and abs(mid[1]) <= 8.0
    assert 0.08 <= second[0].t - first[-1].t <= 0.2
    assert [c[1] for c in mouse._rng.calls[1:3]] == [(0.4, 0.6), (-8.0, 8.0)]
    assert second[-1].x == 1000.0 and second[-1].y == 0.0


def test_mid_point_moves_along_the_left_hand_normal():
    # Offset draw +8 on a rightward leg: (-dy, dx) points down the screen.
    mouse = recorded(seed=5, script=[0.0, 0.5, 8.0])
    first, _ = mouse.generate_batch([(0, 0), (1000, 0)])
    assert (first[-1].x, first[-1].y) == (500.0, pytest.approx(8.0))


def test_overridden_generate_core_is_used_and_shifted():
    class Fixed(HumanMouse):
        def _generate_core(self, start, end, target_width=10.0):
            return [Point(start[0], start[1], 0.0), Point(end[0], end[1], 0.5)]

    mouse = Fixed()
    mouse._rng = RecordingRng(script=[0.1, 0.1])
    chain = mouse.generate_batch([(0, 0), (10, 0), (20, 0)])
    assert chain == [[Point(0, 0, 0.0), Point(10, 0, 0.5)], [Point(10, 0, 0.6), Point(20, 0, 1.1)]]


def test_bad_waypoint_fails_with_the_hosts_error_after_earlier_pairs():
    mouse = recorded()
    with pytest.raises(IndexError):
        mouse.generate_batch([(0, 0), (10, 10), (5,)])
    with pytest.raises(TypeError):
        mouse.generate_batch([(0, 0), ("a", "b")])
    assert mouse._rng.names[-1] == "uniform"  # the first pair's pause was drawn
