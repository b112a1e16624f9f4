"""The keystroke records: KeystrokeEvent, CorrectionSequence, TypingSession."""

import dataclasses
import inspect

import pytest

from velmora.typing.models.events import CorrectionSequence, KeystrokeEvent, TypingSession


def events_released_at(*releases):
    return [KeystrokeEvent("a", r - 50.0, r) for r in releases]


def test_records_are_dataclasses_with_text_annotations():
    assert [(f.name, f.type) for f in dataclasses.fields(KeystrokeEvent)] == [
        ("key", "str"), ("press_time_ms", "float"), ("release_time_ms", "float")]
    assert [(f.name, f.type) for f in dataclasses.fields(CorrectionSequence)] == [
        ("events", "List[KeystrokeEvent]"), ("original_error", "str"), ("corrected_to", "str")]
    assert [(f.name, f.type, f.default) for f in dataclasses.fields(TypingSession)] == [
        ("events", "List[KeystrokeEvent]", dataclasses.MISSING),
        ("text", "str", dataclasses.MISSING),
        ("started_at_ms", "float", 0.0)]
    for cls in (KeystrokeEvent, CorrectionSequence, TypingSession):
        assert cls.__module__ == "velmora.typing.models.events"
        assert cls.__hash__ is None


class TestKeystrokeEvent:
    @pytest.mark.parametrize("release, dwell", [(180.0, 80.0), (90.0, -10.0)])
    def test_dwell_is_release_minus_press_unclamped(self, release, dwell):
        assert KeystrokeEvent("a", 100.0, release).dwell_ms == dwell

    def test_fields_stored_as_given(self):
        e = KeystrokeEvent("Shift", 100, 180)
        assert e.key == "Shift" and type(e.press_time_ms) is int
        assert e.dwell_ms == 80 and type(e.dwell_ms) is int  # the host's own arithmetic
        assert KeystrokeEvent(key="a", press_time_ms=1.0, release_time_ms=2.0) == KeystrokeEvent("a", 1.0, 2.0)
        assert repr(KeystrokeEvent("a", 1.0, 2.0)) == "KeystrokeEvent(key='a', press_time_ms=1.0, release_time_ms=2.0)"

    def test_equal_but_unhashable(self):
        a, b = KeystrokeEvent("a", 1.0, 2.0), KeystrokeEvent("a", 1.0, 2.0)
        assert a == b and a is not b
        with pytest.raises(TypeError):
            {a}
        with pytest.raises(TypeError):
            hash(a)

    def test_dwell_is_read_only_and_follows_the_fields(self):
        e = KeystrokeEvent("a", 100.0, 180.0)
        with pytest.raises(AttributeError):
            e.dwell_ms = 5.0
        e.release_time_ms = 300.0
        assert e.dwell_ms == 200.0
        assert "dwell_ms" not in repr(e)
        assert "dwell_ms" not in [f.name for f in dataclasses.fields(e)]

    def test_from_press_and_dwell(self):
        e = KeystrokeEvent.from_press_and_dwell("a", 100.0, 80.0)
        assert e == KeystrokeEvent("a", 100.0, 180.0) and type(e) is KeystrokeEvent
        assert KeystrokeEvent.from_press_and_dwell(key="b", press_time=1.5, dwell_duration=2.0) == \
            KeystrokeEvent("b", 1.5, 3.5)

    def test_from_press_and_dwell_builds_the_callers_class_by_field_name(self):
        seen = {}

        class Logged(KeystrokeEvent):
            def __init__(self, **kwargs):
                seen.update(kwargs)
                super().__init__(**kwargs)

        e = Logged.from_press_and_dwell("x", 10.0, 5.0)
        assert type(e) is Logged
        assert seen == {"key": "x", "press_time_ms": 10.0, "release_time_ms": 15.0}

    def test_introspection(self):
        assert str(inspect.signature(KeystrokeEvent.from_press_and_dwell)) == \
            "(key: 'str', press_time: 'float', dwell_duration: 'float') -> 'KeystrokeEvent'"
        fget = KeystrokeEvent.dwell_ms.fget
        assert str(inspect.signature(fget)) == "(self) -> 'float'"
        assert fget.__qualname__ == "KeystrokeEvent.dwell_ms"
        assert fget.__module__ == "velmora.typing.models.events"


def test_correction_sequence_holds_its_list():
    events = events_released_at(100.0, 200.0)
    seq = CorrectionSequence(events, "x", "c")
    assert seq.events is events
    assert seq == CorrectionSequence(events=list(events), original_error="x", corrected_to="c")
    with pytest.raises(TypeError):
        CorrectionSequence(events)


class TestTypingSession:
    @pytest.mark.parametrize("events, text, started, duration, kpc, wpm", [
        ([], "hello", 0.0, 0.0, 0.0, 0.0),
        (events_released_at(100.0, 200.0), "", 0.0, 200.0, 0.0, 0.0),
        (events_released_at(*[6000.0 * i for i in range(1, 11)]), "abcdefghij", 0.0, 60000.0, 1.0, 2.0),
        (events_released_at(*[6000.0 * i for i in range(1, 15)]), "abcdefghij", 24000.0, 60000.0, 1.4, 2.0),
        # the last listed event counts, not the latest release
        (events_released_at(500.0, 200.0), "ab", 50.0, 150.0, 1.0, 0.4 / (150.0 / 60000.0)),
        (events_released_at(100.0, 200.0), "ab", 200.0, 0.0, 1.0, 0.0),
        (events_released_at(100.0, 200.0), "ab", 260.0, -60.0, 1.0, 0.4 / (-60.0 / 60000.0)),
    ])
    def test_derived_values(self, events, text, started, duration, kpc, wpm):
        s = TypingSession(events, text, started)
        assert s.total_duration_ms == duration
        assert s.net_characters == len(text)
        assert s.keystrokes_per_character == kpc
        assert s.words_per_minute == wpm

    def test_fourteen_keystrokes_for_ten_characters(self):
        s = TypingSession(events_released_at(*range(100, 1500, 100)), "abcdefghij")
        assert s.keystrokes_per_character == 1.4

    def test_characters_are_code_points(self):
        assert TypingSession([], "h\u00e9\u2026\U0001f600").net_characters == 4

    def test_derived_values_follow_the_fields(self):
        events = events_released_at(100.0)
        s = TypingSession(events, "a")
        assert s.events is events and s.started_at_ms == 0.0
        events.append(KeystrokeEvent("b", 200.0, 600.0))
        assert (s.total_duration_ms, s.keystrokes_per_character) == (600.0, 2.0)
        s.text = "abcd"
        assert s.keystrokes_per_character == 0.5
        for name in ("total_duration_ms", "net_characters", "keystrokes_per_character", "words_per_minute"):
            with pytest.raises(AttributeError):
                setattr(s, name, 1.0)
            assert name not in repr(s)
        assert s == TypingSession(list(events), "abcd", 0.0)

    @pytest.mark.parametrize("session, read, error", [
        (TypingSession(events_released_at(100.0), "a", "0"), "total_duration_ms", TypeError),
        (TypingSession([object()], "a"), "total_duration_ms", AttributeError),
        (TypingSession([], 5), "net_characters", TypeError),
        (TypingSession([], 5), "keystrokes_per_character", TypeError),
    ])
    def test_bad_fields_fail_when_read(self, session, read, error):
        with pytest.raises(error):
            getattr(session, read)

    def test_subclass_values_are_used(self):
        class Padded(TypingSession):
            @property
            def net_characters(self):
                return 20

        s = Padded(events_released_at(*[6000.0 * i for i in range(1, 11)]), "abcdefghij")
        assert s.keystrokes_per_character == 0.5
        assert s.words_per_minute == 4.0
