"""Wrong uses of the library, each of which `mypy --strict` must report, with
the error code its comment names, on its own line (tests/test_stubs.py)."""

from velmora._shared import Point
from velmora.mouse import HumanMouse, MouseExecutor, MovementDetector
from velmora.typing import BotClassifier, KeystrokeEvent, SimulationEngine, TypistProfile

mouse = HumanMouse(seed="42")  # arg-type
path = mouse.generate((100, 200))  # call-arg
mouse.generate((100, 200), (800, 450), target_widht=20)  # call-arg
mouse.generate((100, 200), (800, 450), "20")  # arg-type
Point(1.0, 2.0, 0.5).x = 3.0  # misc
MovementDetector().classify([(100, 200)])  # list-item
MouseExecutor().execute_with_click(mouse.generate((0, 0), (1, 1)), button="left-ish")  # arg-type
TypistProfile(correction_style="later")  # arg-type
engine = SimulationEngine()  # call-arg
events: list[str] = SimulationEngine(TypistProfile()).type_text("abc")  # assignment
KeystrokeEvent("a", 0.0, 80.0).dwell_ms = 5.0  # misc
BotClassifier().classify(["a", "b"])  # list-item
BotClassifier().classify([]).bot_probabilty  # attr-defined
from velmora.typing.utils import is_sentence_boundary  # attr-defined
