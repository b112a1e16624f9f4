"""What callers ordinarily do with the library's records and classes leaves
every fast road on; a change that could alter how the library builds or
reads an instance turns its road off, until it is undone."""

import contextlib
import copy
import dataclasses
import inspect
import io
import pathlib
import pickle
import typing

import numpy as np
import pytest

import roads
from velmora._shared import FeatureVector, Point, UserProfile
from velmora.mouse import HumanMouse, MouseExecutor, MovementDetector
from velmora.mouse._internal.kinematics import Submovement
from velmora.typing import (BotClassifier, CorrectionSequence, DetectionResult, KeystrokeEvent, SimulationEngine,
                            TypingSession, TypistProfile)
from velmora.typing.detection import SessionAnalyzer
from velmora.typing.detection.features import FeatureResult, IntervalStatsFeature
from velmora.typing.simulation.errors import ErrorInjector, KeyboardLayout
from velmora.typing.simulation.errors.injector import ErrorDecision
from velmora.typing.utils import HandMap

TEXT = "The quick brown fox jumps over the lazy dog. Then it naps, and wakes, and naps again."


def events():
    np.random.seed(3)
    return SimulationEngine(TypistProfile(error_rate=0.3)).type_text(TEXT)


def the_library_objects():
    """An instance of every record and of every class whose namespace a
    fast road reads."""
    typed = events()
    path = HumanMouse(seed=2).generate((0, 0), (300, 120))
    return [
        Point(1.0, 2.0, 0.5), UserProfile(), FeatureVector(), MovementDetector().classify(path),
        Submovement(1.0, 2.0, 0.0, 0.3), HumanMouse(seed=4), MovementDetector(), MouseExecutor,
        typed[0], CorrectionSequence(typed[:1], typed[1:2], 1), TypingSession(typed, TEXT), TypistProfile(),
        ErrorDecision("substitution", ["x"], "c"), FeatureResult(0.5, ["A"], {"a": 1.0}),
        BotClassifier().classify(typed), SimulationEngine(TypistProfile()), BotClassifier(), HandMap(),
        KeyboardLayout(), IntervalStatsFeature(), SessionAnalyzer(typed),
    ]


def helped(obj):
    with contextlib.redirect_stdout(io.StringIO()):
        help(obj)


def signature(obj):
    cls = obj if isinstance(obj, type) else type(obj)
    inspect.signature(cls)
    inspect.signature(cls, eval_str=True)


USES = {
    "pickle": lambda obj: pickle.loads(pickle.dumps(obj)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    "dataclasses.replace": lambda obj: dataclasses.is_dataclass(obj) and dataclasses.replace(obj),
    "dataclasses.asdict": lambda obj: dataclasses.is_dataclass(obj) and dataclasses.asdict(obj),
    "dataclasses.fields": lambda obj: dataclasses.is_dataclass(obj) and dataclasses.fields(obj),
    "help": helped,
    "inspect.signature": signature,
    "typing.get_type_hints": lambda obj: typing.get_type_hints(obj if isinstance(obj, type) else type(obj)),
    "repr": repr,
    "==": lambda obj: obj == copy.copy(obj),
    "hash": lambda obj: obj.__hash__ is None or hash(obj),
}


def fast_roads():
    """A call on each fast road, and the roads each took."""
    np.random.seed(0)
    engine, classifier = SimulationEngine(TypistProfile(error_rate=0.3)), BotClassifier()
    injector = ErrorInjector(TypistProfile(error_rate=1.0), KeyboardLayout())
    mouse, detector = HumanMouse(seed=1), MovementDetector()
    took = {}
    with roads.taken() as took["type_text"]:
        typed = engine.type_text(TEXT)
    with roads.taken() as took["classify"]:
        classifier.classify(typed)
    with roads.taken() as took["decide"]:
        injector.decide("g", "h")
    with roads.taken() as took["generate"]:
        path = mouse.generate((10, 10), (500, 300), 20)
    with roads.taken() as took["mouse classify"]:
        detector.classify(path)
    return took, len(typed)


def assert_fast(took, n_events):
    assert took["type_text"] == {"typed in the core": len(TEXT), "drawn in C": took["type_text"]["drawn in C"],
                                 "built directly": n_events}
    assert took["classify"] == {"analysed in one pass": 6, "built directly": 7}
    assert took["decide"] == {"drawn in C": took["decide"]["drawn in C"], "built directly": 1}
    if roads.generator_draws_in_c():
        assert "drawn through Python" not in took["generate"] and took["generate"]["drawn in C"] > 0
    else:
        assert "drawn in C" not in took["generate"]
    assert "built by calling the class" not in took["generate"] | took["mouse classify"]


@pytest.mark.parametrize("use", USES)
def test_an_ordinary_use_leaves_every_fast_road_on(use):
    assert_fast(*fast_roads())
    for obj in the_library_objects():
        USES[use](obj)
    assert_fast(*fast_roads())


def the_library_classes():
    classes = []
    for obj in the_library_objects():
        cls = obj if isinstance(obj, type) else type(obj)
        if cls not in classes:
            classes.append(cls)
    return classes


# Entries of a class that no road reads: a library's cache under a name of
# either shape, and one the class is made with (which a class cannot lose).
FOREIGN = {"__somelib_cache__": True, "_somelib_cache": True, "__doc__": False}


@pytest.mark.parametrize("key", FOREIGN)
def test_a_foreign_entry_on_every_class_leaves_every_fast_road_on(key):
    classes = the_library_classes()
    own = {cls: vars(cls)[key] for cls in classes if key in vars(cls)}
    try:
        for cls in classes:
            setattr(cls, key, {})
        assert_fast(*fast_roads())
        for cls in classes:
            setattr(cls, key, {"cached": cls})
        assert_fast(*fast_roads())
        for cls in classes:
            if FOREIGN[key]:
                delattr(cls, key)
        assert_fast(*fast_roads())
    finally:
        for cls, value in own.items():
            setattr(cls, key, value)
    assert_fast(*fast_roads())


def forwarding_init(cls):
    own = cls.__init__
    return lambda self, *args, **kwargs: own(self, *args, **kwargs)


def forwarding_new(cls, *args, **kwargs):
    return object.__new__(cls)


def forwarding_setattr(self, name, value):
    object.__setattr__(self, name, value)


def forwarding_getattribute(self, name):
    return object.__getattribute__(self, name)


def key_property():
    return property(lambda self: self.__dict__["key"], lambda self, value: self.__dict__.__setitem__("key", value))


DELETED = object()


# Writes to a record class that could change how an instance is built or
# read, though each here but the deletion keeps what it gives: the road is
# off while it stands.
CHANGES = {
    "the event's __init__": (KeystrokeEvent, "__init__", lambda: forwarding_init(KeystrokeEvent), "type_text"),
    "the event's __init__ deleted": (KeystrokeEvent, "__init__", lambda: DELETED, "type_text"),
    "the event's __new__": (KeystrokeEvent, "__new__", lambda: forwarding_new, "type_text"),
    "the event's __getattribute__": (KeystrokeEvent, "__getattribute__", lambda: forwarding_getattribute,
                                     "type_text"),
    "the event's __setattr__": (KeystrokeEvent, "__setattr__", lambda: forwarding_setattr, "type_text"),
    "a property over the event's key": (KeystrokeEvent, "key", key_property, "type_text"),
    "the result's __init__": (DetectionResult, "__init__", lambda: forwarding_init(DetectionResult), "classify"),
    "the decision's __init__": (ErrorDecision, "__init__", lambda: forwarding_init(ErrorDecision), "decide"),
}


# Changes to how an event's fields are read: the classifier reads the events
# through objects while they stand.
READ_OTHERWISE = {"the event's __getattribute__", "a property over the event's key"}


# A change the process cannot wholly undo: once a class's __new__ is set,
# CPython calls it through the class's slot for good, and with it deleted
# again the class refuses its field values. Its case runs in a fresh
# interpreter.
UNDONE_ONLY_IN_PART = {"the event's __new__"}

TESTS = str(pathlib.Path(__file__).resolve().parent)


@pytest.mark.parametrize("restore", ["set back", "deleted and set again"])
@pytest.mark.parametrize("change", CHANGES)
def test_a_change_to_a_record_class_turns_its_road_off_until_undone(run_python, change, restore):
    if change in UNDONE_ONLY_IN_PART:
        run_python(f"""
            import sys
            sys.path.insert(0, {TESTS!r})
            from test_ordinary_uses import changed_and_undone
            changed_and_undone({change!r}, {restore!r})
        """)
    else:
        changed_and_undone(change, restore)


def changed_and_undone(change, restore):
    cls, attr, make, call = CHANGES[change]
    own = vars(cls).get(attr)
    value = make()
    if value is DELETED:
        delattr(cls, attr)
    else:
        setattr(cls, attr, value)
    try:
        if value is DELETED:
            # object's own __init__ then takes no field values, as the
            # library's functions find when they call the class.
            with roads.taken() as off, pytest.raises(TypeError, match=r"^KeystrokeEvent\(\) takes no arguments$"):
                fast_roads()
        else:
            took = fast_roads()[0]
            off = took[call]
            if change in READ_OTHERWISE:
                assert took["classify"] == {"analysed through objects": 6, "built directly": 7}
    finally:
        if own is None:
            delattr(cls, attr)
        else:
            if restore == "deleted and set again" and attr in vars(cls):
                delattr(cls, attr)
            setattr(cls, attr, own)
    assert "built by calling the class" in off
    if call == "type_text":
        assert "typed in the core" not in off
    assert_fast(*fast_roads())
