// velmora.typing.detection.classifier: DetectionResult, _DEFAULT_WEIGHTS,
// _PASTE_HARD_CAP_FLAGS, _PASTE_HARD_CAP_MIN, _verdict, _confidence and
// BotClassifier.
//
// classify reads a list of plain events once and runs the analyses in the
// core over that one snapshot, with no SessionAnalyzer and none of its
// lists, while the module's SessionAnalyzer and each analyzer it meets are
// the library's own; tables, weights and constants are still read from
// their Python objects where the analysis reads them. From the first stage
// where that no longer holds (a caller's analyzer, class or method), or once
// a caller's code has run (it may have changed the events), the rest goes
// through a SessionAnalyzer object, with every read and call the Python
// expressions make, each piece still in C++ where it is the library's own.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/number.hpp"
#include "binding/records.hpp"
#include "binding/registry.hpp"
#include "binding/roads.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/analyzer.hpp"
#include "binding/typing/detection/features/alternation_bias.hpp"
#include "binding/typing/detection/features/error_profile.hpp"
#include "binding/typing/detection/features/fatigue_trend.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "binding/typing/detection/features/interval_stats.hpp"
#include "binding/typing/detection/features/intraword_curve.hpp"
#include "binding/typing/detection/features/paste_detector.hpp"
#include "core/typing/detection/classifier.hpp"
#include "core/typing/detection/features/paste_detector.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

// The six stages in feature order: the attribute holding the analyzer, and
// the analysis with its test of an untouched analyzer.
struct Stage {
    const char* attr;
    const char* analyzer_class;
    bool (*own)(nb::handle feature);
    nb::object (*analyze)(nb::handle self, Series& in, Run& run);
};
constexpr Stage kStages[det::kFeatureCount] = {
    {"_interval_stats", "IntervalStatsFeature", own_interval_stats, analyze_interval_stats},
    {"_alternation_bias", "AlternationBiasFeature", own_alternation_bias, analyze_alternation_bias},
    {"_intraword_curve", "IntraWordCurveFeature", own_intraword_curve, analyze_intraword_curve},
    {"_error_profile", "ErrorProfileFeature", own_error_profile, analyze_error_profile},
    {"_paste_detector", "PasteDetector", own_paste_detector, analyze_paste_detector},
    {"_fatigue_trend", "FatigueTrendFeature", own_fatigue_trend, analyze_fatigue_trend},
};
constexpr std::size_t kPaste = 4;

struct Classifier : ModuleBase {
    nb::object result_cls;
    RecordMaker result;
    nb::object verdict, confidence;  // the module's own functions
    nb::object sum;                  // the host's sum, with which the weights are normalised
    nb::object consensus_floor, confident;
};
ModuleState<Classifier> state("velmora.typing.detection.classifier");

nb::handle feature_name(std::size_t k) { return intern(det::kFeatureNames[k].data()); }  // NUL-terminated literals

// sum(self._weights[name] * result.score for name, result in results.items())
Number weighted_sum(nb::handle self, const std::array<nb::object, det::kFeatureCount>& results) {
    auto factors = [&](std::size_t k) {
        nb::object weight = nb::steal(PyObject_GetItem(host::get(self, name<"_weights">()).ptr(), feature_name(k).ptr()));
        if (!weight) throw nb::python_error();
        return std::pair{weight, host::get(results[k], name<"score">())};
    };
    auto product = [](const std::pair<nb::object, nb::object>& f) {
        nb::object p = nb::steal(PyNumber_Multiply(f.first.ptr(), f.second.ptr()));
        if (!p) throw nb::python_error();
        return p;
    };
    // Floats multiply and add with nothing of a caller's to run: they are
    // read as they come, up to the first of the host's objects.
    std::array<double, det::kFeatureCount> weights{}, scores{};
    std::size_t k = 0;
    nb::object first;
    for (; k < det::kFeatureCount; ++k) {
        const auto f = factors(k);
        if (!PyFloat_CheckExact(f.first.ptr()) || !PyFloat_CheckExact(f.second.ptr())) {
            first = product(f);
            break;
        }
        weights[k] = PyFloat_AS_DOUBLE(f.first.ptr());
        scores[k] = PyFloat_AS_DOUBLE(f.second.ptr());
    }
    if (k == det::kFeatureCount) return det::weighted_sum(weights, scores);
    // From there on the sum adds each product before the next is made.
    return Number::of(lazy_sum(det::kFeatureCount, [&](std::size_t i) -> nb::object {
        if (i < k) return nb::float_(weights[i] * scores[i]);
        return i == k ? first : product(factors(i));
    }));
}

// set(paste.flags) & _PASTE_HARD_CAP_FLAGS, as a truth.
bool hard_cap(const Classifier& C, nb::handle paste) {
    nb::object flags = host::get(paste, name<"flags">());
    nb::object caps = host::global(C.module, name<"_PASTE_HARD_CAP_FLAGS">());
    // A list of str flags against a set of str names: nothing of a caller's
    // can run, so the answer is any flag's membership. Any member of its own
    // type may compare with its own __eq__, which could change the list
    // under the loop: then the set is made and intersected, as the
    // expression does.
    if (PyList_CheckExact(flags.ptr()) && str_set(caps)) {
        bool plain = true, met = false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(flags.ptr()) && plain; ++i) {
            PyObject* flag = PyList_GET_ITEM(flags.ptr(), i);
            plain = PyUnicode_CheckExact(flag);
            if (plain && !met) {
                const int r = PySet_Contains(caps.ptr(), flag);
                if (r < 0) throw nb::python_error();
                met = r == 1;
            }
        }
        if (plain) return met;
    }
    nb::object set = nb::steal(PySet_New(flags.ptr()));
    if (!set) throw nb::python_error();
    nb::object common = nb::steal(PyNumber_And(set.ptr(), caps.ptr()));
    if (!common) throw nb::python_error();
    return host::truth(common);
}

// The bot probability as classify combines the results: the core's while
// every number met is a float, the host's arithmetic otherwise.
Number bot_probability(const Classifier& C, nb::handle self, const std::array<nb::object, det::kFeatureCount>& results) {
    const Number sum = weighted_sum(self, results);
    std::optional<Number> cap_min;
    if (hard_cap(C, results[kPaste])) cap_min = Number::of(host::global(C.module, name<"_PASTE_HARD_CAP_MIN">()));
    // max() of two floats runs nothing and can wait for the core; the
    // host's comparison runs before the scores are read again.
    const bool floats = sum.is_float() && (!cap_min || cap_min->is_float());
    Number prob = cap_min && !floats ? max_of(sum, *cap_min) : sum;
    std::int64_t confident = 0;  // sum(1 for r in results.values() if r.score > 0.4)
    for (const nb::object& r : results) {
        nb::object score = host::get(r, name<"score">());
        confident += PyFloat_CheckExact(score.ptr()) ? det::is_confident(PyFloat_AS_DOUBLE(score.ptr()))
                                                     : host::test(score, C.confident, Py_GT);
    }
    if (floats) return det::bot_probability(sum.value(), cap_min.has_value(), cap_min ? cap_min->value() : 0.0, confident);
    if (confident >= det::kConsensusCount) prob = max_of(prob, Number::of(C.consensus_floor));
    return unit_clamp(prob);
}

nb::object verdict_of(nb::handle prob) {
    if (PyFloat_CheckExact(prob.ptr())) return nb::borrow(intern(det::verdict(PyFloat_AS_DOUBLE(prob.ptr())).data()));
    for (const det::VerdictBand& band : det::kVerdictBands)
        if (host::test(prob, nb::float_(band.below), Py_LT)) return nb::borrow(intern(band.verdict.data()));
    return nb::borrow(intern(det::kTopVerdict.data()));
}

nb::object confidence_of(nb::handle n_keys) {
    auto band = [](std::string_view b) { return nb::borrow(intern(b.data())); };  // NUL-terminated literals
    if (const std::optional<std::int64_t> n = host::small_int(n_keys)) return band(det::confidence(*n));
    if (host::test(n_keys, host::int_object(det::kFewEvents), Py_LT)) return band(det::kConfidenceBands[0]);
    if (host::test(n_keys, host::int_object(det::kManyEvents), Py_LE)) return band(det::kConfidenceBands[1]);
    return band(det::kConfidenceBands[2]);
}

nb::object combine(nb::handle self, const std::array<nb::object, det::kFeatureCount>& results, nb::handle events) {
    const Classifier& C = *state;
    const Number prob = bot_probability(C, self, results);

    nb::object triggered = nb::steal(PyList_New(0));
    if (!triggered) throw nb::python_error();
    for (const nb::object& r : results) {
        nb::object grown = nb::steal(PySequence_InPlaceConcat(triggered.ptr(), host::get(r, name<"flags">()).ptr()));
        if (!grown) throw nb::python_error();
    }

    // DetectionResult(...): the class is looked up first, then the
    // arguments are made in order.
    nb::object cls = host::global(C.module, name<"DetectionResult">());
    nb::object probability = prob.object();
    nb::object verdict_fn = host::global(C.module, name<"_verdict">());
    nb::object verdict = verdict_fn.is(C.verdict) ? verdict_of(probability) : verdict_fn(probability);
    nb::dict scores = host::new_dict(), details = host::new_dict();
    for (std::size_t k = 0; k < det::kFeatureCount; ++k) scores[feature_name(k)] = host::get(results[k], name<"score">());
    for (std::size_t k = 0; k < det::kFeatureCount; ++k) details[feature_name(k)] = host::get(results[k], name<"details">());
    nb::object confidence_fn = host::global(C.module, name<"_confidence">());
    nb::object n_keys = nb::int_(host::length(events));
    nb::object confidence = confidence_fn.is(C.confidence) ? confidence_of(n_keys) : confidence_fn(n_keys);
    return C.result.call(cls, {probability, verdict, triggered, scores, details, confidence});
}

nb::object classify(nb::handle self, nb::handle events) {
    const Classifier& C = *state;
    nb::object analyzer_cls = host::global(C.module, name<"SessionAnalyzer">());
    std::unique_ptr<SnapshotSeries> snapshot;
    if (analyzer_is_own(analyzer_cls))
        if (auto read = read_events(events)) snapshot = std::make_unique<SnapshotSeries>(std::move(read));
    nb::object analyzer;
    if (!snapshot) analyzer = analyzer_cls(events);

    Run run;
    std::array<nb::object, det::kFeatureCount> results;
    for (std::size_t k = 0; k < det::kFeatureCount; ++k) {
        const Stage& stage = kStages[k];
        nb::object feature = read(self, intern(stage.attr), run);
        // Code of a caller's that read the dwells may have changed the
        // events: the snapshot goes on only while it stands for them.
        if (snapshot && !run.caller_code && stage.own(feature) && (k == 0 || snapshot->stands_after_the_dwells())) {
            took(Road::analysed_in_one_pass);
            results[k] = stage.analyze(feature, *snapshot, run);
            continue;
        }
        if (snapshot) {
            analyzer = snapshot->as_analyzer(k);
            snapshot.reset();
        }
        took(Road::analysed_through_objects);
        results[k] = host::get(feature, name<"analyze">())(analyzer);
    }
    return combine(self, results, events);
}

// {k: v / total for k, v in raw.items()}, total = sum(raw.values()): the
// core's normalisation for a plain table of floats under str names (where
// nothing of a caller's can run), the host's arithmetic for anything else.
nb::object normalised_weights(const Classifier& C, nb::handle raw) {
    nb::object sum = host::global(C.module, name<"sum">());
    if (sum.is(C.sum) && PyDict_CheckExact(raw.ptr()) && host::str_keys_only(raw.ptr())) {
        std::vector<double> values;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(raw.ptr(), &pos, &key, &value) && PyFloat_CheckExact(value))
            values.push_back(PyFloat_AS_DOUBLE(value));
        if (static_cast<Py_ssize_t>(values.size()) == PyDict_GET_SIZE(raw.ptr())) {
            const std::vector<double> shares = det::normalise_weights(values);
            nb::dict out = host::new_dict();
            pos = 0;
            for (double share : shares) {
                PyDict_Next(raw.ptr(), &pos, &key, &value);
                out[key] = share;
            }
            return out;
        }
    }
    nb::object total = sum(host::call_method(raw, name<"values">()));
    nb::dict out = host::new_dict();
    nb::object items = nb::steal(PyObject_GetIter(host::call_method(raw, name<"items">()).ptr()));
    if (!items) throw nb::python_error();
    while (nb::object item = nb::steal(PyIter_Next(items.ptr()))) {
        auto [key, value] = host::unpack<2>(item);
        nb::object share = nb::steal(PyNumber_TrueDivide(value.ptr(), total.ptr()));
        if (!share) throw nb::python_error();
        out[key] = share;
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

void init_classifier(nb::handle self, nb::handle hand_map, nb::handle weights) {
    const Classifier& C = *state;
    auto global = [&](const char* n) { return host::global(C.module, intern(n)); };
    host::set(self, name<"_hand_map">(), host::truth(hand_map) ? nb::borrow(hand_map) : global("HandMap")());
    nb::object raw = host::truth(weights) ? nb::borrow(weights) : global("_DEFAULT_WEIGHTS");
    host::set(self, name<"_weights">(), normalised_weights(C, raw));
    for (const Stage& stage : kStages) {
        nb::object cls = global(stage.analyzer_class);
        host::set(self, intern(stage.attr),
                  &stage == &kStages[1] ? cls(host::get(self, name<"_hand_map">())) : cls());
    }
}

}  // namespace

void init::typing_detection_classifier(nb::module_ m) {
    Classifier& C = state.start(m);
    import_names(m, "dataclasses", {"dataclass", "field"});
    import_names(m, "typing", {"Dict", "List", "Optional"});
    m.attr("KeystrokeEvent") = import_from("velmora.typing.models.events", "KeystrokeEvent");
    m.attr("HandMap") = import_from("velmora.typing.utils.hand_map", "HandMap");
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    constexpr const char* kFeatureModules[det::kFeatureCount] = {
        "velmora.typing.detection.features.interval_stats", "velmora.typing.detection.features.alternation_bias",
        "velmora.typing.detection.features.intraword_curve", "velmora.typing.detection.features.error_profile",
        "velmora.typing.detection.features.paste_detector",  "velmora.typing.detection.features.fatigue_trend",
    };
    for (std::size_t k = 0; k < det::kFeatureCount; ++k)
        m.attr(kStages[k].analyzer_class) = import_from(kFeatureModules[k], kStages[k].analyzer_class);

    nb::module_ builtins = nb::module_::import_("builtins");
    C.result_cls = make_record(
        m, "DetectionResult",
        "The verdict on one keystroke list: bot_probability in [0, 1]; verdict, one of \"human\",\n"
        "\"likely_human\", \"suspicious\", \"likely_bot\" and \"bot\"; the flags every feature raised; each\n"
        "feature's score and details by name; and confidence, \"low\", \"medium\" or \"high\" by the number\n"
        "of events.",
        {Field::of("bot_probability", "float"), Field::of("verdict", "str"),
         Field::with_factory("triggered_flags", "List[str]", builtins.attr("list")),
         Field::with_factory("feature_scores", "Dict[str, float]", builtins.attr("dict")),
         Field::with_factory("feature_details", "Dict[str, dict]", builtins.attr("dict")),
         Field::with_default("confidence", "str", nb::str("medium"))});
    C.result = RecordMaker(C.result_cls);

    nb::dict defaults = host::new_dict();
    for (std::size_t k = 0; k < det::kFeatureCount; ++k) defaults[feature_name(k)] = det::kDefaultWeights[k];
    m.attr("_DEFAULT_WEIGHTS") = defaults;
    nb::object caps = nb::steal(PySet_New(nullptr));
    if (!caps || PySet_Add(caps.ptr(), flag_name(det::kBlockInsertPattern).ptr()) < 0) throw nb::python_error();
    m.attr("_PASTE_HARD_CAP_FLAGS") = caps;
    m.attr("_PASTE_HARD_CAP_MIN") = nb::float_(det::kPasteHardCapMin);
    C.sum = builtins.attr("sum");
    C.consensus_floor = nb::float_(det::kConsensusFloor);
    C.confident = nb::float_(det::kConfidentScore);

    C.verdict = def(m, "_verdict", [](nb::handle prob) { return verdict_of(prob); }, "def _verdict(prob: float) -> str",
                    nullptr, "prob"_a.none());
    C.confidence = def(m, "_confidence", [](nb::handle n_keys) { return confidence_of(n_keys); },
                       "def _confidence(n_keys: int) -> str", nullptr, "n_keys"_a.none());

    ClassBuilder(m, "BotClassifier",
                 "Judges a keystroke list as human or bot with six feature analyzers, whose scores it weighs by\n"
                 "the given or default weights, normalised to sum to 1.")
        .method("__init__",
                [](nb::handle self, nb::handle hand_map, nb::handle weights) { init_classifier(self, hand_map, weights); },
                "def __init__(self, hand_map: Optional[HandMap] = None, weights: Optional[Dict[str, float]] = None)",
                nullptr, "self"_a.none(), "hand_map"_a.none() = nb::none(), "weights"_a.none() = nb::none())
        .method("classify", [](nb::handle self, nb::handle events) { return classify(self, events); },
                "def classify(self, events: List[KeystrokeEvent]) -> DetectionResult",
                "Score events and return a new DetectionResult.\n"
                "bot_probability is the weighted sum of the six feature scores, raised to at least 0.7 by a\n"
                "block-insert paste pattern and to at least 0.65 when three or more scores exceed 0.4, then\n"
                "clamped to [0, 1]. Nothing is drawn at random: the same list always gives an equal result.",
                "self"_a.none(),
                "events"_a.none())
        .build();
}

}  // namespace velmora::binding
