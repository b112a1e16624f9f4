"""The package tree: modules, help texts, version, load order, star imports."""

import importlib
import importlib.util
import sys

import pytest

import velmora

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

    assert velmora.__version__ == "0.1.2"
    assert velmora.__version__ is velmora._version.__version__
    assert velmora._version.__doc__ is None


def test_root_surface():
    assert velmora.__all__ == ["__version__", "mouse", "typing"]
    assert velmora.mouse is sys.modules["velmora.mouse"]
    assert velmora.typing is sys.modules["velmora.typing"]


@pytest.mark.parametrize("name, doc_is_none", [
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
    assert getattr(sys.modules[parent], child) is module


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
    from importlib.metadata import files

    installed = [str(f) for f in files("velmora") if ".dist-info" not in str(f)]
    assert len(installed) == 1 and installed[0].startswith("velmora.") and installed[0].endswith(".so")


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
