"""TypistProfile and its presets."""

import dataclasses

import pytest

from velmora.typing.models.profiles import TypistProfile

FIELDS = [
    ("base_wpm", "float"), ("error_rate", "float"),
    ("correction_style", "Literal['immediate', 'delayed']"), ("fatigue_coefficient", "float"),
    ("hesitation_word_length_threshold", "int"), ("hesitation_frequency_threshold", "int"),
    ("burst_pause_scale", "float"), ("hand_alternation_bonus_ms", "float"),
    ("intraword_curve_sharpness", "float"),
]

PRESETS = {
    "average": (60.0, 0.03, "immediate", 0.0002, 7, 5000, 1.0, 45.0, 0.3),
    "expert": (80.0, 0.01, "immediate", 0.0001, 10, 8000, 0.7, 30.0, 0.15),
    "novice": (25.0, 0.06, "delayed", 0.0005, 5, 3000, 1.8, 60.0, 0.5),
}


def values(profile):
    return tuple(getattr(profile, name) for name, _ in FIELDS)


def test_fields_in_order_with_the_average_defaults():
    assert [(f.name, f.type) for f in dataclasses.fields(TypistProfile)] == FIELDS
    assert values(TypistProfile()) == PRESETS["average"]
    assert TypistProfile() == TypistProfile.average()
    assert repr(TypistProfile()) == (
        "TypistProfile(base_wpm=60.0, error_rate=0.03, correction_style='immediate', "
        "fatigue_coefficient=0.0002, hesitation_word_length_threshold=7, "
        "hesitation_frequency_threshold=5000, burst_pause_scale=1.0, "
        "hand_alternation_bonus_ms=45.0, intraword_curve_sharpness=0.3)")
    assert TypistProfile.__hash__ is None


@pytest.mark.parametrize("name", PRESETS)
def test_presets(name):
    profile = getattr(TypistProfile, name)()
    assert values(profile) == PRESETS[name]
    # thresholds are ints, every other number a float
    assert [type(v) for v in values(profile)] == [float, float, str, float, int, int, float, float, float]
    assert TypistProfile(*PRESETS[name]) == profile


def test_presets_differ_from_the_defaults_where_listed():
    default = values(TypistProfile())
    differs = lambda p: [n for (n, _), a, b in zip(FIELDS, values(p), default) if a != b]
    assert differs(TypistProfile.expert()) == [n for n, _ in FIELDS if n != "correction_style"]
    assert differs(TypistProfile.novice()) == [n for n, _ in FIELDS]


def test_each_call_makes_a_new_profile():
    a, b = TypistProfile.expert(), TypistProfile.expert()
    assert a == b and a is not b
    a.error_rate = 0.5
    assert b.error_rate == 0.01 and TypistProfile.expert().error_rate == 0.01


def test_one_field_by_name_and_nothing_validated():
    p = TypistProfile(correction_style="delayed")
    assert values(p) == PRESETS["average"][:2] + ("delayed",) + PRESETS["average"][3:]
    odd = TypistProfile(correction_style="whenever", error_rate="high")
    assert (odd.correction_style, odd.error_rate) == ("whenever", "high")


@pytest.mark.parametrize("name", PRESETS)
def test_presets_build_the_callers_class(name):
    calls = []

    class Mine(TypistProfile):
        def __init__(self, *args, **kwargs):
            calls.append((args, kwargs))
            super().__init__(*args, **kwargs)

    p = getattr(Mine, name)()
    assert type(p) is Mine and values(p) == PRESETS[name]
    args, kwargs = calls[0]
    assert args == ()
    # average passes nothing; the others pass all nine fields by name
    assert kwargs == ({} if name == "average" else dict(zip([n for n, _ in FIELDS], PRESETS[name])))
