from velmora.typing.simulation.engine import SimulationEngine

__all__ = ["SimulationEngine"]
