from velmora.typing.simulation.timing.burst_pause import BurstPauseModel
from velmora.typing.simulation.timing.digraph import DigraphTimingModel
from velmora.typing.simulation.timing.fatigue import FatigueModel
from velmora.typing.simulation.timing.hesitation import HesitationModel
from velmora.typing.simulation.timing.intraword import IntraWordCurve

__all__ = ["DigraphTimingModel", "IntraWordCurve", "HesitationModel", "FatigueModel", "BurstPauseModel"]
