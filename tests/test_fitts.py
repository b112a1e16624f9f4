"""Fitts timing: index of difficulty, movement time, compliance ratio."""

import inspect
import math
from types import SimpleNamespace

import pytest

from velmora._shared import UserProfile
from velmora.mouse._internal import fitts


@pytest.mark.parametrize("distance, width, expected", [
    (100, 20, 3.321928),
    (100, 10, 4.321928),
    (100, 0.5, 8.643856),   # the width floor itself
    (100, 0.2, 8.643856),
    (100, 0, 8.643856),
    (100, -3, 8.643856),
    (2, 10, -1.321928),     # negative, not clamped
    (4, 10, -0.321928),
    (1.0, 10, -2.321928),
])
def test_index_of_difficulty(distance, width, expected):
    result = fitts.index_of_difficulty(distance, width)
    assert type(result) is float
    assert result == pytest.approx(expected, abs=1e-6)


@pytest.mark.parametrize("distance, width", [(0, 10), (-5, 10), (100, math.nan)])
def test_index_of_difficulty_degenerate_numbers_do_not_fail(distance, width):
    result = fitts.index_of_difficulty(distance, width)
    assert result == -math.inf if distance == 0 else math.isnan(result)


@pytest.mark.parametrize("distance, width, speed_factor, expected", [
    (100, 20, 1.0, 0.648543),
    (100, 10, 1.0, 0.805543),
    (100, 0, 1.0, 1.484085),
    (2, 10, 1.0, 0.06),          # negative index: floor
    (4, 10, 1.0, 0.076457),      # negative index, still above the floor
    (1.0, 10, 1.0, 0.06),
    (100, math.nan, 1.0, 0.06),  # NaN quotient: the floor comes first in max()
    (100, 20, 1.25, 0.518834),
    (100, 20, 0.8, 0.810678),
])
def test_movement_duration(distance, width, speed_factor, expected):
    profile = UserProfile(speed_factor=speed_factor)
    assert fitts.movement_duration(distance, width, profile) == pytest.approx(expected, abs=1e-6)


def test_movement_duration_is_the_formula_to_the_last_bit():
    p = UserProfile(fitts_a=0.1, fitts_b=0.2, speed_factor=1.1)
    id_ = fitts.index_of_difficulty(300.0, 12.0)
    assert fitts.movement_duration(300.0, 12.0, p) == max(0.06, (0.1 + 0.2 * id_) / 1.1)


def test_sub_pixel_distance_reads_neither_width_nor_profile():
    assert fitts.movement_duration(0.99, None, None) == 0.05
    assert fitts.movement_duration(0.99, 10, UserProfile(speed_factor=0)) == 0.05


def test_zero_speed_factor_is_a_division_error():
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        fitts.movement_duration(1.0, 10, UserProfile(speed_factor=0.0))


def test_any_object_with_the_three_fields_serves_as_profile():
    duck = SimpleNamespace(fitts_a=0.127, fitts_b=0.157, speed_factor=1)
    assert fitts.movement_duration(100, 20, duck) == fitts.movement_duration(100, 20, UserProfile())
    with pytest.raises(AttributeError):
        fitts.movement_duration(100, 20, SimpleNamespace(fitts_a=0.1, fitts_b=0.1))
    with pytest.raises(TypeError):
        fitts.movement_duration(100, 20, SimpleNamespace(fitts_a="a", fitts_b=0.1, speed_factor=1))


def test_fitts_compliance_ratio():
    p = UserProfile()
    assert fitts.fitts_compliance_ratio(1.3, 100, 20, p) == pytest.approx(2.004494, abs=1e-6)
    predicted = fitts.movement_duration(100, 20, p)
    assert fitts.fitts_compliance_ratio(predicted, 100, 20, p) == 1.0
    assert fitts.fitts_compliance_ratio(0.1, 0.5, None, None) == pytest.approx(2.0)


def test_interface():
    assert fitts.__doc__ is None and not hasattr(fitts, "__all__")
    sig = inspect.signature(fitts.movement_duration)
    assert list(sig.parameters) == ["distance", "target_width", "profile"]
    assert all(p.default is inspect.Parameter.empty for p in sig.parameters.values())
    assert fitts.movement_duration.__annotations__ == {
        "distance": "float", "target_width": "float", "profile": "UserProfile", "return": "float"}
    assert list(inspect.signature(fitts.fitts_compliance_ratio).parameters) == [
        "observed_duration", "distance", "target_width", "profile"]
    assert fitts.index_of_difficulty(target_width=20, distance=100) == fitts.index_of_difficulty(100, 20)
