"""The typing package surfaces: what each re-exports, in which order it loads,
and the help texts its classes show."""

import dataclasses
import importlib
import importlib.util
import inspect
import sys

import pytest

import velmora.typing
import velmora.typing.models
import velmora.typing.utils
from velmora.typing.models import events, profiles
from module_checks import check_import_attributes
from velmora.typing.utils import distributions, hand_map, text_metrics

RECORDS = ["KeystrokeEvent", "CorrectionSequence", "TypingSession", "TypistProfile"]
TYPING = RECORDS + ["SimulationEngine", "BotClassifier", "DetectionResult"]
UTILS = ["HandMap", "truncated_gaussian", "sample_dwell", "sample_flight", "bernoulli", "fit_gaussian",
         "coefficient_of_variation", "ks_test_uniformity", "word_frequency_rank"]


@pytest.mark.parametrize("package, names", [
    (velmora.typing, TYPING), (velmora.typing.models, RECORDS), (velmora.typing.utils, UTILS),
])
def test_all_lists_the_built_names_in_order(package, names):
    assert package.__all__ == names
    ns = {}
    exec(f"from {package.__name__} import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == sorted(names)


def test_names_are_the_defining_modules_objects():
    for surface in (velmora.typing, velmora.typing.models):
        assert surface.KeystrokeEvent is events.KeystrokeEvent
        assert surface.CorrectionSequence is events.CorrectionSequence
        assert surface.TypingSession is events.TypingSession
        assert surface.TypistProfile is profiles.TypistProfile
    assert velmora.typing.SimulationEngine is importlib.import_module("velmora.typing.simulation.engine").SimulationEngine
    assert not hasattr(velmora.typing.models, "SimulationEngine")
    utils = velmora.typing.utils
    assert utils.HandMap is hand_map.HandMap
    assert utils.word_frequency_rank is text_metrics.word_frequency_rank
    for name in UTILS[1:-1]:
        assert getattr(utils, name) is getattr(distributions, name)
    for name in ("_kolmogorov_cdf", "is_sentence_boundary", "is_punctuation_pause"):
        assert not hasattr(utils, name)
    assert (utils.distributions, utils.hand_map, utils.text_metrics) == (distributions, hand_map, text_metrics)


DETECTION = "velmora.typing.detection"


@pytest.mark.parametrize("name, is_package", [
    ("velmora.typing", True), ("velmora.typing.models", True), ("velmora.typing.models.events", False),
    ("velmora.typing.models.profiles", False), ("velmora.typing.utils", True),
    ("velmora.typing.utils.distributions", False), ("velmora.typing.utils.hand_map", False),
    ("velmora.typing.utils.text_metrics", False),
    ("velmora.typing.simulation", True), ("velmora.typing.simulation.engine", False),
    ("velmora.typing.simulation.timing", True), ("velmora.typing.simulation.timing.digraph", False),
    ("velmora.typing.simulation.timing.intraword", False), ("velmora.typing.simulation.timing.hesitation", False),
    ("velmora.typing.simulation.timing.fatigue", False), ("velmora.typing.simulation.timing.burst_pause", False),
    ("velmora.typing.simulation.errors", True), ("velmora.typing.simulation.errors.keyboard_layout", False),
    ("velmora.typing.simulation.errors.injector", False), ("velmora.typing.simulation.errors.correction", False),
    (DETECTION, True), (f"{DETECTION}.analyzer", False),
    (f"{DETECTION}.classifier", False), (f"{DETECTION}.features", True),
    (f"{DETECTION}.features.interval_stats", False), (f"{DETECTION}.features.alternation_bias", False),
    (f"{DETECTION}.features.intraword_curve", False), (f"{DETECTION}.features.error_profile", False),
    (f"{DETECTION}.features.paste_detector", False), (f"{DETECTION}.features.fatigue_trend", False),
])
def test_modules_are_real_modules(name, is_package):
    module = importlib.import_module(name)
    assert sys.modules[name] is module and module.__name__ == name
    # Of these only the two detection packages carry a help text.
    assert (module.__doc__ is None) == (name not in (DETECTION, f"{DETECTION}.features"))
    assert importlib.util.find_spec(name).name == name
    assert hasattr(module, "__path__") == is_package
    assert module.__package__ == (name if is_package else name.rpartition(".")[0])
    parent, _, child = name.rpartition(".")
    assert getattr(sys.modules[parent], child) is module
    check_import_attributes(name, is_package)


def test_every_public_class_and_member_has_a_help_text():
    # What help() and editors show. A record left without one gets the
    # dataclass machinery's signature text, which tells nothing more.
    checked, missing = set(), []
    for name, module in sorted(sys.modules.items()):
        if not name.startswith("velmora.typing"):
            continue
        for attr, cls in vars(module).items():
            if attr.startswith("_") or not isinstance(cls, type) or cls.__module__ != name:
                continue
            made = cls.__name__ + str(inspect.signature(cls)).replace(" -> None", "")
            docs = {f"{name}.{attr}": None if dataclasses.is_dataclass(cls) and cls.__doc__ == made else cls.__doc__}
            for key, member in vars(cls).items():
                if isinstance(member, (classmethod, staticmethod)):
                    member = member.__func__
                if not key.startswith("_") and (callable(member) or isinstance(member, property)):
                    docs[f"{name}.{attr}.{key}"] = member.__doc__
            checked |= set(docs)
            missing += [qualified for qualified, doc in docs.items() if not (doc or "").strip()]
    assert {"velmora.typing.models.events.TypingSession", "velmora.typing.models.events.TypingSession.net_characters",
            "velmora.typing.models.profiles.TypistProfile.novice",
            "velmora.typing.simulation.engine.SimulationEngine.reset_session"} <= checked
    assert missing == []


def test_load_order(run_python):
    out = run_python("""
        import sys
        import velmora
        names = [n for n in sys.modules if n.startswith("velmora.typing")]
        print(" ".join(names))
    """)
    names = out.split()
    order = lambda *mods: [names.index(m) for m in mods] == sorted(names.index(m) for m in mods)
    assert order("velmora.typing.models.events", "velmora.typing.models.profiles",
                 "velmora.typing.models", "velmora.typing")
    assert order("velmora.typing.utils.distributions", "velmora.typing.utils.hand_map",
                 "velmora.typing.utils.text_metrics", "velmora.typing.utils")


def test_typing_root_loads_the_utilities_the_engine_and_the_classifier_first(run_python):
    # velmora.typing's own imports are the records, the profile, the engine
    # and the classifier; the engine's imports bring in the utilities and the
    # models, so all of them have loaded before the root has.
    out = run_python("""
        import sys
        import velmora
        print(" ".join(n for n in sys.modules if n.startswith("velmora")))
    """)
    names = out.split()
    modules = ["velmora.typing.models", "velmora.typing.utils", "velmora.typing.simulation.engine",
               "velmora.typing.simulation", "velmora.typing.detection.classifier", "velmora.typing"]
    assert [names.index(m) for m in modules] == sorted(names.index(m) for m in modules)
