"""What type checkers and editors read of the library: the stubs beside the
extension, made from the headers its functions carry."""

import ast
import dataclasses
import importlib.util
import json
import os
import re
import subprocess
import sys
import types
import typing
from importlib.metadata import files
from pathlib import Path

import pytest

import velmora
from velmora.mouse import HumanMouse, MouseExecutor, MovementDetector
from velmora.typing import BotClassifier, SimulationEngine, TypistProfile
from velmora.typing.detection import SessionAnalyzer
from velmora.typing.detection.features import (AlternationBiasFeature, ErrorProfileFeature, FatigueTrendFeature,
                                               IntervalStatsFeature, IntraWordCurveFeature, PasteDetector)
from velmora.typing.simulation.errors import CorrectionModel, ErrorInjector, KeyboardLayout
from velmora.typing.simulation.timing import (BurstPauseModel, DigraphTimingModel, FatigueModel, HesitationModel,
                                              IntraWordCurve)
from velmora.typing.utils import HandMap

ROOT = Path(__file__).resolve().parents[1]
MAKE_STUBS = ROOT / "tools" / "make_stubs.py"
USES = Path(__file__).with_name("typed") / "uses.py"
MISUSES = Path(__file__).with_name("typed") / "misuses.py"


def _make_stubs():
    spec = importlib.util.spec_from_file_location("make_stubs", MAKE_STUBS)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


make_stubs = _make_stubs()


def _installed():
    """The stubs the installed distribution holds, by path."""
    return {str(f): f.read_text(encoding="utf-8") for f in files("velmora") if str(f).startswith("velmora/")}


@pytest.fixture(scope="module")
def made():
    # In a fresh interpreter: the package as it loads, before any test
    # changes or reloads a module.
    code = f"import json, runpy; print(json.dumps(runpy.run_path({str(MAKE_STUBS)!r})['generate']()))"
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


@pytest.mark.parametrize("stubs", [make_stubs.committed, _installed], ids=["committed", "installed"])
def test_stubs_are_those_the_running_module_gives(made, stubs):
    # `python tools/make_stubs.py` writes them anew after a header changed.
    assert stubs() == made


def _executor(monkeypatch):
    gui = types.ModuleType("pyautogui")
    monkeypatch.setitem(sys.modules, "pyautogui", gui)
    return MouseExecutor(speed_multiplier=2.0)


INSTANCES = {
    "velmora.mouse.movement.HumanMouse": lambda mp: HumanMouse(seed=1),
    "velmora.mouse.detector.MovementDetector": lambda mp: MovementDetector(),
    "velmora.mouse.executor.MouseExecutor": _executor,
    "velmora.typing.simulation.engine.SimulationEngine": lambda mp: SimulationEngine(TypistProfile()),
    "velmora.typing.simulation.timing.digraph.DigraphTimingModel": lambda mp: DigraphTimingModel(),
    "velmora.typing.simulation.timing.intraword.IntraWordCurve": lambda mp: IntraWordCurve(),
    "velmora.typing.simulation.timing.hesitation.HesitationModel": lambda mp: HesitationModel(),
    "velmora.typing.simulation.timing.fatigue.FatigueModel": lambda mp: FatigueModel(TypistProfile()),
    "velmora.typing.simulation.timing.burst_pause.BurstPauseModel": lambda mp: BurstPauseModel(),
    "velmora.typing.simulation.errors.keyboard_layout.KeyboardLayout": lambda mp: KeyboardLayout(),
    "velmora.typing.simulation.errors.injector.ErrorInjector": lambda mp: ErrorInjector(TypistProfile(),
                                                                                        KeyboardLayout()),
    "velmora.typing.simulation.errors.correction.CorrectionModel": lambda mp: CorrectionModel(TypistProfile()),
    "velmora.typing.detection.analyzer.SessionAnalyzer": lambda mp: SessionAnalyzer([]),
    "velmora.typing.detection.classifier.BotClassifier": lambda mp: BotClassifier(),
    "velmora.typing.detection.features.interval_stats.IntervalStatsFeature": lambda mp: IntervalStatsFeature(),
    "velmora.typing.detection.features.alternation_bias.AlternationBiasFeature":
        lambda mp: AlternationBiasFeature(HandMap()),
    "velmora.typing.detection.features.intraword_curve.IntraWordCurveFeature": lambda mp: IntraWordCurveFeature(),
    "velmora.typing.detection.features.error_profile.ErrorProfileFeature": lambda mp: ErrorProfileFeature(),
    "velmora.typing.detection.features.paste_detector.PasteDetector": lambda mp: PasteDetector(),
    "velmora.typing.detection.features.fatigue_trend.FatigueTrendFeature": lambda mp: FatigueTrendFeature(),
    "velmora.typing.utils.hand_map.HandMap": lambda mp: HandMap(),
}


def test_every_class_with_instances_is_in_the_table():
    classes = {f"{name}.{attr}" for name, module in sys.modules.items() if name.startswith("velmora.")
               for attr, value in vars(module).items()
               if isinstance(value, type) and value.__module__ == name and not dataclasses.is_dataclass(value)}
    assert classes == set(INSTANCES)


@pytest.mark.parametrize("qualified", INSTANCES)
def test_stubs_declare_the_public_attributes_an_instance_has(monkeypatch, qualified):
    # No header shows what __init__ sets: the stubs declare it from a table,
    # which must be what an instance holds.
    instance = INSTANCES[qualified](monkeypatch)
    declared = make_stubs.INSTANCE_ATTRIBUTES.get(qualified, {})
    assert sorted(k for k in vars(instance) if not k.startswith("_")) == sorted(declared)
    namespace = vars(sys.modules[type(instance).__module__])
    for attr, text in declared.items():
        kind = eval(text, dict(namespace))
        assert isinstance(getattr(instance, attr), typing.get_origin(kind) or kind), attr


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    """mypy --strict on the two programs, with the stubs the package has
    installed, as a user's checker finds them: {(file, line): [(severity,
    message, code)]}."""
    where = tmp_path_factory.mktemp("mypy")
    (where / "mypy.ini").write_text("[mypy]\n")
    # A checker reads files: it runs without the sanitizer runtime.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    proc = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--config-file", str(where / "mypy.ini"),
                           "--cache-dir", str(where / "cache"), "--python-executable", sys.executable,
                           "--no-error-summary", "--no-pretty", "--no-color-output", str(USES), str(MISUSES)],
                          cwd=where, env=env, capture_output=True, text=True, timeout=300)
    assert proc.returncode in (0, 1) and not proc.stderr, proc.stderr
    report = {}
    for line in proc.stdout.splitlines():
        found = re.fullmatch(r"(.*?):(\d+): (error|note): (.*?)(?:  \[([a-z-]+)\])?", line)
        assert found, line
        path, number, severity, message, code = found.groups()
        report.setdefault((Path(path).name, int(number)), []).append((severity, message, code))
    return report


@pytest.fixture(scope="module")
def pyright(tmp_path_factory):
    """pyright (basedpyright, which brings its own Node runtime) on the two
    programs, in its standard mode: {(file, line): [(severity, rule)]}."""
    where = tmp_path_factory.mktemp("pyright")
    (where / "pyrightconfig.json").write_text('{"typeCheckingMode": "standard"}')
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    proc = subprocess.run([sys.executable, "-m", "basedpyright", "--outputjson", "--project",
                           str(where / "pyrightconfig.json"), "--pythonpath", sys.executable, str(USES), str(MISUSES)],
                          cwd=where, env=env, capture_output=True, text=True, timeout=300)
    assert proc.returncode in (0, 1), proc.stdout + proc.stderr
    report = {}
    for found in json.loads(proc.stdout)["generalDiagnostics"]:
        where = (Path(found["file"]).name, found["range"]["start"]["line"] + 1)
        report.setdefault(where, []).append((found["severity"], found.get("rule")))
    return report


def _commented(program, marker):
    """{line: comment} of the program's lines that contain `marker`."""
    lines = program.read_text(encoding="utf-8").splitlines()
    return {i: line.rpartition("  # ")[2] for i, line in enumerate(lines, 1) if marker in line}


def _plain(text):
    return text.replace("builtins.", "")


def test_strict_mypy_passes_the_program_and_reveals_the_annotated_types(mypy):
    expected = _commented(USES, "reveal_type(")
    assert len(expected) > 60
    uses = {line: notes for (path, line), notes in mypy.items() if path == USES.name}
    assert [n for notes in uses.values() for n in notes if n[0] != "note"] == []
    revealed = {line: _plain(message.removeprefix("Revealed type is ").strip('"'))
                for line, notes in uses.items() for _, message, _ in notes}
    assert revealed == expected


def test_strict_mypy_flags_each_wrong_use(mypy):
    expected = _commented(MISUSES, "  # ")
    flagged = {line: {code for severity, _, code in notes if severity == "error"}
               for (path, line), notes in mypy.items() if path == MISUSES.name}
    assert {line: codes for line, codes in flagged.items() if codes} == {line: {c} for line, c in expected.items()}


def test_pyright_passes_the_program_and_flags_each_wrong_use(pyright):
    errors = {where for where, found in pyright.items() if any(severity == "error" for severity, _ in found)}
    assert errors == {(MISUSES.name, line) for line in _commented(MISUSES, "  # ")}
    revealed = {line for (path, line), found in pyright.items() if path == USES.name}
    assert revealed == set(_commented(USES, "reveal_type("))


def _outer_classes(text):
    """The classes a value of the revealed type may be an instance of, by
    qualified name; None for Any."""
    names = set()
    for alternative in re.split(r" \| (?![^\[]*\])", text):
        if alternative == "Any":
            return None
        if alternative.startswith("Literal["):
            names.add(f"builtins.{type(ast.literal_eval(alternative[8:-1])).__name__}")
        elif alternative == "None":
            names.add("builtins.NoneType")
        else:
            base = alternative.partition("[")[0]
            names.add(base if "." in base else f"builtins.{base}")
    return names


def test_the_program_runs_and_each_value_is_of_its_revealed_type(run_python):
    # What the annotations say, the values are: the program run with the
    # replayer on a stand-in for pyautogui, reveal_type noting each class.
    out = run_python(f"""
        import json, runpy, sys, types, typing
        gui = types.ModuleType("pyautogui")
        gui.moveTo = gui.click = gui.doubleClick = lambda *args, **kwargs: None
        sys.modules["pyautogui"] = gui
        seen = {{}}
        def reveal_type(value):
            seen[sys._getframe(1).f_lineno] = [f"{{c.__module__}}.{{c.__qualname__}}" for c in type(value).__mro__]
            return value
        typing.reveal_type = reveal_type
        runpy.run_path({str(USES)!r}, run_name="__main__")
        print(json.dumps(seen))
    """)
    seen = {int(line): classes for line, classes in json.loads(out).items()}
    expected = _commented(USES, "reveal_type(")
    assert sorted(seen) == sorted(expected)
    for line, text in expected.items():
        allowed = _outer_classes(text)
        assert allowed is None or allowed & set(seen[line]), (line, text, seen[line])
