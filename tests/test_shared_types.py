"""The shared mouse records and the generator factory."""

import copy
import dataclasses
import inspect
import pickle
import typing

import numpy as np
import pytest

import velmora._shared as shared
from velmora._shared import DetectionResult, FeatureVector, Point, Trajectory, UserProfile
from velmora._shared.rng import make_rng

PROFILE_DEFAULTS = {
    "fitts_a": 0.127, "fitts_b": 0.157, "undershoot_ratio": 0.9, "undershoot_noise": 0.05,
    "neuromotor_noise_k": 0.04, "curvature_bias": 0.08, "curvature_noise": 0.04,
    "submovement_mean": 2.8, "submovement_std": 0.6, "correction_aggressiveness": 0.92,
    "jitter_amplitude": 0.4, "sample_rate": 100.0, "speed_factor": 1.0,
}

FEATURE_FIELDS = [
    ("linearity_ratio", "float"), ("max_abs_deviation", "float"), ("avg_deviation", "float"),
    ("area_under_curve", "float"), ("time_to_peak_velocity_ratio", "float"),
    ("velocity_peak_to_mean_ratio", "float"), ("velocity_cv", "float"),
    ("deceleration_tail_ratio", "float"), ("estimated_submovement_count", "int"),
    ("has_overshoot", "bool"), ("correction_distance", "float"), ("x_direction_flips", "int"),
    ("y_direction_flips", "int"), ("jitter_density", "float"), ("inter_sample_cv", "float"),
    ("duration_seconds", "float"), ("distance_pixels", "float"), ("fitts_ratio", "float"),
]


def test_surface():
    assert shared.__all__ == ["Point", "Trajectory", "UserProfile", "FeatureVector", "DetectionResult"]
    assert shared.__doc__ is None
    assert not hasattr(shared, "make_rng")
    ns = {}
    exec("from velmora._shared import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == sorted(shared.__all__)


def test_records_are_dataclasses_with_text_annotations():
    for cls in (Point, UserProfile, FeatureVector, DetectionResult):
        assert dataclasses.is_dataclass(cls)
        assert cls.__module__ == "velmora._shared.types"
    assert [(f.name, f.type) for f in dataclasses.fields(Point)] == [("x", "float"), ("y", "float"), ("t", "float")]
    assert [(f.name, f.type) for f in dataclasses.fields(FeatureVector)] == FEATURE_FIELDS
    assert [(f.name, f.type) for f in dataclasses.fields(DetectionResult)] == [
        ("label", "str"), ("confidence", "float"), ("is_human", "bool"),
        ("features", "FeatureVector"), ("explanations", "List[str]")]
    assert str(inspect.signature(Point)) == "(x: 'float', y: 'float', t: 'float') -> None"


def test_help_texts():
    assert UserProfile.__doc__ == ("Per-user movement personality. Varies across individuals.\n"
                                   "Defaults are drawn from the empirical centre of the population.")
    assert FeatureVector.__doc__ == "Scalar features extracted from a trajectory for detection."
    assert DetectionResult.__doc__ == "Output of MovementDetector.classify()."


class TestPoint:
    def test_positional_and_named_are_equal_and_hash_alike(self):
        a, b = Point(1.0, 2.0, 0.5), Point(x=1.0, y=2.0, t=0.5)
        assert a == b and hash(a) == hash(b) == hash((1.0, 2.0, 0.5))
        assert len({a, b}) == 1
        assert a != (1.0, 2.0, 0.5)
        assert repr(a) == "Point(x=1.0, y=2.0, t=0.5)"

    def test_values_are_stored_unconverted(self):
        p = Point(1, 2, 3)
        assert type(p.x) is int and p == Point(1.0, 2.0, 3.0)

    @pytest.mark.parametrize("mutate", [
        lambda p: setattr(p, "x", 5.0),
        lambda p: delattr(p, "y"),
    ])
    def test_frozen(self, mutate):
        p = Point(1.0, 2.0, 0.5)
        with pytest.raises(dataclasses.FrozenInstanceError):
            mutate(p)
        assert p == Point(1.0, 2.0, 0.5)

    def test_no_ordering(self):
        with pytest.raises(TypeError):
            Point(0, 0, 0) < Point(1, 1, 1)

    @pytest.mark.parametrize("args, kwargs", [((1.0, 2.0), {}), ((1.0, 2.0, 3.0, 4.0), {}),
                                              ((1.0, 2.0, 3.0), {"z": 1})])
    def test_bad_construction(self, args, kwargs):
        with pytest.raises(TypeError):
            Point(*args, **kwargs)


def test_trajectory_is_an_alias():
    assert Trajectory == typing.List[Point]
    with pytest.raises(TypeError):
        isinstance([], Trajectory)


class TestUserProfile:
    def test_defaults(self):
        assert dataclasses.asdict(UserProfile()) == PROFILE_DEFAULTS
        assert all(f.type == "float" for f in dataclasses.fields(UserProfile))
        assert UserProfile() == UserProfile()

    def test_one_field_by_name(self):
        p = UserProfile(speed_factor=1.5)
        diff = {k for k, v in dataclasses.asdict(p).items() if v != PROFILE_DEFAULTS[k]}
        assert diff == {"speed_factor"}

    def test_mutable_and_unhashable(self):
        p = UserProfile()
        p.sample_rate = 60.0
        assert p.sample_rate == 60.0 and p != UserProfile()
        with pytest.raises(TypeError):
            {p}

    def test_stores_anything(self):
        assert UserProfile(undershoot_noise=-1).undershoot_noise == -1


def test_feature_vector_defaults():
    fv = FeatureVector()
    values = dataclasses.asdict(fv)
    assert [type(values[name]).__name__ for name, _ in FEATURE_FIELDS] == [t for _, t in FEATURE_FIELDS]
    assert not any(values.values())


class TestDetectionResult:
    def test_fresh_defaults(self):
        a, b = DetectionResult("bot", 0.0, False), DetectionResult("bot", 0.0, False)
        assert a == b
        assert a.features is not b.features and a.explanations is not b.explanations
        assert a.features == FeatureVector()
        a.explanations.append("[x] y")
        assert b.explanations == [] and a != b

    def test_is_human_is_required(self):
        with pytest.raises(TypeError):
            DetectionResult("human", 0.9)

    def test_prints_nested_records(self):
        r = DetectionResult(label="human", confidence=0.5, is_human=True, explanations=["a"])
        assert repr(r).startswith("DetectionResult(label='human', confidence=0.5, is_human=True, "
                                  "features=FeatureVector(linearity_ratio=0.0,")
        assert repr(r).endswith("fitts_ratio=0.0), explanations=['a'])")


@pytest.mark.parametrize("record", [
    Point(1.0, 2.0, 3.0), UserProfile(sample_rate=60.0),
    DetectionResult("human", 0.8, True, FeatureVector(fitts_ratio=1.2), ["r"]),
])
def test_pickle_copy_replace(record):
    assert pickle.loads(pickle.dumps(record)) == record
    assert copy.deepcopy(record) == record
    field = dataclasses.fields(record)[0].name
    changed = dataclasses.replace(record, **{field: "other"})
    assert getattr(changed, field) == "other" and type(changed) is type(record)


class TestMakeRng:
    def test_interface(self):
        assert str(inspect.signature(make_rng)) == "(seed: 'int | None' = None) -> 'np.random.Generator'"
        assert make_rng.__doc__ == "Return a seeded Generator. None = non-deterministic."
        assert make_rng.__module__ == "velmora._shared.rng"

    def test_seed_gives_numpys_stream(self):
        a, b = make_rng(42), make_rng(seed=42)
        ref = np.random.default_rng(42)
        assert isinstance(a, np.random.Generator) and a is not b
        assert a.standard_normal() == b.standard_normal() == ref.standard_normal()
        assert a.normal(0, 1, size=5).tolist() == ref.normal(0, 1, size=5).tolist()

    def test_unseeded_streams_differ(self):
        assert make_rng().random(4).tolist() != make_rng().random(4).tolist()

    def test_numpy_errors_pass_through(self):
        with pytest.raises(ValueError):
            make_rng(-1)
