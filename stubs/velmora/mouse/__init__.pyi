from velmora.mouse.detector import MovementDetector
from velmora.mouse.executor import MouseExecutor
from velmora.mouse.movement import HumanMouse

__all__ = ["HumanMouse", "MovementDetector", "MouseExecutor"]
