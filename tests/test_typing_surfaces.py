"""The typing package surfaces: what each re-exports, in which order it loads."""

import importlib
import importlib.util
import sys

import pytest

import velmora.typing
import velmora.typing.models
import velmora.typing.utils
from velmora.typing.models import events, profiles
from velmora.typing.utils import distributions, hand_map, text_metrics

RECORDS = ["KeystrokeEvent", "CorrectionSequence", "TypingSession", "TypistProfile"]
ROOT = RECORDS + ["SimulationEngine"]
UTILS = ["HandMap", "truncated_gaussian", "sample_dwell", "sample_flight", "bernoulli", "fit_gaussian",
         "coefficient_of_variation", "ks_test_uniformity", "word_frequency_rank"]


@pytest.mark.parametrize("package, names", [
    (velmora.typing, ROOT), (velmora.typing.models, RECORDS), (velmora.typing.utils, UTILS),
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
])
def test_modules_are_real_modules(name, is_package):
    module = importlib.import_module(name)
    assert sys.modules[name] is module and module.__name__ == name
    assert module.__doc__ is None
    assert importlib.util.find_spec(name).name == name
    assert hasattr(module, "__path__") == is_package
    assert module.__package__ == (name if is_package else name.rpartition(".")[0])
    parent, _, child = name.rpartition(".")
    assert getattr(sys.modules[parent], child) is module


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


def test_typing_root_loads_the_utilities_through_the_engine(run_python):
    # velmora.typing's own imports are the records, the profile and the
    # engine; the engine's imports bring in the utilities and the models, so
    # all of them have loaded before the root has.
    out = run_python("""
        import sys
        import velmora
        names = [n for n in sys.modules if n.startswith("velmora")]
        print(names.index("velmora.typing.utils") < names.index("velmora.typing.simulation.engine")
              < names.index("velmora.typing.simulation") < names.index("velmora.typing"))
    """)
    assert out.strip() == "True"
