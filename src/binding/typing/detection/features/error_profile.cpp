// velmora.typing.detection.features.error_profile: BACKSPACE_KEYS and
// ErrorProfileFeature.
//
// The backspaces are found with the module's BACKSPACE_KEYS as it stands at
// each call; while that still holds exactly the two names the word split
// uses, the classifier's key facts already tell them.
#include "binding/typing/detection/features/error_profile.hpp"

#include <optional>
#include <span>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "core/typing/detection/features/error_profile.hpp"

namespace velmora::binding {

namespace det = typing::detection;

namespace {

ModuleState<FeatureModule> state("velmora.typing.detection.features.error_profile");

// A set holding exactly "\b" and "backspace": the names the key facts know.
bool the_two_names(nb::handle keys) {
    if (!keys || !PyAnySet_CheckExact(keys.ptr()) || PySet_GET_SIZE(keys.ptr()) != 2 || !str_set(keys)) return false;
    auto holds = [&](nb::handle key) {
        const int r = PySet_Contains(keys.ptr(), key.ptr());
        if (r < 0) throw nb::python_error();
        return r == 1;
    };
    return holds(name<"\b">()) && holds(name<"backspace">());
}

// item in BACKSPACE_KEYS, the module's name read for the test.
bool is_backspace_name(nb::handle item, Run& run) {
    nb::object keys = read_global(state->module, name<"BACKSPACE_KEYS">(), run);
    if (!PyUnicode_CheckExact(item.ptr()) || !str_set(keys)) run.caller_code = true;
    const int r = PySequence_Contains(keys.ptr(), item.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// [i for i, e in enumerate(events) if e.key in BACKSPACE_KEYS or
// e.key.lower() in BACKSPACE_KEYS], over the list as it stands.
std::vector<std::size_t> find_backspaces(nb::handle events, Run& run) {
    std::vector<std::size_t> out;
    nb::object it = nb::steal(PyObject_GetIter(events.ptr()));
    if (!it) throw nb::python_error();
    std::size_t i = 0;
    for (; nb::object e = nb::steal(PyIter_Next(it.ptr())); ++i) {
        if ((i & 4095) == 0) {
            host::poll();
            run.caller_code = true;  // handlers and finalizers run there
        }
        if (is_backspace_name(read(e, name<"key">(), run), run)) {
            out.push_back(i);
            continue;
        }
        nb::object key = read(e, name<"key">(), run);
        if (!PyUnicode_CheckExact(key.ptr())) run.caller_code = true;  // a lower() of its own
        if (is_backspace_name(host::lower(key), run)) out.push_back(i);
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

}  // namespace

nb::object analyze_error_profile(nb::handle self, Series& in, Run& run) {
    std::size_t total;
    std::vector<std::size_t> backspaces;
    const auto* facts = in.known_keys();
    // The analysis reads BACKSPACE_KEYS for each event: reading it once here
    // first is seen by no one only where that read runs nothing.
    if (facts && (facts->empty() || the_two_names(host::quiet_global(state->module, name<"BACKSPACE_KEYS">())))) {
        total = facts->size();
        backspaces = det::backspace_indices(*facts);
    } else {
        nb::object events = in.events();
        total = static_cast<std::size_t>(host::length(events));
        backspaces = find_backspaces(events, run);
    }
    ObjectTable weights(self, name<"_WEIGHTS">(), run);
    // np.std(latencies, ddof=1) takes the dtype the latencies come in: the
    // core computes it for float64 ones, numpy for any other (an int64 or a
    // float32 array, say).
    const auto host_sd = [&](std::span<const std::size_t> at) -> std::optional<double> {
        const nb::handle flight = in.flight_list();
        if (!flight) return std::nullopt;
        nb::object latencies = nb::steal(PyList_New(static_cast<Py_ssize_t>(at.size())));
        if (!latencies) throw nb::python_error();
        bool float64 = true;
        const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(flight.ptr()));
        for (std::size_t k = 0; k < at.size(); ++k) {
            if (at[k] >= n) throw nb::index_error("list index out of range");
            PyObject* ft = PySequence_Fast_ITEMS(flight.ptr())[at[k]];
            float64 = float64 && (PyFloat_CheckExact(ft) || float64_value(ft).has_value());
            PyList_SET_ITEM(latencies.ptr(), static_cast<Py_ssize_t>(k), Py_NewRef(ft));
        }
        if (float64) return std::nullopt;
        return host::to_double(numpy_std(latencies, 1, run));
    };
    const auto r = det::error_profile(total, backspaces, in, weights, host_sd);
    const det::ErrorProfile& d = r.details;
    Details details;
    details.count(name<"total_keystrokes">(), d.total_keystrokes)
        .count(name<"backspace_count">(), d.backspace_count)
        .real(name<"kpc">(), d.kpc)
        .real(name<"error_rate">(), d.error_rate);
    if (d.corrected) {
        if (d.latency_measured) details.real(name<"correction_latency_sd_ms">(), d.correction_latency_sd_ms);
        else details.set(name<"correction_latency_sd_ms">(), nb::none());
    }
    return feature_result(state->module, weights.score(r.score, false), flag_list(r.flags), details.take(), run);
}

bool own_error_profile(nb::handle feature) { return own_feature(feature, *state); }

void init::typing_detection_error_profile(nb::module_ m) {
    FeatureModule& S = state.start(m);
    m.attr("np") = nb::module_::import_("numpy");
    import_analyzer_and_result(m);
    nb::object keys = nb::steal(PySet_New(nullptr));
    if (!keys || PySet_Add(keys.ptr(), name<"\b">().ptr()) < 0 || PySet_Add(keys.ptr(), name<"backspace">().ptr()) < 0)
        throw nb::python_error();
    m.attr("BACKSPACE_KEYS") = keys;

    ClassBuilder members(m, "ErrorProfileFeature",
                         "Judges a keystroke list by its backspaces: how free of errors it is and how regular its\n"
                         "corrections are.");
    members.attr("_WEIGHTS", flag_table(det::kErrorProfileWeights));
    add_analyze(members, analyze_error_profile,
                "Count the backspaces and derive keystrokes per character, error rate and the spread of\n"
                "correction latencies.\n"
                "Returns a new FeatureResult. Its flags mark no errors, a perfect keystroke ratio, implausible\n"
                "accuracy and correction latencies of too little spread; the score is their weights summed,\n"
                "at most 1.0.");
    finish_feature_class(S, members);
}

}  // namespace velmora::binding
