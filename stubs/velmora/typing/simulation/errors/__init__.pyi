from velmora.typing.simulation.errors.correction import CorrectionModel
from velmora.typing.simulation.errors.injector import ErrorInjector
from velmora.typing.simulation.errors.keyboard_layout import KeyboardLayout

__all__ = ["KeyboardLayout", "ErrorInjector", "CorrectionModel"]
