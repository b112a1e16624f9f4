// velmora.typing.simulation.engine: SimulationEngine.
//
// type_text has two roads. The core's loop runs the call when, as it
// begins, the text is a str and the clock's start a float or an int, the
// engine's word methods are its own, and every model it holds (with the
// record classes their modules build) is exactly the library's class with
// its own methods, the fatigue model's coefficient a float and its counter
// an int, and the profile's curve sharpness a float: then every value the
// clock is computed from is a float, and the loop's doubles are the host's
// float arithmetic. The models' C++ methods answer it, reading the caller's
// tables, profile fields, hand map and counter at every use, so a change
// made by a callback during the call (a patched draw, a hand map's own
// code) is followed at once; the models themselves are the ones the engine
// held when the call began.
//
// Otherwise the loop is written out over Python objects: every model is
// looked up on the engine at each step and called as Python calls it, and
// the clock is the host's arithmetic on whatever the models return.
#include "core/typing/simulation/engine.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/models/events.hpp"
#include "binding/typing/simulation/models.hpp"
#include "binding/typing/utils/hand_map.hpp"
#include "binding/typing/utils/text_metrics.hpp"

namespace velmora::binding {

using namespace nb::literals;
using simulation::Number;

namespace {

struct Engine : ModuleBase {
    nb::object cls, get_word_context, get_current_word, keystroke_event, typist_profile;
    nb::object space, omission;
};
ModuleState<Engine> state("velmora.typing.simulation.engine");

// --- the word questions ---------------------------------------------------------

// A position as the scans take it: a machine integer, or nothing when the
// host's own arithmetic must run them.
std::optional<std::int64_t> position(nb::handle i) { return simulation::small_int(i); }

// word_span over the host string's own storage.
typing::WordSpan str_span(nb::handle text, std::int64_t i) {
    const void* data = PyUnicode_DATA(text.ptr());
    const auto n = static_cast<std::int64_t>(PyUnicode_GET_LENGTH(text.ptr()));
    switch (PyUnicode_KIND(text.ptr())) {
        case PyUnicode_1BYTE_KIND: return typing::word_span(static_cast<const Py_UCS1*>(data), n, i);
        case PyUnicode_2BYTE_KIND: return typing::word_span(static_cast<const Py_UCS2*>(data), n, i);
        default: return typing::word_span(static_cast<const Py_UCS4*>(data), n, i);
    }
}

// The two scans written out with the host's operators, for any text and
// position: start and end, as objects.
std::pair<nb::object, nb::object> object_span(nb::handle text, nb::handle i) {
    const Engine& E = *state;
    nb::object zero = nb::int_(0), one = nb::int_(1);
    nb::object start = nb::borrow(i);
    while (host::truth(simulation::compare(start, zero, Py_GT))) {
        host::poll();  // the text is the caller's, of any length
        nb::object before = nb::steal(PyObject_GetItem(text.ptr(), (start - one).ptr()));
        if (!before) throw nb::python_error();
        if (!host::truth(simulation::compare(before, E.space, Py_NE))) break;
        start -= one;
    }
    nb::object end = nb::borrow(i);
    while (true) {
        host::poll();
        nb::object last = nb::int_(host::length(text)) - one;
        if (!host::truth(simulation::compare(end, last, Py_LT))) break;
        nb::object after = nb::steal(PyObject_GetItem(text.ptr(), (end + one).ptr()));
        if (!after) throw nb::python_error();
        if (!host::truth(simulation::compare(after, E.space, Py_NE))) break;
        end += one;
    }
    return {start, end};
}

nb::object word_context(nb::handle text, nb::handle i) {
    std::optional<std::int64_t> at = position(i);
    if (at && PyUnicode_CheckExact(text.ptr())) {
        const typing::WordSpan w = str_span(text, *at);
        return nb::make_tuple(simulation::int_object(*at - w.start), simulation::int_object(w.end - w.start + 1));
    }
    auto [start, end] = object_span(text, i);
    return nb::make_tuple(i - start, end - start + nb::int_(1));
}

nb::object current_word(nb::handle text, nb::handle i) {
    std::optional<std::int64_t> at = position(i);
    nb::object start, stop;
    if (at && PyUnicode_CheckExact(text.ptr())) {
        const typing::WordSpan w = str_span(text, *at);
        start = simulation::int_object(w.start);
        stop = simulation::int_object(w.end + 1);
    } else {
        auto [s, e] = object_span(text, i);
        start = s;
        stop = e + nb::int_(1);
    }
    // text[start:end + 1], sliced as the host slices.
    nb::object slice = nb::steal(PySlice_New(start.ptr(), stop.ptr(), nullptr));
    if (!slice) throw nb::python_error();
    nb::object word = nb::steal(PyObject_GetItem(text.ptr(), slice.ptr()));
    if (!word) throw nb::python_error();
    return word;
}

// --- the fast road --------------------------------------------------------------

// A check of the caller's objects that must not raise: where it would, the
// object is not the library's own, and the written-out road meets the error
// at the step where Python meets it.
template <class Check>
bool holds(Check check) {
    try {
        return check();
    } catch (nb::python_error&) {
        return false;
    }
}

// The engine's models, when every one is the library's own.
struct Models {
    nb::object hesitation, digraph, curve, fatigue, injector, correction, burst_pause;
};

std::optional<Models> own_models(nb::handle self) {
    const Engine& E = *state;
    if (Py_TYPE(self.ptr())->tp_getattro != PyObject_GenericGetAttr) return std::nullopt;
    if (!holds([&] {
            return is_own_method(self, name<"_get_current_word">(), E.get_current_word) &&
                   is_own_method(self, name<"_get_word_context">(), E.get_word_context);
        }))
        return std::nullopt;
    if (!simulation::holds_global(E.module, name<"KeystrokeEvent">(), E.keystroke_event)) return std::nullopt;
    // Read without effect: the road is chosen before the first step.
    auto quiet = [&](nb::handle attr) { return host::quiet_attr(self, attr); };
    Models m{quiet(name<"hesitation">()),     quiet(name<"digraph_model">()), quiet(name<"curve">()),
             quiet(name<"fatigue">()),        quiet(name<"error_injector">()),
             quiet(name<"correction_model">()), quiet(name<"burst_pause_model">())};
    if (!m.hesitation || !m.digraph || !m.curve || !m.fatigue || !m.injector || !m.correction || !m.burst_pause)
        return std::nullopt;
    const bool own = holds([&] {
        return simulation::own_hesitation_model(m.hesitation) && simulation::own_digraph_model(m.digraph) &&
               simulation::own_curve(m.curve) && simulation::own_fatigue_model(m.fatigue) &&
               simulation::own_error_injector(m.injector) && simulation::own_correction_model(m.correction) &&
               simulation::own_burst_pause_model(m.burst_pause);
    });
    if (!own) return std::nullopt;
    // The curve's sharpness is the one profile field the clock is computed
    // with: it must be a float for the clock to stay one.
    nb::object profile = quiet(name<"profile">());
    nb::object sharpness =
        profile ? host::quiet_attr(profile, name<"intraword_curve_sharpness">()) : nb::object();
    if (!sharpness || !PyFloat_CheckExact(sharpness.ptr())) return std::nullopt;
    return m;
}

// The clock's start as a float, when the host's first addition to it is a
// float addition.
std::optional<double> plain_start(nb::handle start) {
    if (PyFloat_CheckExact(start.ptr())) return PyFloat_AS_DOUBLE(start.ptr());
    if (!PyLong_CheckExact(start.ptr()) && !PyBool_Check(start.ptr())) return std::nullopt;
    const double v = PyLong_AsDouble(start.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // too large: the written-out road raises where Python does
        return std::nullopt;
    }
    return v;
}

nb::object char_object(char32_t c) {
    PyObject* s = PyUnicode_FromOrdinal(static_cast<int>(c));
    if (!s) throw nb::python_error();
    return nb::steal(s);
}

struct Keystroke {
    nb::object key;
    double press_time_ms, release_time_ms;
};

// The engine's models as the core's loop asks them: each question answered
// by the model's own C++ method on the caller's live objects, the profile
// read from the engine at each use. The events are made at the end. Should
// a callback make the sharpness, or the fatigue model's coefficient or
// counter, something other than a float or an int in the middle of the call,
// the value the host computes from it is taken as its float.
class EngineTypist final : public typing::Typist, public simulation::KeystrokeSink {
public:
    EngineTypist(nb::handle engine, const Models& models, Draws& draws)
        : engine_(engine), m_(models), draws_(draws) {}

    double pause_before_word(std::u32string_view text, std::size_t i) override {
        const std::u32string_view w = typing::current_word(text, static_cast<std::int64_t>(i));
        nb::object word = nb::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, w.data(),
                                                              static_cast<Py_ssize_t>(w.size())));
        if (!word) throw nb::python_error();
        return simulation::pause_before_word(m_.hesitation, word, profile(), draws_, true).to_double();
    }

    typing::Timing sample(char32_t key_a, char32_t key_b) override {
        host::poll();  // once per character
        nb::object a = char_object(key_a), b = char_object(key_b);
        nb::object hand_map = host::get(engine_, name<"hand_map">());
        simulation::Sample s = simulation::sample(m_.digraph, a, b, hand_map, draws_, true);
        return {s.dwell_ms.to_double(), s.flight_ms.to_double()};
    }

    double scale_factor(std::u32string_view text, std::size_t i) override {
        const typing::WordContext c = typing::word_context(text, static_cast<std::int64_t>(i));
        nb::object sharpness = host::get(profile(), name<"intraword_curve_sharpness">());
        return simulation::scale_factor(c.char_index, c.word_length, sharpness).to_double();
    }

    double apply_fatigue(double base_ms) override { return simulation::apply(m_.fatigue, base_ms, true).to_double(); }

    std::size_t decide(char32_t intended, std::optional<char32_t> next) override {
        char_ = char_object(intended);
        nb::object following = next ? char_object(*next) : nb::none();
        decision_ = simulation::decide(m_.injector, char_, following, draws_);
        return decision_.n_keys;
    }

    void press(std::size_t k, double press_time_ms, double release_time_ms) override {
        events_.push_back({decision_.keys[k], press_time_ms, release_time_ms});
    }

    bool is_error() override { return decision_.type != typing::injector::ErrorType::none; }

    double build_correction(double now_ms) override {
        if (decision_.n_keys == 0) return now_ms;  // nothing was pressed: nothing to take back
        return simulation::build_correction(m_.correction, static_cast<Py_ssize_t>(decision_.n_keys), nb::handle(),
                                            decision_.intended, now_ms, draws_, *this, true)
            .to_double();
    }

    bool is_omission() override { return decision_.type == typing::injector::ErrorType::omission; }

    void retype(char32_t, double press_time_ms, double release_time_ms) override {
        events_.push_back({char_, press_time_ms, release_time_ms});
    }

    double pause_after(char32_t c, std::optional<char32_t> next) override {
        nb::object ch = char_object(c);
        nb::object following = next ? char_object(*next) : nb::none();
        return simulation::pause_after(m_.burst_pause, ch, following, profile(), draws_, true).to_double();
    }

    // A correction's keystroke.
    void add(nb::handle key, const Number& press, const Number& release) override {
        events_.push_back({nb::borrow(key), press.to_double(), release.to_double()});
    }

    nb::object events() const {
        nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(events_.size())));
        if (!list) throw nb::python_error();
        for (std::size_t i = 0; i < events_.size(); ++i) {
            const Keystroke& e = events_[i];
            nb::object event = make_keystroke(e.key, e.press_time_ms, e.release_time_ms);
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), event.release().ptr());
        }
        return list;
    }

private:
    nb::object profile() const { return host::get(engine_, name<"profile">()); }

    nb::handle engine_;
    const Models& m_;
    Draws& draws_;
    nb::object char_;  // the character being typed, as its own string
    simulation::Decision decision_{typing::injector::ErrorType::none, {}, 0, {}};
    std::vector<Keystroke> events_;
};

// Whether nothing of a caller's can run during a fast call: a profile of the
// library's record holding plain values, a hand map answered from the
// library's own table, and models whose globals and tables are the plain
// ones. Then the draws can keep numpy's cached normal to themselves for the
// whole call.
bool quiet_call(nb::handle self, const Models& m) {
    const Engine& E = *state;
    nb::object profile = host::quiet_attr(self, name<"profile">());
    if (!profile || !Py_IS_TYPE(profile.ptr(), reinterpret_cast<PyTypeObject*>(E.typist_profile.ptr())))
        return false;
    auto plain = [&](nb::handle field, bool (*check)(PyObject*)) {
        nb::object v = host::quiet_attr(profile, field);
        return v && check(v.ptr());
    };
    auto is_float = [](PyObject* v) { return static_cast<bool>(PyFloat_CheckExact(v)); };
    auto is_int = [](PyObject* v) { return static_cast<bool>(PyLong_CheckExact(v)); };
    auto is_str = [](PyObject* v) { return static_cast<bool>(PyUnicode_CheckExact(v)); };
    if (!plain(name<"error_rate">(), is_float) || !plain(name<"burst_pause_scale">(), is_float) ||
        !plain(name<"correction_style">(), is_str) || !plain(name<"hesitation_word_length_threshold">(), is_int) ||
        !plain(name<"hesitation_frequency_threshold">(), is_int))
        return false;
    nb::object hand_map = host::quiet_attr(self, name<"hand_map">());
    return hand_map && hand_map_answers_from_table(hand_map) && simulation::quiet_digraph_model(m.digraph) &&
           simulation::quiet_hesitation_model() && simulation::quiet_burst_pause_model() &&
           simulation::quiet_layout();
}

// The core's own typist, given a chance to stop once per character.
class Polling final : public typing::Typist {
public:
    explicit Polling(typing::Typist& inner) : inner_(inner) {}

    double pause_before_word(std::u32string_view text, std::size_t i) override {
        return inner_.pause_before_word(text, i);
    }
    typing::Timing sample(char32_t key_a, char32_t key_b) override {
        host::poll();
        return inner_.sample(key_a, key_b);
    }
    double scale_factor(std::u32string_view text, std::size_t i) override { return inner_.scale_factor(text, i); }
    double apply_fatigue(double base_ms) override { return inner_.apply_fatigue(base_ms); }
    std::size_t decide(char32_t intended, std::optional<char32_t> next) override {
        return inner_.decide(intended, next);
    }
    void press(std::size_t k, double press_time_ms, double release_time_ms) override {
        inner_.press(k, press_time_ms, release_time_ms);
    }
    bool is_error() override { return inner_.is_error(); }
    double build_correction(double now_ms) override { return inner_.build_correction(now_ms); }
    bool is_omission() override { return inner_.is_omission(); }
    void retype(char32_t c, double press_time_ms, double release_time_ms) override {
        inner_.retype(c, press_time_ms, release_time_ms);
    }
    double pause_after(char32_t c, std::optional<char32_t> next) override { return inner_.pause_after(c, next); }

private:
    typing::Typist& inner_;
};

// A plain int attribute as a machine integer.
std::optional<std::int64_t> int_attr(nb::handle obj, nb::handle field) {
    nb::object v = host::quiet_attr(obj, field);
    return v ? simulation::small_int(v) : std::nullopt;
}

// The whole call in the core, over its own copies of the tables: taken when
// nothing of a caller's can run (so nothing can change while it types) and
// every table is as the library made it. The profile is read once and the
// fatigue counter written back once, also when the call is stopped.
std::optional<nb::object> type_text_in_core(nb::handle self, const std::u32string& text, double start,
                                            const Models& m, Draws& draws) {
    if (!simulation::default_digraph_table(m.digraph) || !simulation::default_grid() || !default_word_ranks())
        return std::nullopt;
    nb::object profile = host::quiet_attr(self, name<"profile">());
    std::optional<std::int64_t> length_threshold = int_attr(profile, name<"hesitation_word_length_threshold">());
    std::optional<std::int64_t> frequency_threshold = int_attr(profile, name<"hesitation_frequency_threshold">());
    std::optional<std::int64_t> count = int_attr(m.fatigue, name<"keystroke_count">());
    if (!length_threshold || !frequency_threshold || !count) return std::nullopt;
    auto real = [&](nb::handle obj, nb::handle field) {
        return PyFloat_AS_DOUBLE(host::quiet_attr(obj, field).ptr());  // checked to be a float
    };
    nb::object style = host::quiet_attr(profile, name<"correction_style">());
    typing::Profile p{};
    p.error_rate = real(profile, name<"error_rate">());
    p.correction_style = PyUnicode_CompareWithASCIIString(style.ptr(), "immediate") == 0 ? "immediate" : "other";
    p.hesitation_word_length_threshold = *length_threshold;
    p.hesitation_frequency_threshold = *frequency_threshold;
    p.burst_pause_scale = real(profile, name<"burst_pause_scale">());
    p.intraword_curve_sharpness = real(profile, name<"intraword_curve_sharpness">());
    typing::fatigue::Counter fatigue{real(m.fatigue, name<"coefficient">()), *count};

    // Whichever way the call ends, the counter stands as the keystrokes so far left it.
    struct WriteBack {
        nb::handle model;
        const typing::fatigue::Counter& counter;
        ~WriteBack() noexcept(false) {
            nb::object n = simulation::int_object(counter.keystroke_count);
            if (PyObject_SetAttr(model.ptr(), name<"keystroke_count">().ptr(), n.ptr()) < 0 &&
                !std::uncaught_exceptions())
                throw nb::python_error();
        }
    } write_back{m.fatigue, fatigue};

    std::vector<typing::Keystroke> events;
    typing::DefaultTypist own(p, fatigue, draws, events, [](char32_t c) { return Py_UNICODE_ISUPPER(c) != 0; });
    Polling typist(own);
    typing::type_text(text, start, typist);

    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(events.size())));
    if (!list) throw nb::python_error();
    for (std::size_t i = 0; i < events.size(); ++i) {
        nb::object event = make_keystroke(char_object(events[i].key), events[i].press_time_ms, events[i].release_time_ms);
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), event.release().ptr());
    }
    return list;
}

nb::object type_text_fast(nb::handle self, nb::handle text, double start, const Models& models) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    std::u32string code_points(static_cast<std::size_t>(n), U'\0');
    for (Py_ssize_t i = 0; i < n; ++i)
        code_points[static_cast<std::size_t>(i)] = PyUnicode_READ_CHAR(text.ptr(), i);
    GeneratorDraws draws = module_draws();
    if (quiet_call(self, models)) {
        // Reading numpy's cached normal costs as much as a few dozen draws:
        // only a text of some length repays keeping it in C.
        if (std::optional<nb::object> events = type_text_in_core(self, code_points, start, models, draws))
            return *events;
    }
    EngineTypist typist(self, models, draws);
    typing::type_text(code_points, start, typist);
    return typist.events();
}

// --- the written-out road ---------------------------------------------------------

// KeystrokeEvent(key=..., press_time_ms=..., release_time_ms=...) by the
// module's name.
nb::object keystroke(nb::handle key, nb::handle press, nb::handle release) {
    const Engine& E = *state;
    if (nb::object cls = replaced_global(E.module, name<"KeystrokeEvent">(), E.keystroke_event))
        return cls("key"_a = key, "press_time_ms"_a = press, "release_time_ms"_a = release);
    return typing_events->keystroke(
        {nb::borrow(key).release().ptr(), nb::borrow(press).release().ptr(), nb::borrow(release).release().ptr()});
}

// obj.<attr>.<method>, as the call expression looks them up.
nb::object method_of(nb::handle obj, nb::handle attr, nb::handle method) {
    return host::get(host::get(obj, attr), method);
}

void append(nb::handle list, nb::handle item) {
    if (PyList_Append(list.ptr(), item.ptr()) < 0) throw nb::python_error();
}

nb::object type_text_objects(nb::handle self, nb::handle text, nb::handle start_time_ms) {
    const Engine& E = *state;
    nb::list events;
    nb::object clock = nb::borrow(start_time_ms);
    nb::object it = nb::steal(PyObject_GetIter(text.ptr()));
    if (!it) throw nb::python_error();
    for (Py_ssize_t i = 0;; ++i) {
        nb::object ch = nb::steal(PyIter_Next(it.ptr()));
        if (!ch) break;
        host::poll();
        nb::object index = simulation::int_object(i);
        if (i == 0 || simulation::equals(host::item(text, i - 1), E.space)) {
            nb::object word = host::get(self, name<"_get_current_word">())(text, index);
            nb::object pause = method_of(self, name<"hesitation">(), name<"pause_before_word">());
            clock += pause(word, host::get(self, name<"profile">()));
        }
        nb::object prev = i > 0 ? host::item(text, i - 1) : nb::none();
        nb::object next = i < host::length(text) - 1 ? host::item(text, i + 1) : nb::none();
        nb::object key_a = prev.is_none() ? ch : prev;

        nb::object sample = method_of(self, name<"digraph_model">(), name<"sample">());
        auto [dwell, flight] = host::unpack<2>(sample(key_a, ch, host::get(self, name<"hand_map">())));

        auto [char_index, word_length] = host::unpack<2>(host::get(self, name<"_get_word_context">())(text, index));
        nb::object scale_factor = method_of(self, name<"curve">(), name<"scale_factor">());
        nb::object sharpness = host::get(host::get(self, name<"profile">()), name<"intraword_curve_sharpness">());
        nb::object scale = scale_factor(char_index, word_length, sharpness);
        dwell *= scale;
        flight *= scale;

        dwell = method_of(self, name<"fatigue">(), name<"apply">())(dwell);
        flight = method_of(self, name<"fatigue">(), name<"apply">())(flight);

        nb::object decision = method_of(self, name<"error_injector">(), name<"decide">())(ch, next);
        nb::object keys = nb::steal(PyObject_GetIter(host::get(decision, name<"keys_to_type">()).ptr()));
        if (!keys) throw nb::python_error();
        while (nb::object key = nb::steal(PyIter_Next(keys.ptr()))) {
            append(events, keystroke(key, clock, clock + dwell));
            clock += dwell + flight;
        }
        if (PyErr_Occurred()) throw nb::python_error();

        if (!host::get(decision, name<"error_type">()).is_none()) {
            nb::object build = method_of(self, name<"correction_model">(), name<"build_correction">());
            auto [correction_events, after] = host::unpack<2>(build(decision, clock));
            clock = after;
            if (PyList_Extend(events.ptr(), correction_events.ptr()) < 0) throw nb::python_error();
            if (simulation::equals(host::get(decision, name<"error_type">()), E.omission)) {
                append(events, keystroke(ch, clock, clock + dwell));
                clock += dwell + flight;
            }
        }

        nb::object pause_after = method_of(self, name<"burst_pause_model">(), name<"pause_after">());
        clock += pause_after(ch, next, host::get(self, name<"profile">()));
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return events;
}

nb::object type_text(nb::handle self, nb::handle text, nb::handle start_time_ms) {
    if (PyUnicode_CheckExact(text.ptr())) {
        if (PyUnicode_GET_LENGTH(text.ptr()) == 0) return nb::list();
        if (std::optional<double> start = plain_start(start_time_ms))
            if (std::optional<Models> models = own_models(self)) return type_text_fast(self, text, *start, *models);
    }
    return type_text_objects(self, text, start_time_ms);
}

}  // namespace

void init::typing_simulation_engine(nb::module_ m) {
    Engine& E = state.start(m);
    E.keystroke_event = import_from("velmora.typing.models.events", "KeystrokeEvent");
    m.attr("KeystrokeEvent") = E.keystroke_event;
    E.typist_profile = import_from("velmora.typing.models.profiles", "TypistProfile");
    m.attr("TypistProfile") = E.typist_profile;
    m.attr("HandMap") = import_from("velmora.typing.utils.hand_map", "HandMap");
    m.attr("KeyboardLayout") = import_from("velmora.typing.simulation.errors.keyboard_layout", "KeyboardLayout");
    m.attr("ErrorInjector") = import_from("velmora.typing.simulation.errors.injector", "ErrorInjector");
    m.attr("CorrectionModel") = import_from("velmora.typing.simulation.errors.correction", "CorrectionModel");
    m.attr("DigraphTimingModel") = import_from("velmora.typing.simulation.timing.digraph", "DigraphTimingModel");
    m.attr("IntraWordCurve") = import_from("velmora.typing.simulation.timing.intraword", "IntraWordCurve");
    m.attr("HesitationModel") = import_from("velmora.typing.simulation.timing.hesitation", "HesitationModel");
    m.attr("FatigueModel") = import_from("velmora.typing.simulation.timing.fatigue", "FatigueModel");
    m.attr("BurstPauseModel") = import_from("velmora.typing.simulation.timing.burst_pause", "BurstPauseModel");
    E.space = nb::str(" ");
    E.omission = nb::str("omission");

    E.cls =
        ClassBuilder(m, "SimulationEngine", nullptr)
            .method("__init__",
                    [](nb::handle self, nb::handle profile, nb::handle hand_map) {
                        nb::object mod = state->module;
                        auto make = [&](nb::handle cls_name, auto&&... args) {
                            return host::global(mod, cls_name)(args...);
                        };
                        host::set(self, name<"profile">(), profile);
                        host::set(self, name<"hand_map">(),
                                  hand_map.is_none() ? make(name<"HandMap">()) : nb::borrow(hand_map));
                        host::set(self, name<"layout">(), make(name<"KeyboardLayout">()));
                        host::set(self, name<"digraph_model">(), make(name<"DigraphTimingModel">()));
                        host::set(self, name<"curve">(), make(name<"IntraWordCurve">()));
                        host::set(self, name<"hesitation">(), make(name<"HesitationModel">()));
                        host::set(self, name<"fatigue">(), make(name<"FatigueModel">(), profile));
                        host::set(self, name<"burst_pause_model">(), make(name<"BurstPauseModel">()));
                        host::set(self, name<"error_injector">(),
                                  make(name<"ErrorInjector">(), profile, host::get(self, name<"layout">())));
                        host::set(self, name<"correction_model">(), make(name<"CorrectionModel">(), profile));
                    },
                    "def __init__(self, profile: TypistProfile, hand_map: Optional[HandMap] = None) -> None",
                    nullptr, "self"_a.none(), "profile"_a.none(), "hand_map"_a.none() = nb::none())
            .method("type_text", type_text,
                    "def type_text(self, text: str, start_time_ms: float = 0.0) -> List[KeystrokeEvent]", nullptr,
                    "self"_a.none(), "text"_a.none(), "start_time_ms"_a.none() = 0.0)
            .method("reset_session",
                    [](nb::handle self) { host::call_method(host::get(self, name<"fatigue">()), name<"reset">()); },
                    "def reset_session(self)", nullptr, "self"_a.none())
            .method("_get_word_context", [](nb::handle, nb::handle text, nb::handle i) { return word_context(text, i); },
                    "def _get_word_context(self, text: str, i: int)", nullptr, "self"_a.none(), "text"_a.none(),
                    "i"_a.none())
            .method("_get_current_word", [](nb::handle, nb::handle text, nb::handle i) { return current_word(text, i); },
                    "def _get_current_word(self, text: str, i: int) -> str", nullptr, "self"_a.none(),
                    "text"_a.none(), "i"_a.none())
            .build();
    nb::object ns = E.cls.attr("__dict__");
    E.get_word_context = ns["_get_word_context"];
    E.get_current_word = ns["_get_current_word"];
}

}  // namespace velmora::binding
