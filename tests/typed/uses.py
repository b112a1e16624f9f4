"""A program that uses each public class of the library as a caller would.

`mypy --strict` must pass it with the stubs the wheel ships, and each
reveal_type must show the type in its comment; run, it shows the classes
the values have. tests/test_stubs.py checks both.
"""

from typing import reveal_type

import numpy as np

import velmora
from velmora._shared import DetectionResult, FeatureVector, Point, Trajectory, UserProfile
from velmora._shared.rng import make_rng
from velmora.mouse import HumanMouse, MouseExecutor, MovementDetector
from velmora.mouse._internal.fitts import movement_duration
from velmora.mouse._internal.kinematics import Submovement, plan_submovements
from velmora.typing import (BotClassifier, CorrectionSequence, KeystrokeEvent, SimulationEngine, TypingSession,
                            TypistProfile)
from velmora.typing import DetectionResult as TypingDetectionResult
from velmora.typing.detection import SessionAnalyzer
from velmora.typing.detection.features import (AlternationBiasFeature, ErrorProfileFeature, FatigueTrendFeature,
                                               FeatureResult, IntervalStatsFeature, IntraWordCurveFeature,
                                               PasteDetector)
from velmora.typing.simulation.errors import CorrectionModel, ErrorInjector, KeyboardLayout
from velmora.typing.simulation.errors.injector import ErrorDecision
from velmora.typing.simulation.timing import (BurstPauseModel, DigraphTimingModel, FatigueModel, HesitationModel,
                                              IntraWordCurve)
from velmora.typing.utils import HandMap, coefficient_of_variation, fit_gaussian, truncated_gaussian
from velmora.typing.utils.hand_map import QWERTY_POSITIONS
from velmora.typing.utils.text_metrics import TOP_10K_WORDS, is_sentence_boundary

reveal_type(velmora.__version__)  # str

profile = UserProfile(speed_factor=1.2)
mouse = HumanMouse(profile, seed=42)
path = mouse.generate((100, 200), (800, 450), target_width=20)
reveal_type(path)  # list[velmora._shared.types.Point]
reveal_type(path[0])  # velmora._shared.types.Point
reveal_type(path[0].t)  # float
chain: list[Trajectory] = mouse.generate_batch([(0, 0), (300, 40), (90, 500)])
reveal_type(chain)  # list[list[velmora._shared.types.Point]]
reveal_type(HumanMouse.random_profile(7))  # velmora._shared.types.UserProfile
mouse.set_profile(UserProfile())
reveal_type(make_rng(3))  # numpy.random._generator.Generator
reveal_type(movement_duration(400.0, 20.0, profile))  # float
moves = plan_submovements(300.0, 40.0, 0.8, profile, make_rng(1))
reveal_type(moves)  # list[velmora.mouse._internal.kinematics.Submovement]
reveal_type(Submovement(1.0, 2.0, 0.0, 0.3).duration)  # float

detector = MovementDetector(threshold=0.6)
result = detector.classify(path, target_width=20)
reveal_type(result)  # velmora._shared.types.DetectionResult
reveal_type(result.explanations)  # list[str]
reveal_type(result.features.estimated_submovement_count)  # int
reveal_type(detector.extract_features(path))  # velmora._shared.types.FeatureVector
reveal_type(detector.batch_classify(chain))  # list[velmora._shared.types.DetectionResult]
reveal_type(detector.session_classify(chain).is_human)  # bool
reveal_type(detector.explain(path))  # dict[Any, Any]
reveal_type(detector.threshold)  # float
fixed: DetectionResult = DetectionResult("bot", 0.0, False, FeatureVector())
reveal_type(Point(1.0, 2.0, 0.5) in {Point(1.0, 2.0, 0.5)})  # bool
reveal_type(MouseExecutor.is_available())  # bool
if MouseExecutor.is_available():
    executor = MouseExecutor(speed_multiplier=2.0)
    reveal_type(executor.execute_with_click(path, button="right", dwell_seconds=0.1))  # None
    reveal_type(executor.speed_multiplier)  # float

np.random.seed(42)
typist = TypistProfile.expert()
reveal_type(typist.correction_style)  # Literal['immediate'] | Literal['delayed']
engine = SimulationEngine(TypistProfile(correction_style="delayed"), hand_map=HandMap())
events = engine.type_text("The quick brown fox.", start_time_ms=10.0)
reveal_type(events)  # list[velmora.typing.models.events.KeystrokeEvent]
reveal_type(events[0].dwell_ms)  # float
reveal_type(engine.fatigue.keystroke_count)  # int
reveal_type(engine.fatigue.apply(80.0))  # float
reveal_type(engine.curve.scale_factor(0, 5, typist.intraword_curve_sharpness))  # float
reveal_type(engine.hesitation.pause_before_word("fox", typist))  # float
reveal_type(engine.burst_pause_model.pause_after(".", " ", typist))  # float
reveal_type(engine.digraph_model.table[("t", "h")])  # tuple[float, float, float, float]
reveal_type(engine.digraph_model.sample("t", "h", engine.hand_map))  # tuple[float, float]
reveal_type(engine.reset_session())  # None
reveal_type(KeystrokeEvent.from_press_and_dwell("a", 0.0, 80.0))  # velmora.typing.models.events.KeystrokeEvent
session = TypingSession(events, "The quick brown fox.")
reveal_type(session.words_per_minute)  # float
reveal_type(session.net_characters)  # int
reveal_type(CorrectionSequence(events[:1], "x", "c").events)  # list[velmora.typing.models.events.KeystrokeEvent]

layout = KeyboardLayout()
reveal_type(layout.adjacent_keys("g"))  # list[Any]
neighbour = layout.random_adjacent("g")
reveal_type(neighbour)  # str | None
if neighbour is not None:
    reveal_type(neighbour.upper())  # str
decision: ErrorDecision = ErrorInjector(typist, layout).decide("a", None)
reveal_type(decision)  # velmora.typing.simulation.errors.injector.ErrorDecision
reveal_type(decision.error_type)  # str | None
reveal_type(CorrectionModel(typist).profile)  # velmora.typing.models.profiles.TypistProfile
fixes, ready_ms = CorrectionModel(typist).build_correction(decision, 250.0)
reveal_type(fixes)  # list[velmora.typing.models.events.KeystrokeEvent]
reveal_type(ready_ms)  # float
reveal_type(DigraphTimingModel())  # velmora.typing.simulation.timing.digraph.DigraphTimingModel
reveal_type(FatigueModel(typist).coefficient)  # float
reveal_type(IntraWordCurve())  # velmora.typing.simulation.timing.intraword.IntraWordCurve
reveal_type(HesitationModel())  # velmora.typing.simulation.timing.hesitation.HesitationModel
reveal_type(BurstPauseModel())  # velmora.typing.simulation.timing.burst_pause.BurstPauseModel

verdict = BotClassifier(weights=None).classify(events)
reveal_type(verdict)  # velmora.typing.detection.classifier.DetectionResult
reveal_type(verdict.feature_scores)  # dict[str, float]
reveal_type(verdict.triggered_flags)  # list[str]
typed_result: TypingDetectionResult = verdict
analyzer = SessionAnalyzer(events)
reveal_type(analyzer.digraphs())  # list[tuple[str, str, float]]
reveal_type(analyzer.time_bins(5))  # list[float]
reveal_type(IntervalStatsFeature().analyze(analyzer))  # velmora.typing.detection.features.interval_stats.FeatureResult
reveal_type(AlternationBiasFeature(HandMap()).analyze(analyzer).flags)  # list[str]
reveal_type(IntraWordCurveFeature().analyze(analyzer).score)  # float
reveal_type(ErrorProfileFeature().analyze(analyzer))  # velmora.typing.detection.features.interval_stats.FeatureResult
reveal_type(PasteDetector().analyze(analyzer))  # velmora.typing.detection.features.interval_stats.FeatureResult
reveal_type(FatigueTrendFeature().analyze(analyzer).details)  # dict[Any, Any]
reveal_type(FeatureResult(0.5).flags)  # list[str]

hands = HandMap()
reveal_type(hands.get_hand("a"))  # str | None
reveal_type(hands.finger_distance("a", "l"))  # float
reveal_type(QWERTY_POSITIONS["a"])  # tuple[float, float]
reveal_type(truncated_gaussian(80.0, 20.0, lo=20.0))  # float
reveal_type(fit_gaussian([1.0, 2.0]))  # tuple[float, float]
reveal_type(coefficient_of_variation([1.0, 2.0]))  # float
reveal_type(is_sentence_boundary(".", " "))  # bool
reveal_type("the" in TOP_10K_WORDS)  # bool
