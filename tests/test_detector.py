"""MovementDetector: the nine rules, the weighted vote, reports, sessions, overrides."""

import inspect
import math

import numpy as np
import pytest

import velmora.mouse
import velmora.mouse.detector as detector
from velmora._shared import DetectionResult, FeatureVector, Point
from velmora.mouse import MovementDetector

DEFAULT_REASONS = [
    "[linearity] path too straight (ratio=0.0000; humans \u22651.01)",
    "[velocity_variation] nearly constant velocity (CV=0.000; humans >0.40)",
    "[submovement_count] only 0 submovement detected (humans: 2\u20135)",
    "[jitter] zero directional flips (humans always have micro-corrections)",
    "[deceleration_tail] acceleration-dominant profile (tail=0.00; humans >0.52)",
    "[timing_regularity] perfectly regular event timing (CV=0.0000; humans >0.05)",
]

HUMAN = dict(linearity_ratio=1.05, velocity_cv=0.6, estimated_submovement_count=3,
             x_direction_flips=4, y_direction_flips=5, time_to_peak_velocity_ratio=0.35,
             deceleration_tail_ratio=0.65, inter_sample_cv=0.1, max_abs_deviation=12.0,
             distance_pixels=300.0, fitts_ratio=1.3)


def human_fv(**changes):
    return FeatureVector(**{**HUMAN, **changes})


def line(n, dt=1 / 64, dx=3.0):
    """A scripted move: straight, constant speed, exactly even time steps."""
    return [Point(i * dx, 0.0, i * dt) for i in range(n)]


def human_like(n=60, seed=0):
    rng = np.random.default_rng(seed)
    s = np.linspace(0.0, 1.0, n)
    # Fast rise, long tail, a corrective bump, sideways bow and hand noise.
    x = 380 * (1 - (1 - s) ** 2.6) + 12 * np.exp(-((s - 0.8) / 0.06) ** 2) + rng.normal(0, 0.5, n)
    y = 30 * np.sin(np.pi * s) + rng.normal(0, 0.5, n)
    t = np.concatenate([[0.0], np.cumsum(rng.uniform(0.012, 0.02, n - 1))])
    return [Point(float(a), float(b), float(c)) for a, b, c in zip(x, y, t)]


def test_module_surface():
    assert velmora.mouse.MovementDetector is detector.MovementDetector
    assert "MovementDetector" in velmora.mouse.__all__
    doc = detector.__doc__.split("\n")
    assert doc[0] == "MovementDetector \u2014 classifies a trajectory as human or bot."
    assert doc[7:9] == ["    from velmora.mouse import MovementDetector", ""]
    assert doc[-2:] == ["    print(result.explanations)  # which features triggered", ""]
    assert [(name, weight) for name, weight, _ in detector._RULES] == [
        ("linearity", 3.0), ("velocity_variation", 2.5), ("submovement_count", 2.5),
        ("jitter", 2.5), ("velocity_asymmetry", 2.0), ("deceleration_tail", 1.5),
        ("timing_regularity", 1.5), ("max_deviation", 1.5), ("fitts_compliance", 0.5)]
    assert [rule for _, _, rule in detector._RULES] == [
        detector._score_linearity, detector._score_velocity_variation,
        detector._score_submovement_count, detector._score_jitter,
        detector._score_velocity_asymmetry, detector._score_deceleration_tail,
        detector._score_timing_regularity, detector._score_max_deviation,
        detector._score_fitts_compliance]
    assert detector._TOTAL_WEIGHT == 17.5 and type(detector._TOTAL_WEIGHT) is float
    assert detector.__annotations__ == {"_RULES": "List[Tuple[str, float, callable]]"}
    assert str(inspect.signature(MovementDetector.classify)) == (
        "(self, trajectory: 'Trajectory', target_width: 'float' = 10.0) -> 'DetectionResult'")
    assert MovementDetector().threshold == 0.55


class Ratio(float):
    """A float of a caller's class with a method of its own."""

    def doubled(self):
        return 2 * self


class Shown(Ratio):
    def __format__(self, spec):
        return "shown"


class NeverLess(Ratio):
    def __lt__(self, other):
        return False


RULE_CASES = [
    # rule, fields, score, reason
    ("linearity", dict(linearity_ratio=1.002), 0.2, "path nearly straight (ratio=1.0020)"),
    ("linearity", dict(linearity_ratio=1.005), 1.0, None),
    ("linearity", dict(linearity_ratio=1.35), 1.0, None),
    ("linearity", dict(linearity_ratio=math.inf), 0.3, "path excessively curved (ratio=inf)"),
    ("linearity", dict(linearity_ratio=1.0), 0.0, "path too straight (ratio=1.0000; humans \u22651.01)"),
    ("linearity", dict(linearity_ratio=-0.0), 0.0, "path too straight (ratio=-0.0000; humans \u22651.01)"),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.27), 1.0, None),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.48), 1.0, None),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.5), 0.2,
     "velocity peak too symmetric (ratio=0.50; humans <0.48)"),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.52), 0.2,
     "velocity peak too symmetric (ratio=0.52; humans <0.48)"),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.2), 0.7, None),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.6), 0.7, None),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.625), 0.1,
     "velocity peak too late (ratio=0.62)"),  # an exact tie rounds to even
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=0.1), 0.3, "velocity peak too early (ratio=0.10)"),
    ("velocity_asymmetry", dict(time_to_peak_velocity_ratio=-0.0), 0.5, None),
    ("velocity_variation", dict(velocity_cv=0.1), 0.2, "low velocity variation (CV=0.100)"),
    ("velocity_variation", dict(velocity_cv=0.25), 0.6, None),
    ("velocity_variation", dict(velocity_cv=0.4), 1.0, None),
    ("velocity_variation", dict(velocity_cv=0.0005), 0.0, "nearly constant velocity (CV=0.001; humans >0.40)"),
    ("submovement_count", dict(estimated_submovement_count=1), 0.0,
     "only 1 submovement detected (humans: 2\u20135)"),
    ("submovement_count", dict(estimated_submovement_count=2), 0.7, None),
    ("submovement_count", dict(estimated_submovement_count=6), 0.8, None),
    ("submovement_count", dict(estimated_submovement_count=7), 0.8, None),
    ("submovement_count", dict(estimated_submovement_count=8), 0.4, "unusually many velocity peaks (8)"),
    ("jitter", dict(x_direction_flips=3, y_direction_flips=0), 1.0, None),
    ("jitter", dict(x_direction_flips=0, y_direction_flips=5), 1.0, None),
    ("jitter", dict(x_direction_flips=10, y_direction_flips=10), 1.0, None),
    ("jitter", dict(x_direction_flips=1, y_direction_flips=1), 0.3, "very few directional flips (2)"),
    ("jitter", dict(x_direction_flips=21, y_direction_flips=0), 0.9, None),
    ("jitter", dict(x_direction_flips=20, y_direction_flips=20), 0.9, None),
    ("jitter", dict(x_direction_flips=41, y_direction_flips=0), 0.5,
     "excessive directional flips (41; may be noise injection)"),
    ("jitter", dict(x_direction_flips=30, y_direction_flips=12), 0.5,
     "excessive directional flips (42; may be noise injection)"),
    ("timing_regularity", dict(inter_sample_cv=0.01), 0.3, "very regular timing (CV=0.0100)"),
    ("timing_regularity", dict(inter_sample_cv=0.03), 1.0, None),
    ("max_deviation", dict(max_abs_deviation=50.0, distance_pixels=0.5), 0.5, None),
    ("max_deviation", dict(max_abs_deviation=0.5, distance_pixels=300.0), 0.0,
     "path has no lateral deviation (MAD=0.5px)"),
    ("max_deviation", dict(max_abs_deviation=2.0, distance_pixels=300.0), 0.3,
     "very small path deviation (MAD=2.0px)"),
    ("max_deviation", dict(max_abs_deviation=60.0, distance_pixels=300.0), 1.0, None),
    ("max_deviation", dict(max_abs_deviation=105.0, distance_pixels=300.0), 0.8, None),
    ("max_deviation", dict(max_abs_deviation=120.0, distance_pixels=300.0), 0.4,
     "unusually large path deviation (relative MAD=0.40)"),
    ("max_deviation", dict(max_abs_deviation=12, distance_pixels=math.nan), 0.8, None),
    ("fitts_compliance", dict(fitts_ratio=0.5), 1.0, None),
    ("fitts_compliance", dict(fitts_ratio=2.5), 1.0, None),
    ("fitts_compliance", dict(fitts_ratio=0.97), 0.6, "Fitts compliance suspiciously perfect (ratio=0.970)"),
    ("fitts_compliance", dict(fitts_ratio=1.03), 0.6, "Fitts compliance suspiciously perfect (ratio=1.030)"),
    ("fitts_compliance", dict(fitts_ratio=1.0), 0.6, "Fitts compliance suspiciously perfect (ratio=1.000)"),
    ("fitts_compliance", dict(fitts_ratio=-0.2), 0.2, "Fitts ratio out of human range (-0.20; expected 0.5\u20132.5)"),
    ("fitts_compliance", dict(fitts_ratio=0.0), 0.5, None),
    ("deceleration_tail", dict(deceleration_tail_ratio=0.4), 0.5, "symmetric velocity profile (tail=0.40)"),
    ("deceleration_tail", dict(deceleration_tail_ratio=0.52), 1.0, None),
    ("deceleration_tail", dict(deceleration_tail_ratio=0.85), 1.0, None),
    ("deceleration_tail", dict(deceleration_tail_ratio=0.9), 0.7, None),
    ("deceleration_tail", dict(deceleration_tail_ratio=0.39), 0.1,
     "acceleration-dominant profile (tail=0.39; humans >0.52)"),
    # Values are judged as stored, whatever their type: a float count, a
    # numpy count, a count past 64 bits, a value no test ever reaches.
    ("submovement_count", dict(estimated_submovement_count=2.5), 0.8, None),
    ("submovement_count", dict(estimated_submovement_count=1.0), 0.0,
     "only 1.0 submovement detected (humans: 2\u20135)"),
    ("submovement_count", dict(estimated_submovement_count=np.int64(8)), 0.4, "unusually many velocity peaks (8)"),
    ("submovement_count", dict(estimated_submovement_count=math.nan), 0.8, None),
    ("jitter", dict(x_direction_flips=1.5, y_direction_flips=1), 0.3, "very few directional flips (2.5)"),
    ("jitter", dict(x_direction_flips=2**70, y_direction_flips=1), 0.5,
     f"excessive directional flips ({2**70 + 1}; may be noise injection)"),
    ("max_deviation", dict(max_abs_deviation="wide", distance_pixels=0.5), 0.5, None),
    ("velocity_variation", dict(velocity_cv=10**400), 1.0, None),
    # A float of a caller's class is judged as a float only while it has no
    # number operation of its own.
    ("linearity", dict(linearity_ratio=Ratio(1.0)), 0.0, "path too straight (ratio=1.0000; humans \u22651.01)"),
    ("linearity", dict(linearity_ratio=Shown(1.0)), 0.0, "path too straight (ratio=shown; humans \u22651.01)"),
    ("linearity", dict(linearity_ratio=NeverLess(1.0)), 1.0, None),
    ("linearity", dict(linearity_ratio=np.float64(1.0)), 0.0, "path too straight (ratio=1.0000; humans \u22651.01)"),
]


@pytest.mark.parametrize("rule, fields, score, reason", RULE_CASES)
def test_rule_tables(rule, fields, score, reason):
    fn = dict((name, fn) for name, _, fn in detector._RULES)[rule]
    got = fn(human_fv(**fields))
    assert type(got) is tuple and type(got[0]) is float
    assert got == (score, reason)
    # Through the detector the same reason appears under the rule's name.
    confidence, explanations = MovementDetector()._score(human_fv(**fields))
    assert explanations == ([] if reason is None else [f"[{rule}] {reason}"])
    assert confidence == pytest.approx((17.5 - [w for n, w, _ in detector._RULES if n == rule][0]
                                        * (1.0 - score)) / 17.5, abs=1e-15)


def test_default_vector_scores_two_point_fifteen():
    rules = [fn(FeatureVector()) for _, _, fn in detector._RULES]
    assert [score for score, _ in rules] == [0.0, 0.0, 0.0, 0.0, 0.5, 0.1, 0.0, 0.5, 0.5]
    assert MovementDetector()._score(FeatureVector()) == (0.12285714285714285, DEFAULT_REASONS)


def test_every_human_range_scores_one():
    assert MovementDetector()._score(human_fv()) == (1.0, [])


def test_nan_in_every_field_read():
    nan = math.nan
    fv = FeatureVector(**{k: (nan if isinstance(v, float) else v) for k, v in HUMAN.items()})
    scores = {name: fn(fv) for name, _, fn in detector._RULES}
    assert scores["linearity"] == (1.0, None) and scores["velocity_variation"] == (1.0, None)
    assert scores["velocity_asymmetry"] == (0.7, None) and scores["deceleration_tail"] == (0.7, None)
    assert scores["timing_regularity"] == (1.0, None) and scores["max_deviation"] == (0.8, None)
    assert scores["fitts_compliance"] == (0.2, "Fitts ratio out of human range (nan; expected 0.5\u20132.5)")


@pytest.mark.parametrize("fv, error", [
    (object(), (AttributeError, "'object' object has no attribute 'linearity_ratio'")),
    (FeatureVector(linearity_ratio="straight"),
     (TypeError, "'<' not supported between instances of 'str' and 'float'")),
    (FeatureVector(estimated_submovement_count="3"),
     (TypeError, "'<=' not supported between instances of 'str' and 'int'")),
    (FeatureVector(x_direction_flips=None), (TypeError, "unsupported operand type(s) for +: 'NoneType' and 'int'")),
    (human_fv(max_abs_deviation="wide"), (TypeError, "unsupported operand type(s) for /: 'str' and 'float'")),
])
def test_rules_fail_with_the_host_error(fv, error):
    with pytest.raises(error[0]) as err:
        MovementDetector()._score(fv)
    assert str(err.value) == error[1]


@pytest.mark.parametrize("trajectory", [[], [Point(0, 0, 0)], [Point(0, 0, 0), Point(5, 5, 0.1)]])
def test_short_trajectory_is_scored_from_the_default_vector(trajectory):
    result = MovementDetector().classify(trajectory)
    assert result == DetectionResult("bot", 0.12285714285714285, False, FeatureVector(), DEFAULT_REASONS)
    report = MovementDetector().explain(trajectory)
    assert list(report) == ["verdict", "confidence", "triggered_rules", "features"]
    assert (report["verdict"], report["confidence"], report["triggered_rules"]) == (
        "bot", "12.3%", DEFAULT_REASONS)
    assert list(report["features"].items()) == [
        ("linearity_ratio", "0.0000"), ("velocity_cv", "0.000"), ("submovement_count", 0),
        ("direction_flips_x", 0), ("direction_flips_y", 0), ("time_to_peak_v_ratio", "0.000"),
        ("deceleration_tail", "0.000"), ("inter_sample_cv", "0.0000"),
        ("max_abs_deviation_px", "0.00"), ("fitts_ratio", "0.000"), ("duration_s", "0.000"),
        ("distance_px", "0.0")]


def test_scripted_straight_line_trips_the_shape_rules():
    result = MovementDetector().classify(line(40))
    assert result.label == "bot"
    heads = [text.split("]")[0] + "]" for text in result.explanations]
    assert heads == ["[linearity]", "[velocity_variation]", "[submovement_count]", "[jitter]",
                     "[timing_regularity]", "[max_deviation]"]
    assert "[timing_regularity] perfectly regular event timing (CV=0.0000; humans >0.05)" \
        in result.explanations
    assert "[max_deviation] path has no lateral deviation (MAD=0.0px)" in result.explanations


def test_human_like_movement_passes():
    trajectory = human_like()
    result = MovementDetector().classify(trajectory)
    assert result.label == "human" and result.is_human is True
    assert result.confidence > 0.8
    assert result.features == detector.extract_all(trajectory)


def test_explain_agrees_with_classify_and_formats_every_value():
    trajectory = human_like()
    result = MovementDetector().classify(trajectory)
    report = MovementDetector().explain(trajectory)
    fv = result.features
    assert report["verdict"] == result.label
    assert report["confidence"] == f"{result.confidence:.1%}"
    assert report["triggered_rules"] == result.explanations
    assert report["features"] == {
        "linearity_ratio": f"{fv.linearity_ratio:.4f}", "velocity_cv": f"{fv.velocity_cv:.3f}",
        "submovement_count": fv.estimated_submovement_count,
        "direction_flips_x": fv.x_direction_flips, "direction_flips_y": fv.y_direction_flips,
        "time_to_peak_v_ratio": f"{fv.time_to_peak_velocity_ratio:.3f}",
        "deceleration_tail": f"{fv.deceleration_tail_ratio:.3f}",
        "inter_sample_cv": f"{fv.inter_sample_cv:.4f}",
        "max_abs_deviation_px": f"{fv.max_abs_deviation:.2f}",
        "fitts_ratio": f"{fv.fitts_ratio:.3f}", "duration_s": f"{fv.duration_seconds:.3f}",
        "distance_px": f"{fv.distance_pixels:.1f}"}


@pytest.mark.parametrize("value", [0.0005, 0.125, -0.0, 1e22, math.inf, -math.inf, math.nan,
                                   2.675, 0.55, 1.0])
def test_report_numbers_are_formatted_as_the_host_formats_them(value):
    class Fixed(MovementDetector):
        def extract_features(self, trajectory, target_width=10.0):
            return FeatureVector(**{f: value for f in (
                "linearity_ratio", "velocity_cv", "time_to_peak_velocity_ratio",
                "deceleration_tail_ratio", "inter_sample_cv", "max_abs_deviation",
                "fitts_ratio", "duration_seconds", "distance_pixels")})

        def _score(self, fv):
            return value, []

    report = Fixed().explain([])
    assert report["confidence"] == f"{value:.1%}"
    assert report["features"]["linearity_ratio"] == f"{value:.4f}"
    assert report["features"]["max_abs_deviation_px"] == f"{value:.2f}"
    assert report["features"]["distance_px"] == f"{value:.1f}"


@pytest.mark.parametrize("threshold, label", [(0.0, "human"), (0.12285714285714285, "human"),
                                              (0.1228571428571429, "bot"), (1.5, "bot")])
def test_threshold_is_inclusive(threshold, label):
    result = MovementDetector(threshold).classify([])
    assert (result.label, result.is_human) == (label, label == "human")


def test_threshold_that_cannot_be_compared_fails_at_classification():
    bad = MovementDetector(threshold="high")
    assert bad.threshold == "high"
    for call in (lambda: bad.classify([]), lambda: bad.session_classify([[]])):
        with pytest.raises(TypeError):
            call()


def test_batch_is_a_list_of_single_classifications():
    det = MovementDetector()
    trajectories = [human_like(seed=1), line(30), [], human_like(seed=2)]
    assert det.batch_classify([]) == []
    assert det.batch_classify(trajectories) == [det.classify(t) for t in trajectories]
    assert det.batch_classify(trajectories, 40.0) == [det.classify(t, 40.0) for t in trajectories]


def test_failures_reach_the_caller():
    broken = [[Point(0, 0, 0), Point(1, 1, 0.1), "not a point"]]
    det = MovementDetector()
    for call in (det.classify, det.explain):
        with pytest.raises(AttributeError):
            call(broken[0])
    for call in (det.batch_classify, det.session_classify):
        with pytest.raises(AttributeError):
            call([line(5)] + broken)


class FixedScore(MovementDetector):
    """Scores every movement with a given confidence and Fitts ratio, in turn."""

    def __init__(self, confidences, fitts_ratios=None, threshold=0.55):
        super().__init__(threshold)
        self.confidences = list(confidences)
        self.fitts = list(fitts_ratios or [0.0] * len(self.confidences))

    def extract_features(self, trajectory, target_width=10.0):
        return FeatureVector(fitts_ratio=self.fitts.pop(0))

    def _score(self, fv):
        return self.confidences.pop(0), []


def test_empty_session_is_a_bot():
    result = MovementDetector().session_classify([])
    assert result == DetectionResult("bot", 0.0, False)
    assert result.features == FeatureVector() and result.explanations == []


@pytest.mark.parametrize("confidences, fitts, confidence, label, flagged", [
    ([0.6], None, 0.7 * 0.6 + 0.3, "human", False),
    ([0.5], None, 0.7 * 0.5, "bot", False),
    ([0.8, 0.9, 0.7], None, 0.7 * 0.8 + 0.3, "human", False),
    ([0.8, 0.9, 0.4], None, 0.7 * 0.7 + 0.3 * 2 / 3, "human", False),
    ([0.8, 0.8, 0.8], [1.2, 1.2, 1.2], (0.7 * 0.4 + 0.3) * 0.6, "bot", True),
    ([0.8, 0.8, 0.8], [1.1, 1.4, 0.9], 0.7 * 0.8 + 0.3, "human", False),
    ([0.8, 0.8, 0.8, 0.8], [1.2, 0.0, 1.2, 0.0], 0.7 * 0.8 + 0.3, "human", False),  # two measured
])
def test_session_score(confidences, fitts, confidence, label, flagged):
    result = FixedScore(confidences, fitts).session_classify([[]] * len(confidences))
    assert result.confidence == pytest.approx(confidence, abs=1e-12)
    assert result.label == label and result.features == FeatureVector()
    assert bool(result.explanations) is flagged


@pytest.mark.parametrize("ratios, text", [
    ([1.0, 1.05, 1.1], "session Fitts ratios suspiciously uniform (CV=0.039; humans >0.15)"),
    ([1.1, 1.4, 0.9], None),
])
def test_session_uniformity_text(ratios, text):
    result = FixedScore([0.9] * 3, ratios).session_classify([[]] * 3)
    assert result.explanations == ([] if text is None else [text])


@pytest.mark.parametrize("spread, flagged", [(0.0612, True), (0.0613, False)])
def test_session_uniformity_cut_is_a_cv_of_005(spread, flagged):
    # Ratios 1 - d, 1, 1 + d have a CV of d * sqrt(2/3): 0.04997 and 0.05005.
    ratios = [1.0 - spread, 1.0, 1.0 + spread]
    cv = float(np.std(ratios) / (np.mean(ratios) + 1e-9))
    assert (cv < 0.05) is flagged
    result = FixedScore([0.9] * 3, ratios).session_classify([[]] * 3)
    assert result.explanations == (["session Fitts ratios suspiciously uniform (CV=0.050; humans >0.15)"]
                                   if flagged else [])


def test_session_of_real_movements():
    det = MovementDetector()
    same = human_like()
    flagged = det.session_classify([same, same, same])
    assert flagged.explanations == ["session Fitts ratios suspiciously uniform (CV=0.000; humans >0.15)"]
    assert flagged.label == "bot"
    # Three 2 px movements have a Fitts ratio of 1.0 each: flagged too.
    tiny = [Point(0.0, 0.0, 0.0), Point(1.0, 0.2, 0.05), Point(2.0, 0.0, 0.1)]
    assert det.session_classify([tiny] * 3).explanations[0].endswith("(CV=0.000; humans >0.15)")
    # With no Fitts ratio measured the check never fires.
    assert det.session_classify([same] * 3, target_width=0.0).explanations == []


def test_overrides_reach_every_entry_point():
    calls = []

    class Counting(MovementDetector):
        def extract_features(self, trajectory, target_width=10.0):
            calls.append(("features", target_width))
            return super().extract_features(trajectory, target_width)

        def _score(self, fv):
            calls.append(("score",))
            return 0.9, ["[custom] fine"]

    det = Counting()
    trajectory = human_like()
    det.classify(trajectory, 20.0)
    det.batch_classify([trajectory], 20.0)
    det.explain(trajectory, 20.0)
    det.session_classify([trajectory], 20.0)
    assert calls == [("features", 20.0), ("score",)] * 4
    assert det.explain(trajectory)["triggered_rules"] == ["[custom] fine"]
    assert det.classify(trajectory).confidence == 0.9


def test_classify_core_override_serves_every_entry_point():
    class Verdict(MovementDetector):
        def _classify_core(self, trajectory, target_width=10.0):
            return DetectionResult("human", 0.75, True, FeatureVector(fitts_ratio=1.3), ["[x] y"])

    det = Verdict()
    assert det.classify([]).confidence == 0.75
    assert [r.confidence for r in det.batch_classify([[], []])] == [0.75, 0.75]
    assert det.explain([])["confidence"] == "75.0%"
    # Three equal Fitts ratios taken from the overriding results: flagged.
    session = det.session_classify([[], [], []])
    assert session.confidence == pytest.approx((0.7 * 0.375 + 0.3) * 0.6)
    assert session.explanations[0].startswith("session Fitts ratios suspiciously uniform")


def test_instance_attribute_overrides_too():
    det = MovementDetector()
    det._score = lambda fv: (1.0, [])
    assert det.classify([]).label == "human"


def test_rule_table_is_read_at_every_scoring(monkeypatch):
    det = MovementDetector()
    monkeypatch.setattr(detector, "_RULES", detector._RULES[:1] + [("always", 1.0, lambda fv: (1.0, "seen"))])
    monkeypatch.setattr(detector, "_TOTAL_WEIGHT", 4.0)
    assert det._score(FeatureVector()) == (0.25, [DEFAULT_REASONS[0], "[always] seen"])
    monkeypatch.setattr(detector, "_TOTAL_WEIGHT", 0.0)
    with pytest.raises(ZeroDivisionError):
        det.classify([])


@pytest.mark.parametrize("table", [list, tuple, lambda rules: iter(list(rules))])
def test_rule_table_replaced_by_an_equal_one_scores_alike(monkeypatch, table):
    det = MovementDetector()
    rules = list(detector._RULES)
    fvs = [FeatureVector(), human_fv(), human_fv(linearity_ratio=1.001, x_direction_flips=50)]
    expected = [det._score(fv) for fv in fvs]
    for fv, want in zip(fvs, expected):
        monkeypatch.setattr(detector, "_RULES", table(rules))
        assert det._score(fv) == want


def test_rule_table_that_is_no_table_fails_like_the_host(monkeypatch):
    monkeypatch.setattr(detector, "_RULES", None)
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        MovementDetector().classify([])


def test_extract_all_is_looked_up_in_the_module(monkeypatch):
    monkeypatch.setattr(detector, "extract_all", lambda trajectory, target_width: human_fv())
    result = MovementDetector().classify([])
    assert (result.label, result.confidence, result.features) == ("human", 1.0, human_fv())
