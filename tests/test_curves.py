"""Path curvature and path measures."""

import numpy as np
import pytest

from mouse_helpers import RecordingRng
from velmora.mouse._internal import curves


@pytest.mark.parametrize("dx, dy, expected", [
    (3.0, 4.0, (-0.8, 0.6)),
    (1.0, 0.0, (0.0, 1.0)),     # travel right: the right of travel is down the screen
    (0.0, 1.0, (-1.0, 0.0)),
    (0.0, 0.0, (0.0, 0.0)),
    (1e-10, 0.0, (0.0, 0.0)),
])
def test_perpendicular_unit(dx, dy, expected):
    assert curves.perpendicular_unit(dx, dy) == pytest.approx(expected)


@pytest.mark.parametrize("n, peak_at, expected", [
    (5, 0.35, [0, 0.811745, 0.874255, 0.322698, 3.7494e-33]),
    (11, 0.35, [0, 0.188255, 0.61126, 0.950484, 0.985471, 0.874255, 0.677302, 0.439732,
                0.215968, 0.057272, 3.7494e-33]),
    (3, 0.5, [0, 1, 3.7494e-33]),
    (2, 0.35, [0, 3.7494e-33]),
    (1, 0.35, [0.0]),
    (0, 0.35, []),
])
def test_curvature_offset_profile(n, peak_at, expected):
    profile = curves.curvature_offset_profile(n, peak_at)
    assert profile.dtype == np.float64 and len(profile) == n
    assert profile == pytest.approx(expected, rel=1e-5)


def test_curvature_offset_profile_default_peak_and_negative_count():
    assert list(curves.curvature_offset_profile(11)) == list(curves.curvature_offset_profile(11, 0.35))
    with pytest.raises(ValueError, match=r"Number of samples, -1, must be non-negative\."):
        curves.curvature_offset_profile(-1)


def _path(n=9):
    return np.linspace(0.0, 10.0, n), np.zeros(n)


@pytest.mark.parametrize("start, end, amount", [
    ((0, 0), (0, 0), 5.0),
    ((0, 0), (1.999, 0), 5.0),
    ((0, 0), (10, 0), 0.0),
    ((0, 0), (10, 0), -0.09),
])
def test_apply_curvature_declines_without_a_draw(start, end, amount):
    xs, ys = _path()
    rng = RecordingRng()
    out = curves.apply_curvature(xs, ys, start, end, amount, rng)
    assert out[0] is xs and out[1] is ys and rng.calls == []


@pytest.mark.parametrize("end, amount", [((2.0, 0.0), 0.1), ((10, 0), -0.1), ((10, 0), 3.0)])
def test_apply_curvature_bends_with_one_draw(end, amount):
    xs, ys = _path()
    before = (xs.copy(), ys.copy())
    rng = RecordingRng(script=[0.35])
    bx, by = curves.apply_curvature(xs, ys, (0, 0), end, amount, rng)
    assert rng.calls == [("normal", (0.35, 0.07), {})]
    assert bx is not xs and by is not ys
    np.testing.assert_array_equal(xs, before[0])  # the inputs are not written
    np.testing.assert_array_equal(ys, before[1])
    # Rightward travel: positive amounts bow down the screen (y > 0).
    assert list(bx) == list(xs)
    assert list(by) == list(amount * curves.curvature_offset_profile(9, 0.35))


@pytest.mark.parametrize("drawn, peak", [(0.9, 0.6), (0.1, 0.15), (0.4, 0.4)])
def test_peak_position_is_clipped(drawn, peak):
    xs, ys = _path(21)
    _, by = curves.apply_curvature(xs, ys, (0.0, 0.0), (10.0, 0.0), 2.0, RecordingRng(script=[drawn]))
    np.testing.assert_array_equal(by, 2.0 * curves.curvature_offset_profile(21, peak))


def test_positive_bow_lies_to_the_right_of_travel():
    xs, ys = _path(11)
    bx, by = curves.apply_curvature(xs, ys, (0, 0), (10, 0), 4.0, np.random.default_rng(3))
    assert (by[1:-1] > 0).all()
    deviations = curves.perpendicular_deviations(bx, by)
    assert deviations[1:-1] == pytest.approx(-by[1:-1])


def test_apply_curvature_accepts_lists_and_integer_points():
    bx, by = curves.apply_curvature([0, 5, 10], [0, 0, 0], [0, 0], (10, 0), 1.0, RecordingRng(script=[0.5]))
    assert bx.dtype == np.float64 and list(by) == [0.0, 1.0, pytest.approx(0.0)]


def test_path_measures():
    xs, ys = np.array([0.0, 3.0, 6.0]), np.array([0.0, 4.0, 8.0])
    assert curves.path_length(xs, ys) == 10.0
    assert curves.linearity_ratio(xs, ys) == 1.0
    assert list(curves.perpendicular_deviations(xs, ys)) == [0.0, 0.0, 0.0]
    assert curves.path_length([5.0], [5.0]) == 0.0 and curves.path_length([], []) == 0.0
    # Coinciding ends: ratio 1.0 and zero deviations, however far it wanders.
    loop = [1.0, 50.0, 1.0], [1.0, 70.0, 1.0]
    assert curves.linearity_ratio(*loop) == 1.0
    assert list(curves.perpendicular_deviations(*loop)) == [0.0, 0.0, 0.0]
    # Left of travel is positive: above a rightward chord.
    assert list(curves.perpendicular_deviations([0, 5, 10], [0, -2, 0])) == [0.0, 2.0, 0.0]


@pytest.mark.parametrize("fn, error, message", [
    (curves.linearity_ratio, IndexError, "index -1 is out of bounds for axis 0 with size 0"),
    (curves.perpendicular_deviations, IndexError, "index 0 is out of bounds for axis 0 with size 0"),
])
def test_path_measures_of_an_empty_path(fn, error, message):
    with pytest.raises(error, match=message):
        fn(np.array([]), np.array([]))


@pytest.mark.parametrize("fn", [curves.path_length, curves.linearity_ratio, curves.perpendicular_deviations])
def test_mismatched_lengths_fail_with_numpys_shape_error(fn):
    with pytest.raises(ValueError, match="operands could not be broadcast together"):
        fn(np.array([0.0, 1.0, 2.0, 9.0]), np.array([0.0, 1.0, 5.0]))




def _numpy_measures(xs, ys):
    """path_length, perpendicular_deviations and a bend, as numpy computes them."""
    def deviations():
        dx, dy = xs[-1] - xs[0], ys[-1] - ys[0]
        length = np.hypot(dx, dy)
        return np.zeros_like(xs) if length < 1e-9 else ((xs - xs[0]) * dy - (ys - ys[0]) * dx) / length

    def bend():
        profile = curves.curvature_offset_profile(len(xs), 0.3)
        return xs + (-0.8 * 6.0) * profile, ys + (0.6 * 6.0) * profile

    return [lambda: float(np.sum(np.hypot(np.diff(xs), np.diff(ys)))), deviations, bend]


def _library_measures(xs, ys):
    return [lambda: curves.path_length(xs, ys),
            lambda: curves.perpendicular_deviations(xs, ys),
            lambda: curves.apply_curvature(xs, ys, (0, 0), (30, 40), 6.0, RecordingRng(script=[0.3]))]


def _outcome(fn):
    try:
        return "value", np.asarray(fn(), dtype=float).tolist()
    except ValueError as e:
        return "error", str(e)


# Paths of unequal lengths behave as numpy's broadcasting makes them: a single
# sample (or a single step) stands against any length, other pairs fail.
@pytest.mark.parametrize("xs, ys", [
    ([0.0, 3.0], [0.0, 4.0, 8.0, 12.0]),
    ([0.0, 3.0, 6.0, 7.0], [2.0, 6.0]),
    ([5.0], [0.0, 1.0]),
    ([1.0], [0.0, 5.0, 10.0]),
    ([0.0, 4.0, 10.0], [2.0]),
    ([0.0, 4.0, 10.0], [2.0, 3.0]),
])
def test_unequal_lengths_follow_numpy_broadcasting(xs, ys):
    xs, ys = np.array(xs), np.array(ys)
    for expected, got in zip(_numpy_measures(xs, ys), _library_measures(xs, ys)):
        assert _outcome(got) == _outcome(expected)
