"""The package tree: modules, help texts, version, load order, star imports."""

import _compat_pickle
import copy
import ctypes
import dataclasses
import enum
import fractions
import functools
import gc
import importlib
import importlib.machinery
import importlib.util
import inspect
import io
import math
import operator
import pathlib
import pickle
import random
import re
import signal
import subprocess
import sys
import textwrap
import tomllib
import types
import weakref
from unittest import mock

import cloudpickle
import dill
import numpy as np
import pytest

import velmora
from module_checks import check_import_attributes

ROOT_DOC_LINES = [
    None,  # the one-line description, checked on its own
    "",
    "Two domains, one consistent API:",
    "",
    "    velmora.mouse   \u2014 human-like mouse trajectory generation (HumanMouse),",
    "                      replay (MouseExecutor) and detection (MovementDetector).",
    "    velmora.typing  \u2014 human-like keystroke simulation (SimulationEngine) and",
    "                      keystroke-based bot detection (BotClassifier).",
    "",
    "Both subpackages are data generators: they produce timed event data",
    "(trajectories / keystroke events) and never touch the OS by default. Cursor",
    "replay is opt-in via velmora.mouse.MouseExecutor (requires the `mouse-control`",
    "extra).",
    "",
    "Quick start:",
    "",
    "    from velmora.mouse import HumanMouse, MovementDetector",
    "    from velmora.typing import SimulationEngine, BotClassifier, TypistProfile",
]


def test_root_help_text():
    doc = velmora.__doc__
    assert doc.endswith("\n") and not doc.endswith("\n\n")
    lines = doc[:-1].split("\n")
    assert len(lines) == 18
    assert lines[0].startswith("velmora \u2014 ") and len(lines[0]) > len("velmora \u2014 ")
    assert lines[1:] == ROOT_DOC_LINES[1:]


def test_version_is_shared_object():
    import velmora._version

    with open(pathlib.Path(__file__).parents[1] / "pyproject.toml", "rb") as f:
        version = tomllib.load(f)["project"]["version"]
    assert velmora.__version__ == version
    assert velmora.__version__ is velmora._version.__version__
    assert velmora._version.__doc__ is None


def test_root_surface():
    assert velmora.__all__ == ["__version__", "mouse", "typing"]
    assert velmora.mouse is sys.modules["velmora.mouse"]
    assert velmora.typing is sys.modules["velmora.typing"]


@pytest.mark.parametrize("name, doc_is_none", [
    ("velmora", False),
    ("velmora.mouse", True),
    ("velmora.mouse._internal", True),
    ("velmora._version", True),
    ("velmora._shared", True),
    ("velmora._shared.types", True),
    ("velmora._shared.rng", True),
    ("velmora.mouse.movement", False),
    ("velmora.mouse._internal.fitts", True),
    ("velmora.mouse._internal.kinematics", False),
    ("velmora.mouse._internal.curves", True),
    ("velmora.mouse._internal.noise", True),
    ("velmora.mouse._internal.features", True),
    ("velmora.mouse.detector", False),
    ("velmora.mouse.executor", False),
])
def test_modules_are_real_modules(name, doc_is_none):
    module = importlib.import_module(name)
    assert sys.modules[name] is module
    assert module.__name__ == name
    assert (module.__doc__ is None) == doc_is_none
    found = importlib.util.find_spec(name)
    assert found.name == name
    is_package = hasattr(module, "__path__")
    assert module.__package__ == (name if is_package else name.rpartition(".")[0])
    parent, _, child = name.rpartition(".")
    if parent:
        assert getattr(sys.modules[parent], child) is module
    check_import_attributes(name, is_package)


def test_every_module_is_in_a_table_of_modules():
    import test_typing_surfaces

    tables = [test_modules_are_real_modules, test_typing_surfaces.test_modules_are_real_modules]
    listed = {row[0] for table in tables for row in table.pytestmark[0].args[1]}
    assert listed == {name for name in sys.modules if name == "velmora" or name.startswith("velmora.")}


def test_every_module_reloads_and_works_after(run_python):
    out = run_python("""
        import importlib, pickle, sys
        import velmora
        names = [n for n in sys.modules if n == "velmora" or n.startswith("velmora.")]
        for name in names:
            assert importlib.reload(sys.modules[name]) is sys.modules[name], name
        # Taken out of sys.modules and imported anew, a module comes back as made.
        movement = sys.modules.pop("velmora.mouse.movement")
        del velmora.mouse.movement
        import velmora.mouse.movement
        assert sys.modules["velmora.mouse.movement"] is velmora.mouse.movement is movement
        import numpy as np
        from velmora.mouse import HumanMouse, MovementDetector
        from velmora.typing import BotClassifier, SimulationEngine, TypistProfile
        path = HumanMouse(seed=1).generate((0, 0), (300, 100))
        np.random.seed(1)
        events = SimulationEngine(TypistProfile()).type_text("Reloaded, and still typing.")
        print(len(names), MovementDetector().classify(path).label, BotClassifier().classify(events).verdict)
        print(pickle.loads(pickle.dumps(HumanMouse.random_profile)) == HumanMouse.random_profile)
        try:
            import velmora.nothing
        except ModuleNotFoundError as e:
            print(e)
    """)
    lines = out.splitlines()
    count, label, verdict = lines[0].split(" ", 2)
    assert int(count) == 45 and label in ("human", "bot") and verdict
    assert lines[1:] == ["True", "No module named 'velmora.nothing'"]


@pytest.mark.parametrize("call, message", [
    (lambda loader: loader.exec_module(types.ModuleType("velmora.mouse")),
     "the velmora extension makes each of its modules once, and 'velmora.mouse' is none of them"),
    (lambda loader: loader.create_module(importlib.machinery.ModuleSpec("velmora.nothing", loader)),
     "'velmora.nothing' is not a module of the velmora extension"),
])
def test_the_loader_refuses_a_module_it_did_not_make(call, message):
    loader = velmora.mouse.__loader__
    with pytest.raises(ImportError) as caught:
        call(loader)
    assert str(caught.value) == message and caught.value.name == message.split("'")[1]


# The names the finder answers for: the package's own modules, and no other.
@pytest.mark.parametrize("fullname, answered", [
    ("velmora", True),
    ("velmora.mouse", True),
    ("velmora.typing.detection.features.fatigue_trend", True),
    ("velmora_helpers", False),  # a module of the caller's, beside the package
    ("velmorax", False),
    ("velmora.", False),
    ("velmora.nothing", False),
    ("velmora.mouse.movement.HumanMouse", False),
    ("Velmora", False),
    ("velmora\ud800", False),
    (b"velmora", False),
    (None, False),
])
def test_the_finder_answers_for_the_packages_modules_alone(fullname, answered):
    spec = velmora.mouse.__loader__.find_spec(fullname, None, None)
    if answered:
        assert spec is sys.modules[fullname].__spec__
    else:
        assert spec is None


def test_a_callers_module_named_like_the_package_is_found(run_python, tmp_path):
    (tmp_path / "velmora_helpers.py").write_text("ANSWER = 42\n")
    out = run_python(f"""
        import sys
        sys.path.insert(0, {str(tmp_path)!r})
        import velmora, velmora_helpers
        print(velmora_helpers.ANSWER, velmora_helpers.__file__.endswith("velmora_helpers.py"))
    """)
    assert out.split() == ["42", "True"]


def test_one_finder_whatever_is_done_to_sys_modules(run_python):
    out = run_python("""
        import importlib, sys, threading
        import velmora
        finder = velmora.mouse.__loader__
        before = [f for f in sys.meta_path if f is not finder]
        for _ in range(20):
            del sys.modules["velmora"]
            import velmora
        importlib.reload(velmora)
        importlib.reload(velmora.mouse)

        def again():
            for _ in range(10):
                sys.modules.pop("velmora", None)
                importlib.import_module("velmora")

        threads = [threading.Thread(target=again) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        import velmora
        ours = [f for f in sys.meta_path if f is finder or type(f).__module__ == "velmora"]
        print(len(ours), ours[0] is finder, [f for f in sys.meta_path if f is not finder] == before)
        print(sys.meta_path.index(finder) + 1 == sys.meta_path.index(importlib.machinery.PathFinder))
        print(velmora.typing.__loader__ is finder, sys.modules["velmora"] is velmora)
    """)
    assert out.split() == ["1", "True", "True", "True", "True", "True"]


def test_the_finder_is_no_name_of_the_package_and_cannot_be_changed():
    finder = velmora.mouse.__loader__
    # Only as every module's loader, as the import system binds one.
    assert not any(v is finder or v is type(finder) for name, module in sys.modules.items()
                   if name == "velmora" or name.startswith("velmora.")
                   for key, v in vars(module).items() if key not in ("__loader__", "__spec__"))
    for change in (lambda: setattr(type(finder), "find_spec", None), lambda: setattr(finder, "find_spec", None),
                   lambda: type(finder)(), lambda: type("Finder", (type(finder),), {}),
                   lambda: pickle.dumps(finder), lambda: pickle.dumps(type(finder))):
        with pytest.raises((TypeError, AttributeError, pickle.PicklingError)):
            change()


@pytest.mark.parametrize("module, answer", [
    ("velmora.mouse.movement", "No code object available for velmora.mouse.movement"),
    ("velmora", "No code object available for velmora"),
    ("velmora.typing", "No module named velmora.typing.__main__; 'velmora.typing' is a package and cannot be "
                       "directly executed"),
])
def test_run_as_a_script_answers_in_one_line(module, answer):
    proc = subprocess.run([sys.executable, "-m", module], capture_output=True, text=True, timeout=120)
    # Before it, Python warns of a module that its package imported, as for any such package.
    lines = [line for line in proc.stderr.splitlines()
             if "RuntimeWarning" not in line and not line.lstrip().startswith("warn(")]
    assert (proc.returncode, lines) == (1, [f"{sys.executable}: {answer}"])


def test_internal_package_is_empty():
    import velmora.mouse._internal as internal

    own = {k for k in vars(internal) if not k.startswith("__")}
    submodules = {k for k, v in vars(internal).items() if type(v) is type(internal)}
    assert own == submodules
    assert not hasattr(internal, "__all__")


def test_unknown_submodule_is_not_found():
    with pytest.raises(ModuleNotFoundError, match="velmora.nothing"):
        importlib.import_module("velmora.nothing")


def test_load_order_and_no_cursor_package(run_python):
    out = run_python("""
        import sys
        import velmora
        names = [n for n in sys.modules if n.startswith("velmora")]
        print(names.index("velmora.mouse") < names.index("velmora.typing"))
        print(names[-1])
        print("pyautogui" in sys.modules)
    """)
    assert out.split() == ["True", "velmora", "False"]


def test_mouse_surface():
    import velmora.mouse.detector
    import velmora.mouse.executor
    import velmora.mouse.movement

    assert velmora.mouse.__all__ == ["HumanMouse", "MovementDetector", "MouseExecutor"]
    assert velmora.mouse.HumanMouse is velmora.mouse.movement.HumanMouse
    assert velmora.mouse.MovementDetector is velmora.mouse.detector.MovementDetector
    assert velmora.mouse.MouseExecutor is velmora.mouse.executor.MouseExecutor
    ns = {}
    exec("from velmora.mouse import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == sorted(velmora.mouse.__all__)


def test_star_import_of_root(run_python):
    out = run_python("""
        ns = {}
        exec("from velmora import *", ns)
        import velmora.typing
        print(sorted(k for k in ns if k != "__builtins__"), ns["typing"] is velmora.typing)
    """)
    assert out.strip() == "['__version__', 'mouse', 'typing'] True"


def test_installed_as_one_extension():
    # Beside the one extension module the wheel holds only what type checkers
    # read, in a folder of the package's name that has no module in it.
    from importlib.metadata import files

    installed = [str(f) for f in files("velmora") if ".dist-info" not in str(f)]
    code = [f for f in installed if not f.startswith("velmora/")]
    assert len(code) == 1 and code[0].startswith("velmora.") and code[0].endswith(".so")
    typing_only = [f for f in installed if f.startswith("velmora/")]
    assert "velmora/__init__.pyi" in typing_only and "velmora/py.typed" in typing_only
    assert all(f.endswith(".pyi") or f == "velmora/py.typed" for f in typing_only)
    # Imported from the folder that holds both, the package is the extension.
    extension = next(f for f in files("velmora") if str(f) == code[0]).locate()
    site = extension.parent
    out = subprocess.run([sys.executable, "-c", "import velmora; print(velmora.__file__, velmora.__path__)"],
                         cwd=site, capture_output=True, text=True, check=True).stdout.split()
    assert out == [str(extension), "[]"]


def _library_callables():
    for name, module in sorted(sys.modules.items()):
        if not name.startswith("velmora"):
            continue
        for attr, obj in vars(module).items():
            if attr.startswith("__") or getattr(obj, "__module__", None) != name:
                continue
            if isinstance(obj, type):
                for key, member in vars(obj).items():
                    if isinstance(member, (classmethod, staticmethod)):
                        member = member.__func__
                    elif isinstance(member, property):
                        member = member.fget
                    if callable(member) and (key == "__init__" or not key.startswith("__")):
                        yield f"{name}.{attr}.{key}", member
            elif callable(obj):
                yield f"{name}.{attr}", obj


def test_every_function_shows_its_parameters():
    import inspect

    found = dict(_library_callables())
    assert "velmora.mouse.movement.HumanMouse.generate" in found
    generic = [name for name, fn in found.items() if str(inspect.signature(fn)) == "(*args, **kwargs)"]
    assert generic == []


def _nanobind_function(fn):
    """The nanobind function that one of the library's functions forwards to."""
    (impl,) = [r for r in gc.get_referents(fn) if type(r).__name__ == "nb_func"]
    return impl


def _nanobind_parameters(fn):
    """The parameters the wrapped nanobind function accepts: (name,
    annotation, default) from its own rendering of its signature, where
    each default is the text nanobind shows for it."""
    import ast
    import re

    ((text, _doc, defaults),) = _nanobind_function(fn).__nb_signature__
    node = ast.parse(re.sub(r"\\=?(\d+)", r"_d\1", text) + ": pass").body[0].args
    first_default = len(node.args) - len(node.defaults)
    out = []
    for i, arg in enumerate(node.args):
        default = inspect.Parameter.empty
        if i >= first_default:
            default = defaults[int(node.defaults[i - first_default].id[2:])]
        out.append((arg.arg, ast.unparse(arg.annotation), default))
    return out


def test_signature_text_agrees_with_the_arguments_accepted():
    # Each callable's signature is written as text for help() and as an
    # argument list for the call: names, defaults and None must agree.
    checked = 0
    for name, fn in _library_callables():
        if isinstance(fn, types.FunctionType):  # a record's generated __init__
            continue
        shown = list(inspect.signature(fn).parameters.values())
        accepted = _nanobind_parameters(fn)
        assert [p.name for p in shown] == [a[0] for a in accepted], name
        for p, (_, annotation, default) in zip(shown, accepted):
            assert (p.default is inspect.Parameter.empty) == (default is inspect.Parameter.empty), (name, p.name)
            if default is not inspect.Parameter.empty:
                assert repr(p.default) == default, (name, p.name)
            if p.default is None:
                assert annotation.endswith("| None"), (name, p.name)
        checked += 1
    assert checked > 70


def _python_function(fn):
    """A Python function that does nothing, with the parameters fn shows and
    its qualified name."""
    shown = inspect.signature(fn)
    bare = shown.replace(return_annotation=shown.empty, parameters=[
        p.replace(annotation=p.empty, default=p.empty if p.default is p.empty else None)
        for p in shown.parameters.values()])
    ns = {}
    exec(f"def {fn.__name__}{bare}: pass", ns)
    twin = ns[fn.__name__]
    twin.__qualname__ = fn.__qualname__
    return twin


def _python_class(cls):
    """A Python class whose functions do nothing, named as cls's and with
    their parameters, in classmethods, staticmethods and properties where
    cls has them."""
    ns = {"__qualname__": cls.__qualname__}
    for key, member in vars(cls).items():
        if isinstance(member, (classmethod, staticmethod)):
            ns[key] = type(member)(_python_function(member.__func__))
        elif isinstance(member, property):
            ns[key] = property(_python_function(member.fget))
        elif type(member) is type(velmora._roads):
            ns[key] = _python_function(member)
    return type(cls.__name__, (), ns)


def _bare(cls):
    return cls.__new__(cls)


@pytest.mark.parametrize("owner, call, message", [
    ("velmora.typing.utils.distributions.truncated_gaussian", lambda f: f(1.0),
     "truncated_gaussian() missing 1 required positional argument: 'sd'"),
    ("velmora.mouse._internal.fitts.index_of_difficulty", lambda f: f(400.0, target_widht=20.0),
     "index_of_difficulty() got an unexpected keyword argument 'target_widht'. Did you mean 'target_width'?"),
    ("velmora.typing.SimulationEngine", lambda C: C(),
     "SimulationEngine.__init__() missing 1 required positional argument: 'profile'"),
    ("velmora.typing.SimulationEngine", lambda C: _bare(C).type_text("a", bogus=1),
     "SimulationEngine.type_text() got an unexpected keyword argument 'bogus'"),
    ("velmora.typing.SimulationEngine", lambda C: _bare(C).type_text(1, 2, 3, 4, 5),
     "SimulationEngine.type_text() takes from 2 to 3 positional arguments but 6 were given"),
    ("velmora.typing.SimulationEngine", lambda C: C.type_text(_bare(C), "a", text="b"),
     "SimulationEngine.type_text() got multiple values for argument 'text'"),
    ("velmora.typing.TypistProfile", lambda C: C.expert(1),
     "TypistProfile.expert() takes 1 positional argument but 2 were given"),
    ("velmora.typing.KeystrokeEvent", lambda C: C.from_press_and_dwell(),
     "KeystrokeEvent.from_press_and_dwell() missing 3 required positional arguments: "
     "'key', 'press_time', and 'dwell_duration'"),
    ("velmora.typing.utils.HandMap", lambda C: C._normalise("a", key="b"),
     "HandMap._normalise() got multiple values for argument 'key'"),
])
def test_a_call_that_does_not_fit_the_signature_fails_as_in_python(owner, call, message):
    import traceback

    library = _reached(owner)
    raised = []
    for target in (library, _python_class(library) if isinstance(library, type) else _python_function(library)):
        with pytest.raises(TypeError) as caught:
            call(target)
        error = caught.value
        raised.append((type(error), str(error), error.__cause__, error.__context__,
                       [frame.name for frame in traceback.extract_tb(error.__traceback__)]))
    assert raised[0] == raised[1]
    assert raised[0][1] == message


def test_every_callable_refuses_an_unknown_keyword_as_python_does():
    checked = 0
    for name, fn in _library_callables():
        public = _reached(name)
        if not callable(public) or isinstance(fn, types.FunctionType):
            continue
        twin = _python_function(fn)
        if isinstance(public, types.MethodType):
            twin = types.MethodType(twin, public.__self__)
        with pytest.raises(TypeError) as expected:
            twin(unknown_keyword=1)
        with pytest.raises(TypeError) as caught:
            public(unknown_keyword=1)
        assert str(caught.value) == str(expected.value), name
        checked += 1
    assert checked > 120


def test_the_message_names_the_function_as_it_is_named_now(monkeypatch):
    fn = velmora.typing.utils.bernoulli
    monkeypatch.setattr(fn, "__qualname__", "Coin.flip")
    with pytest.raises(TypeError, match=re.escape("Coin.flip() takes 1 positional argument but 2 were given")):
        fn(0.5, 1)


class _FloatGivesInt:
    def __float__(self):
        return 2


@pytest.mark.parametrize("function, args", [
    # The work fails: a text that is no text.
    (lambda: vars(velmora.typing.SimulationEngine)["type_text"],
     (velmora.typing.SimulationEngine(velmora.typing.TypistProfile.expert()), 5)),
    # A conversion fails: the argument's own __float__ is at fault.
    (lambda: velmora.typing.utils.distributions.truncated_gaussian, (1.0, _FloatGivesInt())),
])
def test_a_call_that_fits_keeps_the_error_it_met(function, args):
    fn = function()
    with pytest.raises(TypeError) as expected:
        _nanobind_function(fn)(*args)
    with pytest.raises(TypeError) as caught:
        fn(*args)
    assert (type(caught.value), str(caught.value)) == (type(expected.value), str(expected.value))


# The parameters whose arguments the binding converts itself, as a Python
# C function does, by the type their header gives: float, int or str.
CONVERTED = {
    "velmora._draws_in_c": ["built", "running"],
    "velmora.mouse._internal.curves.perpendicular_unit": ["dx", "dy"],
    "velmora.mouse._internal.curves.curvature_offset_profile": ["n", "peak_at"],
    "velmora.mouse._internal.curves.apply_curvature": ["curvature_amount"],
    "velmora.mouse._internal.fitts.index_of_difficulty": ["distance", "target_width"],
    "velmora.mouse._internal.fitts.movement_duration": ["distance"],
    "velmora.mouse._internal.fitts.fitts_compliance_ratio": ["observed_duration", "distance"],
    "velmora.mouse._internal.kinematics.plan_submovements": ["dx_total", "dy_total", "total_duration"],
    "velmora.mouse._internal.kinematics.compose_trajectory": ["total_duration", "start_x", "start_y",
                                                              "sample_rate"],
    "velmora.mouse._internal.noise._smooth": ["window"],
    "velmora.mouse._internal.noise.add_neuromotor_noise": ["noise_k"],
    "velmora.mouse._internal.noise.add_micro_jitter": ["amplitude"],
    "velmora.mouse._internal.noise.add_physiological_tremor": ["amplitude"],
    "velmora.typing.utils.distributions.truncated_gaussian": ["mean", "sd", "lo", "hi"],
    "velmora.typing.utils.distributions.bernoulli": ["p"],
    "velmora.typing.utils.distributions._kolmogorov_cdf": ["t"],
}
_TAKEN = {"float": 1.0, "int": 1, "str": "x"}


class _Unconvertible:
    """Of no type a parameter takes."""


def test_every_converted_parameter_refuses_what_it_cannot_take_in_one_line():
    found = dict(_library_callables())
    checked = 0
    for name, params in CONVERTED.items():
        fn = found[name]
        shown = inspect.signature(fn).parameters
        for target in params:
            # Earlier converted parameters get what they take, the others None.
            before = params[:params.index(target)]
            args = {p: _TAKEN[shown[p].annotation] if p in before else None for p in shown}
            args[target] = _Unconvertible()
            message = (f"{fn.__qualname__}() argument '{target}' must be {shown[target].annotation}, "
                       "not _Unconvertible")
            for call in (lambda: fn(*args.values()), lambda: fn(**args)):
                with pytest.raises(TypeError) as caught:
                    call()
                assert str(caught.value) == message, name
            checked += 1
    assert checked == 29


def _converted(value):
    np.random.seed(0)
    return velmora.typing.utils.distributions.truncated_gaussian(value, 0.0, -math.inf, math.inf)


@pytest.mark.parametrize("call, message", [
    (lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, "x"),
     "truncated_gaussian() argument 'sd' must be float, not str"),
    (lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, 2.0, hi=None),
     "truncated_gaussian() argument 'hi' must be float, not None"),
    # The first that cannot convert, in the order of the parameters.
    (lambda: velmora.mouse._internal.curves.perpendicular_unit(dy=None, dx=1j),
     "perpendicular_unit() argument 'dx' must be float, not complex"),
    (lambda: velmora.mouse._internal.curves.curvature_offset_profile(2.5),
     "curvature_offset_profile() argument 'n' must be int, not float"),
    (lambda: velmora.mouse._internal.noise._smooth(np.zeros(3), np.float64(2)),
     "_smooth() argument 'window' must be int, not numpy.float64"),
    (lambda: velmora._draws_in_c("2.1.0", b"2.1.0"), "_draws_in_c() argument 'running' must be str, not bytes"),
    # A name of a str subclass binds by its text, then the value is refused.
    (lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, **{_Names.sd: "x"}),
     "truncated_gaussian() argument 'sd' must be float, not str"),
    # A call that does not fit the header fails as that first, as in Python.
    (lambda: velmora.typing.utils.distributions.truncated_gaussian("x"),
     "truncated_gaussian() missing 1 required positional argument: 'sd'"),
    (lambda: velmora.typing.utils.distributions.truncated_gaussian("x", "y", bogus=1),
     "truncated_gaussian() got an unexpected keyword argument 'bogus'"),
])
def test_an_argument_its_parameter_cannot_take_fails_in_one_line(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message and caught.value.__context__ is None


class _Index:
    def __index__(self):
        return 7


class _OwnFloat(float):
    """A float whose own __float__ is not its value."""

    def __float__(self):
        return 9.0


class _OwnInt(int):
    """An int whose own __float__ and __index__ are not its value."""

    def __float__(self):
        return 9.0

    def __index__(self):
        return 7


class _Raising:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    __index__ = __float__


@pytest.mark.parametrize("value, as_float, as_int", [
    # What nanobind's casters took, as the same double or int; None where
    # the int parameter did not take it.
    (True, 1.0, 1), (np.int8(3), 3.0, 3), (np.array(3), 3.0, 3), (_Index(), 7.0, 7),
    (enum.IntEnum("E", "A B")(2), 2.0, 2), (-0.0, -0.0, None), (2**53 + 1, float(2**53 + 1), None),
    (np.float32(1.1), float(np.float32(1.1)), None), (np.array(1.5), 1.5, None),
    (fractions.Fraction(1, 3), 1 / 3, None),
    # A float's value is read as it is, an int's through its __float__ when
    # it is no exact int; an int parameter reads any int's value.
    (_OwnFloat(1.5), 1.5, None), (_OwnInt(2), 9.0, 2),
])
def test_a_converted_parameter_takes_what_it_took(value, as_float, as_int):
    got = _converted(value)
    assert type(got) is float and math.copysign(1, got) == math.copysign(1, as_float) and got == as_float
    if as_int is not None:
        assert velmora.mouse._internal.curves.curvature_offset_profile(value).size == as_int


@pytest.mark.parametrize("library, python", [
    # As a Python C function converts: PyFloat_AsDouble, and an index
    # within 64 bits.
    (_converted, math.fabs),
    (velmora.mouse._internal.curves.curvature_offset_profile,
     lambda v: operator.index(v).to_bytes(8, "little", signed=True)),
], ids=["float", "int"])
@pytest.mark.parametrize("value", [
    _Raising(ValueError("its own")), _Raising(KeyboardInterrupt()), _Raising(TypeError("its own")), 10**400,
], ids=["ValueError", "KeyboardInterrupt", "TypeError", "too large"])
def test_what_a_conversion_raises_passes_out_as_in_python(library, python, value):
    with pytest.raises(BaseException) as expected:
        python(value)
    with pytest.raises(BaseException) as caught:
        library(value)
    assert (type(caught.value), str(caught.value)) == (type(expected.value), str(expected.value))
    if isinstance(value, _Raising):
        assert caught.value is value.error


def test_a_function_whose_work_returns_not_implemented_returns_it(monkeypatch):
    class Lower:
        def lower(self):
            return NotImplemented

    assert velmora.typing.utils.HandMap._normalise(Lower()) is NotImplemented
    distributions = velmora.typing.utils.distributions
    monkeypatch.setattr(distributions, "truncated_gaussian", lambda *args, **kwargs: NotImplemented)
    assert distributions.sample_dwell() is NotImplemented


def test_nothing_of_a_callers_runs_while_a_call_is_checked(run_python):
    # Fresh, so that the trace and profile hooks see nothing but this.
    out = run_python("""
        import sys
        import velmora.typing.utils.distributions as distributions

        class Name(str):
            def __eq__(self, other):
                raise AssertionError("compared")
            __hash__ = str.__hash__
            def __str__(self):
                raise AssertionError("shown")
            __repr__ = __str__

        # A class whose name cannot be put in UTF-8, as a message of
        # nanobind's would put it.
        Odd = type("Odd", (), {})
        Odd.__module__ = "\\udc80"

        seen = set()
        def hook(frame, event, arg):
            seen.add(frame.f_code.co_filename)
            return hook
        sys.settrace(hook)
        sys.setprofile(hook)
        for args, kwargs in [((1.0,), {}), ((1.0, "x"), {}), ((1.0, 2.0), {Name("top"): 1}),
                             ((1.0, 2.0), {"bogus": Odd()}), ((1.0, Odd()), {}), ((Odd(),), {})]:
            try:
                distributions.truncated_gaussian(*args, **kwargs)
            except TypeError as e:
                print(str(e).splitlines()[0])
        sys.settrace(None)
        sys.setprofile(None)
        print(sorted(seen))
    """)
    assert out.splitlines() == [
        "truncated_gaussian() missing 1 required positional argument: 'sd'",
        "truncated_gaussian() argument 'sd' must be float, not str",
        "truncated_gaussian() got an unexpected keyword argument 'top'",
        "truncated_gaussian() got an unexpected keyword argument 'bogus'",
        "truncated_gaussian() argument 'sd' must be float, not Odd",
        "truncated_gaussian() missing 1 required positional argument: 'sd'",
        "['<string>']",
    ]


# What a caller may put in place before or after the import, each seen by
# `record`: a header, its defaults and annotations are made once, with the
# module, and a wrong call or an introspection of any function, from any
# number of threads at once, neither runs nor remakes them. (What modules
# imported meanwhile do from their source files, compiled by the import
# system where no cache is up to date, or importing __future__, is not
# counted.)
CALLERS = {
    "builtins.__import__": ("""
        import builtins
        own_import = builtins.__import__
        def importing(name, *args, **kwargs):
            if name == "__future__" and not sys._getframe(1).f_code.co_filename.endswith(".py"):
                record(name)
            return own_import(name, *args, **kwargs)
        builtins.__import__ = importing
    """, ""),
    "builtins.compile": ("""
        import builtins
        own_compile = builtins.compile
        def compiling(source, filename, *args, **kwargs):
            if not str(filename).endswith(".py"):
                record(source)
            return own_compile(source, filename, *args, **kwargs)
        builtins.compile = compiling
    """, ""),
    "a module's float": ("", """
        def replaced_float(*args):
            record(args)
            return 0.0
        for name in list(sys.modules):
            if name.startswith("velmora"):
                sys.modules[name].float = replaced_float
    """),
    "an audit hook that refuses compiling": ("", """
        def hook(event, args):
            if event == "compile" and not str(args[1]).endswith(".py"):
                record(args[0])
                raise RuntimeError("no compiling")
        sys.addaudithook(hook)
    """),
}


@pytest.mark.parametrize("caller", CALLERS)
def test_a_wrong_call_runs_nothing_a_caller_put_in_place(run_python, caller):
    before, after = (textwrap.indent(textwrap.dedent(code), "        ") for code in CALLERS[caller])
    out = run_python(f"""
        import inspect, sys, threading
        seen = []
        record = seen.append
{before}
        import velmora
        import velmora.typing.utils.distributions as distributions
{after}
        kind = type(velmora._roads)
        functions = []
        for name, module in sorted(sys.modules.items()):
            if name.startswith("velmora"):
                for obj in vars(module).values():
                    for member in vars(obj).values() if isinstance(obj, type) else [obj]:
                        member = getattr(member, "__func__", getattr(member, "fget", member))
                        if type(member) is kind and member not in functions:
                            functions.append(member)
        def wrong_calls():
            for fn in functions:
                try:
                    fn(unknown_keyword=1)
                except TypeError as e:
                    assert "unexpected keyword argument 'unknown_keyword'" in str(e), e
        threads = [threading.Thread(target=wrong_calls) for _ in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for fn in functions:
            inspect.signature(fn), fn.__annotations__, fn.__defaults__, fn.__kwdefaults__, fn.__code__
        print(len(functions) > 120, seen, inspect.signature(distributions.truncated_gaussian))
    """)
    assert out.strip() == ("True [] (mean: 'float', sd: 'float', lo: 'float' = 0.0, hi: 'float' = inf, "
                           "max_iter: 'int' = 1000) -> 'float'")


class _Trip:
    """float() of it trips SIGINT as the signal's arrival does, with no
    Python frame of its own, and gives a float: the handler runs at the next
    check the interpreter makes, wherever that is."""
    __float__ = ctypes.PYFUNCTYPE(ctypes.c_double)(("PyErr_SetInterrupt", ctypes.pythonapi))


class _Raised(Exception):
    """A signal handler's own exception."""


def _from_a_handler(kind):
    # The first argument converts, tripping the signal; the second is
    # refused; the header takes both, and the pending handler runs as its
    # body starts, as it would in a Python function's.
    raised = kind("from the handler")

    def handler(*_):
        raise raised

    old = signal.signal(signal.SIGINT, handler)
    try:
        velmora.typing.utils.distributions.truncated_gaussian(_Trip(), "x")
    except BaseException as e:
        return raised, e
    finally:
        signal.signal(signal.SIGINT, old)
    return raised, None


def _at_the_recursion_limit(fn, args):
    """What fn(*args) raises where one more Python frame is past the
    recursion limit."""
    try:
        return _at_the_recursion_limit(fn, args)
    except RecursionError:
        pass
    try:
        fn(*args)
    except BaseException as e:
        return e


def _past_the_limit(kind):
    # The header takes what the work refuses: its body, a frame, is past
    # the limit, as the Python function's is.
    fn = velmora.typing.utils.distributions.truncated_gaussian
    twin = _at_the_recursion_limit(_python_function(fn), (1.0, "x"))
    return type(twin), _at_the_recursion_limit(fn, (1.0, "x"))


@pytest.mark.parametrize("kind, raise_in", [
    (KeyboardInterrupt, _from_a_handler),
    (SystemExit, _from_a_handler),
    (MemoryError, _from_a_handler),
    (_Raised, _from_a_handler),
    (RecursionError, _past_the_limit),
])
def test_only_the_binding_error_of_a_wrong_call_is_replaced(kind, raise_in):
    expected, caught = raise_in(kind)
    if isinstance(expected, BaseException):
        assert caught is expected
    else:
        assert expected is kind and type(caught) is kind


class _Tick(Exception):
    """The exception of a timer's signal handler."""


def _spin(call, fired):
    while not fired:
        try:
            call()
        except TypeError:
            pass


def _lost(call, fired, delay):
    # The loop runs in a frame of its own: the handler's exception, raised
    # at any step of it, comes out of that call.
    try:
        signal.setitimer(signal.ITIMER_REAL, delay)
        _spin(call, fired)
    except _Tick:
        return 0
    return 1


def _ticks_lost(call, trials=500):
    """Wrong calls, made until a one-shot timer's handler has run and
    raised, `trials` times over: how often its exception never came out."""
    fired = []

    def handler(*_):
        fired.append(True)
        raise _Tick

    old = signal.signal(signal.SIGALRM, handler)
    delays = random.Random(0)
    lost = 0
    # No collection meanwhile: a finalizer it ran would take the handler's
    # run, whose exception it could only report as unraisable.
    gc.collect()
    gc.disable()
    try:
        for _ in range(trials):
            fired.clear()
            lost += _lost(call, fired, delays.uniform(2e-5, 3e-4))
    finally:
        gc.enable()
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    return lost


@pytest.mark.parametrize("call", [
    lambda f: f(1.0),  # the header refuses
    lambda f: f(1.0, 2.0, bogus=1),
    lambda f: f(1.0, "x", 0.0, 1.0, "y"),  # the work refuses an argument, the header takes them
])
def test_no_signal_handlers_exception_is_lost_in_wrong_calls(call):
    fn = velmora.typing.utils.distributions.truncated_gaussian
    assert (_ticks_lost(lambda: call(fn)), _ticks_lost(lambda: call(_python_function(fn)))) == (0, 0)


class _NoMemory:
    """float() of it fails with MemoryError, raised in C with no Python
    frame between."""
    __float__ = ctypes.pythonapi.PyErr_NoMemory


def _settle():
    """A step of Python: a handler still pending runs here."""


@pytest.mark.parametrize("error, last", [(TypeError, object()), (MemoryError, _NoMemory())])
def test_an_interrupt_that_lands_in_a_call_whose_work_fails_comes_out(error, last):
    # The work reads a long list in C before its last item fails it; Ctrl-C
    # lands meanwhile, and comes out of the call or right after it, as it
    # would around a Python function's failing work.
    from velmora.mouse._internal import curves

    values = [0.0] * 2_000_000 + [last]
    old = signal.signal(signal.SIGPROF, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            signal.setitimer(signal.ITIMER_PROF, 0.002)
            try:
                curves.path_length(values, values)
            except error:
                pass
            _settle()
    finally:
        signal.setitimer(signal.ITIMER_PROF, 0)
        signal.signal(signal.SIGPROF, old)


class _Names(enum.StrEnum):
    sd = "sd"
    lo = "lo"
    key = "key"
    press_time = "press_time"
    dwell_duration = "dwell_duration"
    text = "text"


class _UnaskedName(str):
    """A name whose own comparison must not decide."""

    def __eq__(self, other):
        raise AssertionError("compared")

    __hash__ = str.__hash__


@pytest.mark.parametrize("call, plain", [
    (lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, **{_Names.sd: 2.0, _Names.lo: 0.5}),
     lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, sd=2.0, lo=0.5)),
    (lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, **{_UnaskedName("sd"): 2.0}),
     lambda: velmora.typing.utils.distributions.truncated_gaussian(1.0, sd=2.0)),
    (lambda: velmora.typing.KeystrokeEvent.from_press_and_dwell(
        **{_Names.key: "a", _Names.press_time: 1.0, _Names.dwell_duration: 2.0}),
     lambda: velmora.typing.KeystrokeEvent.from_press_and_dwell(key="a", press_time=1.0, dwell_duration=2.0)),
    (lambda: velmora.typing.utils.HandMap._normalise(**{_Names.key: "Shift"}),
     lambda: velmora.typing.utils.HandMap._normalise(key="Shift")),
    (lambda: velmora.typing.SimulationEngine(velmora.typing.TypistProfile.expert()).type_text(
        **{_Names.text: "typed"}),
     lambda: velmora.typing.SimulationEngine(velmora.typing.TypistProfile.expert()).type_text(text="typed")),
])
def test_keyword_names_of_a_str_subclass_bind_by_their_text(call, plain):
    np.random.seed(3)
    got = call()
    np.random.seed(3)
    assert got == plain()


@pytest.mark.parametrize("call, message", [
    (lambda f: f(1.0, **{_Names.text: 2.0}), "truncated_gaussian() got an unexpected keyword argument 'text'"),
    (lambda f: f(1.0, 2.0, 0.0, **{_Names.lo: 0.5}), "truncated_gaussian() got multiple values for argument 'lo'"),
])
def test_a_wrong_call_with_names_of_a_str_subclass_fails_as_in_python(call, message):
    fn = velmora.typing.utils.distributions.truncated_gaussian
    for target in (fn, _python_function(fn)):
        with pytest.raises(TypeError) as caught:
            call(target)
        assert str(caught.value) == message


class _Version(str):
    """A version whose own __str__ is not its text."""

    def __str__(self):
        return "0.0"


def test_a_str_parameter_takes_a_subclass_by_its_text():
    built = velmora._built_with_numpy
    assert velmora._draws_in_c(_Version(built), np.str_(built)) is velmora._draws_in_c(built, built) is True


class _Counted:
    """A number that counts how often it is converted."""

    def __init__(self):
        self.converted = 0

    def __float__(self):
        self.converted += 1
        return 1.0


@pytest.mark.parametrize("call", [
    lambda f, value: f(value, "x"),
    lambda f, value: f(mean=value, sd="x"),
    # Names of a str subclass bind only when the call is made again with
    # plain names: the conversions run in that call alone.
    lambda f, value: f(value, **{_Names.sd: "x"}),
], ids=["by position", "by name", "by a name of a str subclass"])
def test_a_refused_call_converts_each_argument_once(call):
    value = _Counted()
    with pytest.raises(TypeError, match=r"^truncated_gaussian\(\) argument 'sd' must be float, not str$"):
        call(velmora.typing.utils.distributions.truncated_gaussian, value)
    assert value.converted == 1


def _patched(owner, attr, call):
    """call() made while owner.<attr> is patched with autospec=True: the
    patch's own record of it."""
    with mock.patch.object(owner, attr, autospec=True) as patch:
        call()
    return patch.call_args


def _module_of(fn):
    """The module a function is patched in: its own, or one made for a twin."""
    module = sys.modules.get(fn.__module__)
    if module is None or getattr(module, fn.__name__, None) is not fn:
        module = types.ModuleType("twin")
        setattr(module, fn.__name__, fn)
    return module


def _record(mocked, *args, **kwargs):
    """mocked(*args, **kwargs), and the mock's record of the call."""
    mocked(*args, **kwargs)
    return mocked.call_args


@pytest.mark.parametrize("owner, use", [
    ("velmora.mouse.HumanMouse",
     lambda C: _record(mock.create_autospec(C, instance=True).generate, (1, 2), (3, 4))),
    ("velmora.mouse.HumanMouse", lambda C: _record(mock.create_autospec(C, instance=True).generate, 1, 2, 3, 4)),
    ("velmora.mouse.HumanMouse", lambda C: _record(mock.create_autospec(C).generate, start=(1, 2))),
    ("velmora.mouse.HumanMouse", lambda C: _record(mock.create_autospec(C)().set_profile, profile=None, seed=1)),
    ("velmora.mouse.HumanMouse", lambda C: _record(mock.create_autospec(C), seed=1, bogus=2)),
    ("velmora.mouse.HumanMouse", lambda C: _record(mock.create_autospec(C).random_profile, seed=3)),
    ("velmora.typing.utils.HandMap", lambda C: _record(mock.create_autospec(C, instance=True)._normalise, "a", "b")),
    ("velmora.typing.TypistProfile", lambda C: _record(mock.create_autospec(C).expert)),
    ("velmora.typing.TypistProfile", lambda C: _record(mock.create_autospec(C).expert, 1)),
    ("velmora.typing.SimulationEngine",
     lambda C: _record(mock.create_autospec(C, instance=True).type_text, "a", start_time_ms=1.0)),
    ("velmora.typing.utils.distributions.truncated_gaussian",
     lambda f: _record(mock.create_autospec(f), 1.0, 2.0, hi=3.0)),
    ("velmora.typing.utils.distributions.truncated_gaussian", lambda f: _record(mock.create_autospec(f), 1.0)),
    # A property's getter is a function of the instance.
    ("velmora.typing.KeystrokeEvent", lambda C: _record(mock.create_autospec(vars(C)["dwell_ms"].fget), None)),
    ("velmora.typing.KeystrokeEvent", lambda C: _record(mock.create_autospec(vars(C)["dwell_ms"].fget))),
    # The patch records a method's call without the instance, where it
    # records a Python function's with it: only the arguments are compared.
    ("velmora.mouse.HumanMouse",
     lambda C: _patched(C, "generate", lambda: _bare(C).generate((1, 2), (3, 4))).args[-2:]),
    ("velmora.mouse.HumanMouse", lambda C: _patched(C, "generate", lambda: _bare(C).generate((1, 2), 3, 4, 5))),
    ("velmora.typing.utils.distributions.truncated_gaussian",
     lambda f: _patched(_module_of(f), f.__name__, lambda: getattr(_module_of(f), f.__name__)(1.0, sd=2.0))),
    ("velmora.typing.utils.distributions.truncated_gaussian",
     lambda f: _patched(_module_of(f), f.__name__, lambda: getattr(_module_of(f), f.__name__)(sd=2.0))),
])
def test_mock_autospec_checks_calls_as_for_a_python_twin(owner, use):
    library = _reached(owner)
    outcomes = []
    for target in (library, _python_class(library) if isinstance(library, type) else _python_function(library)):
        try:
            outcomes.append(("accepted", use(target)))
        except TypeError as e:
            outcomes.append(("refused", str(e)))
    assert outcomes[0] == outcomes[1]


@pytest.mark.parametrize("function, args", [
    (lambda: velmora.typing.utils.distributions.truncated_gaussian, lambda: (1.0, 2.0)),
    (lambda: velmora.typing.utils.distributions.truncated_gaussian, lambda: (1.0,)),
    (lambda: vars(velmora.mouse.HumanMouse)["generate"], lambda: (velmora.mouse.HumanMouse(seed=1), (0, 0), (30, 40))),
    (lambda: vars(velmora.mouse.HumanMouse)["generate"], lambda: (velmora.mouse.HumanMouse(seed=1), 1, 2, 3, 4, 5)),
])
def test_what_call_answers_is_the_function_called(function, args):
    fn = function()
    outcomes = []
    for via in (fn, fn.__call__, functools.partial(type(fn).__call__, fn)):
        np.random.seed(1)
        try:
            outcomes.append(via(*args()))
        except TypeError as e:
            outcomes.append(str(e))
    assert outcomes[0] == outcomes[1] == outcomes[2]


def test_methods_are_named_and_bound_as_python_functions():
    for name, fn in _library_callables():
        if isinstance(fn, types.FunctionType):
            continue
        assert name.endswith("." + fn.__qualname__), name
        assert fn.__qualname__.rpartition(".")[2] == fn.__name__, name
        assert fn.__module__ == name[: -len(fn.__qualname__) - 1], name
    from velmora.mouse import HumanMouse

    generate = vars(HumanMouse)["generate"]
    assert generate.__get__(None, HumanMouse) is generate
    assert HumanMouse.generate is generate
    bound = generate.__get__(HumanMouse(seed=1), HumanMouse)
    assert bound.__func__ is generate and bound.__name__ == "generate"


def _reached(name):
    """What a caller finds under a callable's dotted name: the function, a
    classmethod bound to its class, or a property (no callable)."""
    parts = name.split(".")
    at = next(i for i in range(len(parts) - 1, 0, -1) if ".".join(parts[:i]) in sys.modules)
    return functools.reduce(getattr, parts[at:], sys.modules[".".join(parts[:at])])


def _same(loaded, public):
    # A classmethod is bound anew at every lookup; anything else is one object.
    return loaded is public or (type(public) is types.MethodType and loaded == public)


# cloudpickle and dill pickle a method bound to a class as its function and
# the class, where pickle asks the class for the method by name.
PICKLERS = [pickle, cloudpickle, dill]


@pytest.mark.parametrize("pickler", PICKLERS, ids=lambda p: p.__name__)
@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_callables_pickle_by_reference(pickler, protocol):
    checked = getters = 0
    for name, fn in _library_callables():
        public = _reached(name)
        assert pickler.loads(pickler.dumps(fn, protocol)) is fn, name
        if isinstance(public, property):  # no more picklable than a Python one; its getter is
            public = fn
            getters += 1
        assert _same(pickler.loads(pickler.dumps(public, protocol)), public), name
        # How work is handed to another process: bound arguments travel along.
        work = pickler.loads(pickler.dumps(functools.partial(public, 1, key=2), protocol))
        assert _same(work.func, public) and (work.args, work.keywords) == ((1,), {"key": 2}), name
        checked += 1
    assert checked > 120 and getters >= 5


def _globals_of(data):
    """The globals a pickle names, as its unpickler is asked for them."""
    found = set()

    class Recording(pickle.Unpickler):
        def find_class(self, module, name):
            found.add((module, name))
            return super().find_class(module, name)

    Recording(io.BytesIO(data)).load()
    return found


class _Admitting(pickle.Unpickler):
    """The guard of a program that loads less-trusted pickles of the
    library's objects: only the globals it admits are found."""

    def __init__(self, data, admitted):
        super().__init__(io.BytesIO(data))
        self.admitted = admitted

    def find_class(self, module, name):
        if (module, name) not in self.admitted:
            raise pickle.UnpicklingError(f"{module}.{name} is not admitted")
        return super().find_class(module, name)


@pytest.fixture(scope="module")
def own_pickles():
    """Every function of the library pickled at every protocol, and the
    globals those pickles name. A record's __init__ is the dataclass's own,
    a Python function, pickled as Python pickles one."""
    pickles = [(name, fn, pickle.dumps(fn, protocol))
               for name, fn in _library_callables() if not isinstance(fn, types.FunctionType)
               for protocol in range(pickle.HIGHEST_PROTOCOL + 1)]
    return pickles, set().union(*(_globals_of(data) for _, _, data in pickles))


def test_the_librarys_pickles_load_where_only_its_own_names_are_admitted(own_pickles):
    pickles, admitted = own_pickles
    assert {module.partition(".")[0] for module, _ in admitted} == {"velmora"}
    assert ("velmora", "_member") in admitted and not hasattr(velmora, "_function_at")
    for name, fn, data in pickles:
        assert _Admitting(data, admitted).load() is fn, name


def _library_classes():
    for name, module in sorted(sys.modules.items()):
        if name.startswith("velmora"):
            yield from (obj for obj in vars(module).values() if isinstance(obj, type) and obj.__module__ == name)


_FIELD_VALUES = {"float": 1.5, "int": 2, "str": "a", "bool": True}


def _library_instances():
    """An instance of every class of the library's: the classes with methods
    as the stubs' table makes them, each record from plain field values."""
    import test_stubs

    with pytest.MonkeyPatch.context() as mp:
        made = [make(mp) for make in test_stubs.INSTANCES.values()]
    for cls in _library_classes():
        if dataclasses.is_dataclass(cls):
            made.append(cls(*[_FIELD_VALUES.get(f.type, []) for f in dataclasses.fields(cls)
                              if f.default is dataclasses.MISSING and f.default_factory is dataclasses.MISSING]))
    assert {type(obj) for obj in made} == set(_library_classes())
    return made


@pytest.fixture(scope="module")
def names_own_pickles_use():
    """The globals named by the pickles that pickle, cloudpickle and dill make
    of the library's callables, classes and instances, at every protocol:
    what a program that loads such pickles from elsewhere would admit."""
    objects = [fn for _, fn in _library_callables()] + list(_library_classes()) + _library_instances()
    return set().union(*(_globals_of(pickler.dumps(obj, protocol)) for obj in objects for pickler in PICKLERS
                         for protocol in range(pickle.HIGHEST_PROTOCOL + 1)))


_MODULE_BY_ITS_LOADER = (b"cvelmora\n_member\n(cvelmora\n_Importer\nVcreate_module\ntR"
                         b"(cvelmora\n_Importer\n(N(dVname\nVvelmora.typing.simulation.engine\nstbtR")


# Pickles that reached the import machinery through the finder, when it was
# a class of the package's.
@pytest.mark.parametrize("data", [
    pytest.param(_MODULE_BY_ITS_LOADER + b".", id="a module through create_module"),
    pytest.param(b"cvelmora\n_member\n(cvelmora\n_Importer\nVfind_spec\ntR(cvelmora\n_Importer\nVvelmora.mouse\nNNtR.",
                 id="a spec through find_spec"),
    pytest.param(_MODULE_BY_ITS_LOADER + b"(dVKeystrokeEvent\nNsb.", id="a module's global rewritten"),
    pytest.param(b"\x80\x02cvelmora\n_Importer\nN}X\t\x00\x00\x00find_speccvelmora\n_roads\ns\x86b.",
                 id="the finder's own method replaced"),
])
def test_no_pickle_reaches_the_import_machinery(names_own_pickles_use, data):
    meta_path, engine = list(sys.meta_path), dict(vars(sys.modules["velmora.typing.simulation.engine"]))
    with pytest.raises((pickle.UnpicklingError, AttributeError)):
        _Admitting(data, names_own_pickles_use | {("velmora", "_Importer"), ("velmora", "_roads")}).load()
    assert sys.meta_path == meta_path and vars(sys.modules["velmora.typing.simulation.engine"]) == engine
    assert importlib.util.find_spec("json.tool") is not None


def test_no_name_the_librarys_pickles_use_is_a_module_or_the_finder(names_own_pickles_use):
    finder = velmora.mouse.__loader__
    for module, name in names_own_pickles_use:
        module, name = _compat_pickle.NAME_MAPPING.get((module, name), (module, name))
        module = _compat_pickle.IMPORT_MAPPING.get(module, module)
        found = functools.reduce(getattr, name.split("."), importlib.import_module(module))
        assert not isinstance(found, (types.ModuleType, importlib.machinery.ModuleSpec)), (module, name)
        assert found is not finder and found is not type(finder), (module, name)


def _loading(owner, name):
    """A pickle, at protocol 0, of velmora._member(owner, name), where owner is a global."""
    module, _, qualname = owner.rpartition(".")
    return f"cvelmora\n_member\n(c{module}\n{qualname}\nV{name}\ntR.".encode()


@pytest.mark.parametrize("data", [
    # A resolver of any module's attribute, then a call of what it found.
    b"cvelmora\n_function_at\n(Vbuiltins\nVeval\ntR(V__import__('os').getpid()\ntR.",
    _loading("builtins.eval", "__call__"),
    _loading("builtins.object", "__subclasses__"),
    _loading("builtins.type", "__subclasses__"),
    _loading("os.system", "__call__"),
    _loading("velmora.typing.detection.features.intraword_curve.defaultdict", "fromkeys"),  # one it imports
    # What the unpickler admits, put together otherwise.
    b"cvelmora\n_member\n(cvelmora\n_member\nV__globals__\ntR.",
    b"cvelmora\n_member\n(cvelmora.typing.models.profiles\nTypistProfile\nV__init__\ntR.",
    b"cvelmora\n_member\n(cvelmora.typing.models.profiles\nTypistProfile\nV__class__\ntR.",
])
def test_no_pickle_reaches_beyond_the_librarys_functions(own_pickles, data):
    _, admitted = own_pickles
    with pytest.raises((pickle.UnpicklingError, TypeError, AttributeError)):
        _Admitting(data, admitted).load()
    with pytest.raises((TypeError, AttributeError)):
        pickle.loads(data)


class _Foreign:
    """A caller's class that holds the library's own functions."""
    expert = vars(velmora.typing.TypistProfile)["expert"]
    dwell_ms = vars(velmora.typing.KeystrokeEvent)["dwell_ms"]
    generate = vars(velmora.mouse.HumanMouse)["generate"]


class _Subclass(velmora.typing.TypistProfile):
    """A caller's subclass of one of the library's classes."""


class _HostileName(str):
    """A name whose own comparison and hash must not be asked."""

    def __eq__(self, other):
        raise AssertionError("compared")

    def __hash__(self):
        raise AssertionError("hashed")


@pytest.mark.parametrize("owner, name, error", [
    (_Foreign, "expert", TypeError),
    (_Foreign, "dwell_ms", TypeError),
    (_Foreign, "generate", TypeError),
    (_Subclass, "expert", TypeError),
    (object, "__subclasses__", TypeError),
    (type, "mro", TypeError),
    (sys.modules["velmora.typing.models.profiles"], "TypistProfile", TypeError),  # no walk through a module
    (velmora.typing.utils.bernoulli, "__globals__", TypeError),
    (velmora.typing.TypistProfile, 1, TypeError),
    (velmora.typing.TypistProfile, _HostileName("expert"), TypeError),
    (velmora.typing.TypistProfile, "__init__", AttributeError),  # the dataclass's own, no function of the library's
    (velmora.typing.TypistProfile, "__dataclass_fields__", AttributeError),
    (velmora.typing.TypistProfile, "__dict__", AttributeError),
    (velmora.typing.TypistProfile, "__class__", AttributeError),  # found by lookup, not in its namespace
    (velmora.typing.TypistProfile, "mro", AttributeError),
    (velmora.typing.TypistProfile, "renamed", AttributeError),
    (velmora.mouse.HumanMouse, "generate.__globals__", AttributeError),  # no dotted walk
    (velmora.typing.KeystrokeEvent, "dwell_ms.fget", AttributeError),
])
def test_the_loader_answers_for_the_librarys_own_functions_alone(owner, name, error):
    with pytest.raises(error):
        velmora._member(owner, name)


@pytest.mark.parametrize("pickler", PICKLERS, ids=lambda p: p.__name__)
@pytest.mark.parametrize("reach, args", [
    (lambda: velmora.typing.TypistProfile.expert, ()),
    (lambda: velmora.typing.TypistProfile.average, ()),
    (lambda: velmora.typing.TypistProfile.novice, ()),
    (lambda: velmora.typing.KeystrokeEvent.from_press_and_dwell, ("a", 10.0, 85.5)),
    (lambda: velmora.mouse.HumanMouse.random_profile, (7,)),
    (lambda: velmora.typing.utils.HandMap._normalise, ("Shift",)),  # a staticmethod
    (lambda: velmora.mouse._internal.fitts.index_of_difficulty, (400.0, 20.0)),
    # Bound to an instance, whose generator travels along in its state.
    (lambda: velmora.mouse.HumanMouse(seed=1).generate, ((100, 200), (800, 450))),
])
def test_pickled_callable_returns_what_the_original_does(pickler, reach, args):
    public = reach()
    copied = pickler.loads(pickler.dumps(public))
    assert copied(*args) == public(*args)


def _bernoulli():
    return velmora.typing.utils.bernoulli


def _expert():
    """A classmethod's function: what its class hands out is a bound method."""
    return vars(velmora.typing.TypistProfile)["expert"].__func__


# A module that raises KeyboardInterrupt on its import while INTERRUPTING is
# set, as an interrupt that lands there does.
INTERRUPTING = "VELMORA_TEST_INTERRUPT_IMPORT"


@pytest.fixture
def interrupted_on_import(tmp_path, monkeypatch):
    (tmp_path / "interrupted_on_import.py").write_text(
        f"import os\nif os.environ.pop({INTERRUPTING!r}, None):\n    raise KeyboardInterrupt\n")
    monkeypatch.syspath_prepend(tmp_path)
    yield lambda: monkeypatch.setenv(INTERRUPTING, "1")
    sys.modules.pop("interrupted_on_import", None)


_PROFILES = "velmora.typing.models.profiles"


@pytest.mark.parametrize("function, attr, value, outcome", [
    # Stored under the names pickle reaches it by now.
    (_bernoulli, "__module__", "velmora.typing.utils", {("velmora.typing.utils", "bernoulli")}),
    (_expert, "__module__", "velmora.typing", {("velmora", "_member"), (_PROFILES, "TypistProfile")}),
    # Refused with pickle's own message.
    (_bernoulli, "__qualname__", "renamed", "attribute lookup renamed on velmora.typing.utils.distributions failed"),
    (_bernoulli, "__qualname__", "sample_dwell",
     "it's not the same object as velmora.typing.utils.distributions.sample_dwell"),
    (_bernoulli, "__module__", "velmora.nothing", "import of module 'velmora.nothing' failed"),
    (_expert, "__qualname__", "TypistProfile.novice",
     "it's not the same object as velmora.typing.models.profiles.TypistProfile.novice"),
    (_expert, "__qualname__", "TypistProfile.renamed",
     "attribute lookup TypistProfile.renamed on velmora.typing.models.profiles failed"),
    # An interrupt while the lookup runs is no miss.
    (_bernoulli, "__module__", "interrupted_on_import", KeyboardInterrupt),
])
def test_pickled_under_the_names_it_has_now(monkeypatch, interrupted_on_import, function, attr, value, outcome):
    fn = function()
    monkeypatch.setattr(fn, attr, value)
    for protocol in (0, pickle.HIGHEST_PROTOCOL):
        interrupted_on_import()
        if isinstance(outcome, set):
            data = pickle.dumps(fn, protocol)
            assert _globals_of(data) == outcome and pickle.loads(data) is fn
        elif isinstance(outcome, str):
            with pytest.raises(pickle.PicklingError, match=re.escape(outcome)):
                pickle.dumps(fn, protocol)
        else:
            with pytest.raises(outcome):
                pickle.dumps(fn, protocol)


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
def test_functions_copy_as_themselves(copier):
    import velmora.mouse.detector as detector

    for name, fn in _library_callables():
        assert copier(fn) is fn, name
    rules = copier(detector._RULES)
    assert rules == detector._RULES and rules is not detector._RULES


def test_functions_and_bound_methods_are_weakly_referenced():
    from velmora.mouse import HumanMouse

    fn = velmora.typing.utils.bernoulli
    assert weakref.ref(fn)() is fn
    mouse = HumanMouse(seed=1)
    bound = mouse.generate
    assert type(bound) is types.MethodType and bound.__self__ is mouse
    method = weakref.WeakMethod(bound)
    assert method() == bound
    del mouse, bound
    assert method() is None


@pytest.mark.parametrize("release", [
    "",  # the last reference dropped
    "fn.me = fn",  # left in a cycle, for the collector
])
def test_weak_references_die_with_the_function(run_python, release):
    out = run_python(f"""
        import gc, weakref
        import velmora.mouse._internal.curves as curves
        fn = curves.linearity_ratio
        {release}
        died = []
        ref = weakref.ref(fn, died.append)
        del curves.linearity_ratio, fn
        gc.collect()
        print(ref() is None, died == [ref])
    """)
    assert out.split() == ["True", "True"]


def test_function_type_names_its_module():
    kind = type(velmora.typing.utils.bernoulli)
    assert (kind.__module__, kind.__qualname__) == ("velmora", "function")
    assert inspect.getmodule(kind) is velmora


def test_helper_found_in_builtins_by_its_global_name(monkeypatch):
    import builtins

    import velmora.typing.utils.distributions as distributions

    monkeypatch.delattr(distributions, "truncated_gaussian")
    monkeypatch.setattr(builtins, "truncated_gaussian", lambda mean, sd, lo, hi: (mean, sd, lo, hi),
                        raising=False)
    assert distributions.sample_dwell(1.0, 2.0) == (1.0, 2.0, 20.0, 300.0)


@pytest.mark.parametrize("module, name, call", [
    ("velmora.mouse._internal.features", "_velocities",
     lambda: __import__("velmora.mouse._internal.features", fromlist=["x"]).extract_all(
         [velmora._shared.Point(i, i, i) for i in range(3)])),
    ("velmora.typing.utils.distributions", "truncated_gaussian",
     lambda: __import__("velmora.typing.utils.distributions", fromlist=["x"]).sample_dwell()),
])
def test_deleted_module_function_is_a_name_error(monkeypatch, module, name, call):
    # The library's own functions find their helpers by global name at call
    # time, as Python code would: a deleted helper is an undefined name.
    monkeypatch.delattr(sys.modules[module], name)
    with pytest.raises(NameError, match=f"name '{name}' is not defined") as caught:
        call()
    assert caught.value.name == name


def _annotated():
    """Every module, class and callable of the library that carries
    annotations of its own."""
    for name, module in sorted(sys.modules.items()):
        if name.startswith("velmora") and vars(module).get("__annotations__"):
            yield name, module
    for name, module in sorted(sys.modules.items()):
        if not name.startswith("velmora"):
            continue
        for attr, obj in vars(module).items():
            if isinstance(obj, type) and obj.__module__ == name and vars(obj).get("__annotations__"):
                yield f"{name}.{attr}", obj
    for name, fn in _library_callables():
        if fn.__annotations__:
            yield name, fn


def test_annotations_resolve_as_in_a_python_module():
    # What typing.get_type_hints and inspect.signature(eval_str=True) make
    # of the annotation texts, read in the namespace of the module that
    # defines each object, as for a Python module with postponed annotations.
    from typing import get_type_hints

    modules = {name: list(vars(m)) for name, m in sys.modules.items() if name.startswith("velmora")}
    for name, obj in list(_annotated()):
        get_type_hints(obj)
        if callable(obj):
            inspect.signature(obj, eval_str=True)
    # Nothing had to be added to a namespace to evaluate them (a module
    # without __builtins__ gets them written in by eval).
    assert {name: list(vars(sys.modules[name])) for name in modules} == modules


def test_resolved_annotations():
    from typing import List, Literal, Optional, get_type_hints

    import numpy as np

    from velmora._shared import Point
    from velmora._shared.rng import make_rng
    from velmora.mouse import HumanMouse, MouseExecutor
    from velmora.typing import SimulationEngine, TypistProfile
    from velmora.typing.utils import HandMap

    assert get_type_hints(TypistProfile)["correction_style"] == Literal["immediate", "delayed"]
    assert get_type_hints(HumanMouse.generate)["return"] == List[Point]
    assert get_type_hints(make_rng) == {"seed": int | None, "return": np.random.Generator}
    parameters = inspect.signature(SimulationEngine, eval_str=True).parameters
    assert parameters["hand_map"].annotation == Optional[HandMap]
    assert inspect.signature(MouseExecutor.execute_with_click, eval_str=True).parameters[
        "button"].annotation == Literal["left", "right", "middle"]
    # Resolved in the namespace of the defining module, as it stands.
    assert HumanMouse.generate.__globals__ is vars(sys.modules["velmora.mouse.movement"])
    # The annotations themselves stay text.
    assert HumanMouse.generate.__annotations__["return"] == "Trajectory"
