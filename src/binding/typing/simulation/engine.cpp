// velmora.typing.simulation.engine: SimulationEngine.
//
// type_text walks the text by one of two roads, and may leave the first for
// the second between two characters:
//
// - type_text_in_core: the whole walk in C++, over the core's own copies of
//   the tables, while nothing of a caller's can run. It is taken when the
//   text is a str (or a subclass that iterates, indexes and measures itself
//   as a str does), the engine exactly the library's class with its own word
//   methods, every model exactly the library's class with its own methods
//   over the tables the library made (unchanged since), the hand map the
//   library's own, numpy.random's draw functions numpy's, and the clock's
//   start and every profile field the models read a number the core follows
//   exactly (a float or an int, numpy's float64 and integer scalars, within
//   the limits the Python expression puts on each) or a str; all of it read
//   without running code of a caller's. Where numpy's arithmetic makes the
//   Python program's times numpy.float64 (a numpy start, sharpness or
//   coefficient), the events carry numpy.float64 times from the same point.
//   The walk goes on in stretches of characters between which code of a
//   caller's may run (a signal handler or a garbage collection, run by the
//   poll there): before each stretch it reads everything again, and after
//   it writes the fatigue counter back and numpy's cached normal where a
//   Python program would have them.
// - type_text_objects: the walk written out over Python objects, as the
//   Python method walks it: every model looked up on the engine and every
//   method on its model at the step that asks it, the clock the host's
//   arithmetic on whatever the models return. A method found to be the
//   library's own runs its C++ body directly.
#include "core/typing/simulation/engine.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "binding/arrays.hpp"
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/number.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/roads.hpp"
#include "binding/state.hpp"
#include "binding/typing/models/events.hpp"
#include "binding/typing/simulation/models.hpp"
#include "binding/typing/utils/hand_map.hpp"
#include "binding/typing/utils/text_metrics.hpp"

namespace velmora::binding {

using namespace nb::literals;
using binding::Number;

namespace {

struct Engine : ModuleBase {
    nb::object cls, get_word_context, get_current_word, keystroke_event;
    // The models' own methods, as their classes define them.
    nb::object pause_before_word, sample, scale_factor, apply, decide, build_correction, pause_after;
    nb::object space, omission;
};
ModuleState<Engine> state("velmora.typing.simulation.engine");

// --- the word questions ---------------------------------------------------------

// Whether `text` is read as its characters: a str, or a subclass whose
// iteration, indexing and length are str's own (its pieces are then exact
// str, as the walk makes them). Indexing is the mapping slot, which text[i]
// asks first.
bool reads_as_str(nb::handle text) {
    PyObject* t = text.ptr();
    if (PyUnicode_CheckExact(t)) return true;
    if (!PyUnicode_Check(t)) return false;
    const PyTypeObject *type = Py_TYPE(t), &str = PyUnicode_Type;
    return type->tp_iter == str.tp_iter && type->tp_as_mapping && type->tp_as_sequence &&
           type->tp_as_mapping->mp_subscript == str.tp_as_mapping->mp_subscript &&
           type->tp_as_mapping->mp_length == str.tp_as_mapping->mp_length &&
           type->tp_as_sequence->sq_length == str.tp_as_sequence->sq_length;
}

// A position as the scans take it: a machine integer, or nothing when the
// host's own arithmetic must run them.
std::optional<std::int64_t> position(nb::handle i) { return host::small_int(i); }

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
    while (host::truth(host::compare(start, zero, Py_GT))) {
        host::poll();  // the text is the caller's, of any length
        nb::object before = nb::steal(PyObject_GetItem(text.ptr(), (start - one).ptr()));
        if (!before) throw nb::python_error();
        if (!host::truth(host::compare(before, E.space, Py_NE))) break;
        start -= one;
    }
    nb::object end = nb::borrow(i);
    while (true) {
        host::poll();
        nb::object last = nb::int_(host::length(text)) - one;
        if (!host::truth(host::compare(end, last, Py_LT))) break;
        nb::object after = nb::steal(PyObject_GetItem(text.ptr(), (end + one).ptr()));
        if (!after) throw nb::python_error();
        if (!host::truth(host::compare(after, E.space, Py_NE))) break;
        end += one;
    }
    return {start, end};
}

nb::object word_context(nb::handle text, nb::handle i) {
    std::optional<std::int64_t> at = position(i);
    if (at && reads_as_str(text)) {
        const typing::WordSpan w = str_span(text, *at);
        return nb::make_tuple(host::int_object(*at - w.start), host::int_object(w.end - w.start + 1));
    }
    auto [start, end] = object_span(text, i);
    return nb::make_tuple(i - start, end - start + nb::int_(1));
}

nb::object current_word(nb::handle text, nb::handle i) {
    std::optional<std::int64_t> at = position(i);
    nb::object start, stop;
    if (at && reads_as_str(text)) {
        const typing::WordSpan w = str_span(text, *at);
        start = host::int_object(w.start);
        stop = host::int_object(w.end + 1);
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

// --- in the core -------------------------------------------------------------------

nb::object char_object(char32_t c) {
    PyObject* s = PyUnicode_FromOrdinal(static_cast<int>(c));
    if (!s) throw nb::python_error();
    return nb::steal(s);
}

// How many characters a stretch of the walk in the core spans at the least:
// enough that reading everything again and handing numpy its state cost
// little beside it, few enough that Ctrl-C is answered within milliseconds.
constexpr std::size_t kStretch = 8192;

// The clock's start as the walk in the core takes it: its value, and
// whether numpy's arithmetic makes the clock a numpy.float64 from the first
// pause on.
struct Start {
    double value;
    bool float64;
};

// What the walk in the core reads of the caller's objects, each read quietly.
struct CoreState {
    typing::Profile profile;
    double coefficient;
    std::int64_t keystroke_count;
    nb::object fatigue;  // the model whose counter the walk advances
    // Where numpy's arithmetic makes a keystroke's dwell and flight
    // numpy.float64: the coefficient always, the sharpness in a word of
    // four or more.
    bool coefficient_float64 = false, sharpness_float64 = false;
};

// A number of a profile, read quietly, as plain_number takes it.
std::optional<PlainNumber> quiet_number(nb::handle obj, nb::handle field) {
    nb::object v = host::quiet_attr(obj, field);
    return v ? plain_number(v) : std::nullopt;
}

bool is_numpy(const PlainNumber& n) { return n.kind == Kind::float64 || n.kind == Kind::np_integer; }

// A number only compared with a float (the error rate): numpy's comparison
// of a finite value is the double's.
std::optional<double> compared(const std::optional<PlainNumber>& n) {
    if (!n || (is_numpy(*n) && !std::isfinite(n->value))) return std::nullopt;
    return n->value;
}

// A threshold that lengths and ranks (machine integers) are compared with,
// as the integer threshold that answers every such comparison alike:
// n >= t holds exactly when n >= ceil(t).
std::optional<std::int64_t> threshold(nb::handle obj, nb::handle field) {
    nb::object v = host::quiet_attr(obj, field);
    if (!v) return std::nullopt;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max(), least = std::numeric_limits<std::int64_t>::min();
    int overflow = 0;
    if (std::optional<std::int64_t> n = host::small_int(v, &overflow)) return n;
    if (overflow) return overflow > 0 ? most : least;  // an exact int, compared exactly
    const std::optional<PlainNumber> n = plain_number(v);
    if (!n || (is_numpy(*n) && !std::isfinite(n->value))) return std::nullopt;
    if (std::isnan(n->value)) return most;  // never at least NaN
    const double c = std::ceil(n->value);
    if (c >= 0x1p63) return most;
    if (c < -0x1p63) return least;
    return static_cast<std::int64_t>(c);
}

std::optional<std::int64_t> plain_int(nb::handle obj, nb::handle field) {
    nb::object v = host::quiet_attr(obj, field);
    return v ? host::small_int(v) : std::nullopt;
}

// The fields the walk in the core reads, when it can follow each as the
// Python expressions compute with it; `remaining` is how many characters
// the walk may still type, and `start` the clock it started from.
std::optional<CoreState> core_state(nb::handle self, nb::handle text, std::size_t remaining, const Start& start) {
    const Engine& E = *state;
    if (!Py_IS_TYPE(self.ptr(), reinterpret_cast<PyTypeObject*>(E.cls.ptr())) || !reads_as_str(text) ||
        !host::quiet_own_method(self, name<"_get_current_word">(), E.get_current_word) ||
        !host::quiet_own_method(self, name<"_get_word_context">(), E.get_word_context) ||
        !host::holds_global(E.module, name<"KeystrokeEvent">(), E.keystroke_event) ||
        !typing_events->keystroke.stands())
        return std::nullopt;
    auto attr = [&](nb::handle obj, nb::handle n) { return host::quiet_attr(obj, n); };
    nb::object hesitation = attr(self, name<"hesitation">()), digraph = attr(self, name<"digraph_model">()),
               curve = attr(self, name<"curve">()), fatigue = attr(self, name<"fatigue">()),
               injector = attr(self, name<"error_injector">()), correction = attr(self, name<"correction_model">()),
               burst_pause = attr(self, name<"burst_pause_model">()), hand_map = attr(self, name<"hand_map">()),
               profile = attr(self, name<"profile">());
    if (!hesitation || !digraph || !curve || !fatigue || !injector || !correction || !burst_pause || !hand_map ||
        !profile)
        return std::nullopt;
    if (!simulation::own_hesitation_model(hesitation) || !simulation::own_digraph_model(digraph) ||
        !simulation::own_curve(curve) || !simulation::own_fatigue_model(fatigue) ||
        !simulation::own_error_injector(injector) || !simulation::own_correction_model(correction) ||
        !simulation::own_burst_pause_model(burst_pause))
        return std::nullopt;
    nb::object layout = attr(injector, name<"layout">());
    if (!layout || !simulation::own_layout(layout) || !simulation::default_digraph_table(digraph) ||
        !simulation::default_grid() || !simulation::own_hesitation_globals() ||
        !simulation::own_burst_pause_globals() || !hand_map_answers_from_table(hand_map) ||
        !process_wide_draws_are_numpys())
        return std::nullopt;

    // The error injector and the correction model read the profiles they
    // were built with; the rest read the engine's.
    nb::object injector_profile = attr(injector, name<"profile">());
    nb::object correction_profile = attr(correction, name<"profile">());
    if (!injector_profile || !correction_profile) return std::nullopt;
    nb::object style = attr(correction_profile, name<"correction_style">());
    // `== "immediate"`: str's own comparison, on a str or a subclass keeping it.
    if (!style || !PyUnicode_Check(style.ptr()) || Py_TYPE(style.ptr())->tp_richcompare != PyUnicode_Type.tp_richcompare)
        return std::nullopt;
    const std::optional<double> error_rate = compared(quiet_number(injector_profile, name<"error_rate">()));
    const std::optional<std::int64_t> length = threshold(profile, name<"hesitation_word_length_threshold">()),
                                      frequency = threshold(profile, name<"hesitation_frequency_threshold">()),
                                      count = plain_int(fatigue, name<"keystroke_count">());
    // burst_pause_scale * a mean, the sharpness and the coefficient into the
    // clock's arithmetic.
    const std::optional<PlainNumber> scale = quiet_number(profile, name<"burst_pause_scale">()),
                                     sharpness = quiet_number(profile, name<"intraword_curve_sharpness">()),
                                     coefficient = quiet_number(fatigue, name<"coefficient">());
    // The counter advances twice a character, kept in the core as a machine
    // integer: it must stay one to the text's end.
    const std::int64_t most_count =
        std::numeric_limits<std::int64_t>::max() - 2 * static_cast<std::int64_t>(remaining);
    if (!error_rate || !length || !frequency || !count || *count > most_count || !scale || !sharpness ||
        !coefficient || coefficient->kind == Kind::np_integer)
        return std::nullopt;
    CoreState cs;
    cs.sharpness_float64 = is_numpy(*sharpness);
    cs.coefficient_float64 = coefficient->kind == Kind::float64;
    // Once numpy computes any of the clock's terms, every term may meet numpy
    // arithmetic: each must keep it clear of overflow and underflow. A numpy
    // scale meets it in its own product.
    if (start.float64 || cs.sharpness_float64 || cs.coefficient_float64) {
        if (!moderate(start.value) || !moderate(scale->value) || !moderate(sharpness->value) ||
            !moderate(coefficient->value))
            return std::nullopt;
    } else if (is_numpy(*scale) && !moderate(scale->value)) {
        return std::nullopt;
    }
    // coefficient * keystroke_count of two ints is an exact int, as the
    // double product is while it stays within 2**53.
    if (coefficient->kind == Kind::integer &&
        std::fabs(coefficient->value) * (std::fabs(static_cast<double>(*count)) + 2.0 * static_cast<double>(remaining)) >
            0x1p53)
        return std::nullopt;
    cs.profile.error_rate = *error_rate;
    cs.profile.correction_style =
        PyUnicode_CompareWithASCIIString(style.ptr(), "immediate") == 0 ? "immediate" : "other";
    cs.profile.hesitation_word_length_threshold = *length;
    cs.profile.hesitation_frequency_threshold = *frequency;
    cs.profile.burst_pause_scale = scale->value;
    cs.profile.intraword_curve_sharpness = sharpness->value;
    cs.coefficient = coefficient->value;
    cs.keystroke_count = *count;
    cs.fatigue = std::move(fatigue);
    return cs;
}

// Where a stretch of the walk ends: at its length, or sooner when a draw
// had to wait for another thread (which may have changed anything); and,
// while numpy's cached normal is kept by the draws, only where numpy's own
// record of it agrees.
class StretchEnd final : public typing::Checkpoint {
public:
    StretchEnd(std::size_t until, GeneratorDraws& draws) : until_(until), draws_(draws) {}
    bool proceed(const typing::Walk& walk) override {
        if (draws_.waited()) return false;
        if (walk.next < until_) return true;
        return draws_.in_stretch() && !draws_.stretch_in_sync();
    }

private:
    std::size_t until_;
    GeneratorDraws& draws_;
};

// The fatigue counter as the keystrokes so far have left it.
void write_counter(nb::handle fatigue, std::int64_t count) {
    nb::object n = host::int_object(count);
    if (PyObject_SetAttr(fatigue.ptr(), name<"keystroke_count">().ptr(), n.ptr()) < 0) throw nb::python_error();
}

// Which times of a keystroke the Python program holds as numpy.float64.
enum Marks : std::uint8_t { kPressFloat64 = 1, kReleaseFloat64 = 2 };

// The library's own models, with a note of where numpy's arithmetic makes
// the Python program's values numpy.float64: the clock from a numpy start
// or from the first stretched value that is one, a keystroke's dwell and
// flight wherever the curve's scale or the coefficient is one. A release
// is the clock plus the dwell.
class MarkingTypist final : public typing::Typist {
public:
    MarkingTypist(typing::DefaultTypist& models, const CoreState& cs, std::vector<typing::Keystroke>& out,
                  std::vector<std::uint8_t>& marks, bool& clock)
        : models_(models), cs_(cs), out_(out), marks_(marks), clock_(clock) {}

    double pause_before_word(std::u32string_view text, std::size_t i) override {
        return models_.pause_before_word(text, i);
    }
    typing::Timing sample(char32_t a, char32_t b) override { return models_.sample(a, b); }
    double scale_factor(std::u32string_view text, std::size_t i) override {
        const double scale = models_.scale_factor(text, i);
        stretched_ = cs_.coefficient_float64 || (cs_.sharpness_float64 && models_.last_word_length() > 3);
        return scale;
    }
    double apply_fatigue(double base_ms) override { return models_.apply_fatigue(base_ms); }
    std::size_t decide(char32_t intended, std::optional<char32_t> next) override {
        return models_.decide(intended, next);
    }
    void press(std::size_t k, double press_time_ms, double release_time_ms) override {
        models_.press(k, press_time_ms, release_time_ms);
        pressed();
    }
    bool is_error() override { return models_.is_error(); }
    double build_correction(double now_ms) override {
        const double t = models_.build_correction(now_ms);
        // The correction's own times are the clock's plus floats.
        marks_.resize(out_.size(), clock_ ? kPressFloat64 | kReleaseFloat64 : 0);
        return t;
    }
    bool is_omission() override { return models_.is_omission(); }
    void retype(char32_t c, double press_time_ms, double release_time_ms) override {
        models_.retype(c, press_time_ms, release_time_ms);
        pressed();
    }
    double pause_after(char32_t c, std::optional<char32_t> next) override { return models_.pause_after(c, next); }

private:
    // A keystroke at the clock, released a dwell later; the clock then moves
    // on by the dwell and the flight.
    void pressed() {
        marks_.push_back((clock_ ? kPressFloat64 : 0) | (clock_ || stretched_ ? kReleaseFloat64 : 0));
        clock_ = clock_ || stretched_;
    }

    typing::DefaultTypist& models_;
    const CoreState& cs_;
    std::vector<typing::Keystroke>& out_;
    std::vector<std::uint8_t>& marks_;
    bool& clock_;
    bool stretched_ = false;
};

// A time as the Python program holds it.
PyObject* time_object(double v, bool float64) {
    if (!float64) return PyFloat_FromDouble(v);
    try {
        return new_float64(v).release().ptr();
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
}

nb::object keystroke_list(const std::vector<typing::Keystroke>& keystrokes, const std::vector<std::uint8_t>& marks) {
    nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(keystrokes.size())));
    if (!list) throw nb::python_error();
    for (std::size_t i = 0; i < keystrokes.size(); ++i) {
        const typing::Keystroke& k = keystrokes[i];
        const std::uint8_t m = i < marks.size() ? marks[i] : 0;
        nb::object event = m ? typing_events->keystroke({char_object(k.key).release().ptr(),
                                                         time_object(k.press_time_ms, m & kPressFloat64),
                                                         time_object(k.release_time_ms, m & kReleaseFloat64)})
                             : make_keystroke(char_object(k.key), k.press_time_ms, k.release_time_ms);
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), event.release().ptr());
    }
    return list;
}

// How far the walk in the core went, with the events made so far.
struct CoreWalk {
    typing::Walk walk;
    bool clock_float64;  // the clock is a numpy.float64 in the Python program
    nb::object events;
};

CoreWalk type_text_in_core(nb::handle self, nb::handle text, const Start& start) {
    const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr()));
    std::u32string code_points(n, U'\0');
    for (std::size_t i = 0; i < n; ++i) code_points[i] = PyUnicode_READ_CHAR(text.ptr(), static_cast<Py_ssize_t>(i));

    GeneratorDraws draws = module_draws();
    // Reading numpy's cached normal costs as much as a few dozen draws: only
    // a text of some length repays keeping it in C.
    const bool normals_in_c = n >= 64;
    typing::Walk walk{0, start.value};
    bool clock_float64 = start.float64;
    std::vector<typing::Keystroke> keystrokes;
    std::vector<std::uint8_t> marks;  // kept once any keystroke's times may be numpy.float64
    typing::Profile profile{};
    typing::fatigue::Counter counter{0.0, 0};
    typing::DefaultTypist typist(profile, counter, draws, keystrokes,
                                 [](char32_t c) { return Py_UNICODE_ISUPPER(c) != 0; });
    while (walk.next < n) {
        // The walk's one point where code of a caller's may run.
        if (walk.next > 0) host::poll();
        draws.clear_waited();
        // numpy may let other threads run while it hands over its cached
        // normal: everything else is read after it.
        if (normals_in_c && (!process_wide_draws_are_numpys() || !draws.begin_stretch())) break;
        std::optional<CoreState> cs = core_state(self, text, n - walk.next, {walk.clock, clock_float64});
        if (!cs) {
            draws.end_stretch();
            break;
        }
        profile = cs->profile;
        counter = {cs->coefficient, cs->keystroke_count};
        StretchEnd end(walk.next + kStretch, draws);
        const std::size_t from = walk.next;
        const bool marking = clock_float64 || cs->coefficient_float64 || cs->sharpness_float64;
        if (marking) marks.resize(keystrokes.size(), 0);
        MarkingTypist marked(typist, *cs, keystrokes, marks, clock_float64);
        try {
            if (marking)
                typing::type_text(code_points, walk, marked, end);
            else
                typing::type_text(code_points, walk, typist, end);
            took(Road::typed_in_core, walk.next - from);
        } catch (...) {
            took(Road::typed_in_core, walk.next - from);
            // A Python program's counter would stand where the keystrokes so
            // far left it.
            host::while_failing(cs->fatigue, [&] { write_counter(cs->fatigue, counter.keystroke_count); });
            throw;
        }
        write_counter(cs->fatigue, counter.keystroke_count);
        draws.end_stretch();
    }
    return {walk, clock_float64, keystroke_list(keystrokes, marks)};
}

// --- written out over Python objects ------------------------------------------------

// KeystrokeEvent(key=..., press_time_ms=..., release_time_ms=...) by the
// module's name.
nb::object keystroke(nb::handle key, const Number& press, const Number& release) {
    return keystroke_through(state->module, key, press.object(), release.object());
}

// obj.<method> as the call expression finds it: empty while it is the
// library's own function `own` (its C++ body then runs directly), the bound
// method otherwise.
nb::object foreign(nb::handle obj, nb::handle method, nb::handle own) {
    if (is_own_method(obj, method, own)) return {};
    return host::get(obj, method);
}

void append(nb::handle list, nb::handle item) {
    if (PyList_Append(list.ptr(), item.ptr()) < 0) throw nb::python_error();
}

// A correction's keystrokes, appended to the walk's events as they come.
class AppendTo final : public simulation::KeystrokeSink {
public:
    explicit AppendTo(nb::handle events) : events_(events) {}
    void add(nb::handle key, const Number& press, const Number& release) override {
        append(events_, simulation::correction_keystroke(key, press, release));
    }

private:
    nb::handle events_;
};

// The characters of the text, by position. A text that iterated as a str
// when the walk began is walked as its characters from any position (its
// iterator is str's, whatever its class does since); one whose indexing and
// length are str's own now is read where it lies, anything else through its
// own iterator and indexing.
class Characters {
public:
    Characters(nb::handle text, bool as_str) : text_(text), iterates_(as_str) {
        if (!iterates_) {
            it_ = nb::steal(PyObject_GetIter(text.ptr()));
            if (!it_) throw nb::python_error();
        }
    }
    // Whether the text is read where it lies now.
    bool is_str() const { return reads_as_str(text_); }
    // The character at i, the walk's next; empty past the end.
    nb::object next(Py_ssize_t i) {
        if (iterates_) return i < PyUnicode_GET_LENGTH(text_.ptr()) ? char_at(i) : nb::object();
        nb::object ch = nb::steal(PyIter_Next(it_.ptr()));
        if (!ch && PyErr_Occurred()) throw nb::python_error();
        return ch;
    }
    // text[i], for 0 <= i (the caller checks the length as the method does).
    nb::object at(Py_ssize_t i) { return is_str() ? char_at(i) : host::item(text_, i); }
    bool space_at(Py_ssize_t i) {
        if (is_str()) return PyUnicode_READ_CHAR(text_.ptr(), i) == U' ';
        return host::equals(host::item(text_, i), state->space);
    }
    Py_ssize_t length() { return is_str() ? PyUnicode_GET_LENGTH(text_.ptr()) : host::length(text_); }

private:
    nb::object char_at(Py_ssize_t i) { return char_object(PyUnicode_READ_CHAR(text_.ptr(), i)); }
    nb::handle text_;
    bool iterates_;
    nb::object it_;
};

nb::object type_text_objects(nb::handle self, nb::handle text, bool as_str, Number clock, Py_ssize_t from,
                             nb::object events) {
    const Engine& E = *state;
    GeneratorDraws draws = module_draws();
    Characters chars(text, as_str);
    for (Py_ssize_t i = from;; ++i) {
        nb::object ch = chars.next(i);
        if (!ch) break;
        took(Road::typed_written_out);
        host::poll();
        nb::object index;  // i as the host's int, made when a caller's method needs it
        auto index_object = [&] { return index ? index : (index = host::int_object(i)); };

        if (i == 0 || chars.space_at(i - 1)) {
            nb::object word;
            if (nb::object f = foreign(self, name<"_get_current_word">(), E.get_current_word))
                word = f(text, index_object());
            else
                word = current_word(text, index_object());
            nb::object model = host::get(self, name<"hesitation">());
            nb::object f = foreign(model, name<"pause_before_word">(), E.pause_before_word);
            nb::object profile = host::get(self, name<"profile">());
            clock += f ? Number::of(f(word, profile))
                       : simulation::pause_before_word(model, word, profile, draws, false);
        }
        nb::object prev = i > 0 ? chars.at(i - 1) : nb::none();
        nb::object next = i < chars.length() - 1 ? chars.at(i + 1) : nb::none();
        nb::object key_a = prev.is_none() ? ch : prev;

        Number dwell = 0.0, flight = 0.0;
        {
            nb::object model = host::get(self, name<"digraph_model">());
            nb::object f = foreign(model, name<"sample">(), E.sample);
            nb::object hand_map = host::get(self, name<"hand_map">());
            if (f) {
                auto [d, fl] = host::unpack<2>(f(key_a, ch, hand_map));
                dwell = Number::of(d);
                flight = Number::of(fl);
            } else {
                simulation::Sample s = simulation::sample(model, key_a, ch, hand_map, draws, false);
                dwell = s.dwell_ms;
                flight = s.flight_ms;
            }
        }

        {
            // The word context: machine integers from the library's own method
            // over a str, the host's objects otherwise.
            std::optional<typing::WordContext> context;
            nb::object char_index, word_length;
            if (nb::object f = foreign(self, name<"_get_word_context">(), E.get_word_context)) {
                auto [ci, wl] = host::unpack<2>(f(text, index_object()));
                char_index = std::move(ci);
                word_length = std::move(wl);
            } else if (chars.is_str()) {
                const typing::WordSpan w = str_span(text, i);
                context = typing::WordContext{i - w.start, w.end - w.start + 1};
            } else {
                auto [ci, wl] = host::unpack<2>(word_context(text, index_object()));
                char_index = std::move(ci);
                word_length = std::move(wl);
            }
            nb::object model = host::get(self, name<"curve">());
            nb::object f = foreign(model, name<"scale_factor">(), E.scale_factor);
            nb::object sharpness =
                host::get(host::get(self, name<"profile">()), name<"intraword_curve_sharpness">());
            Number scale = 0.0;
            if (!f && context) {
                scale = simulation::scale_factor(context->char_index, context->word_length, sharpness);
            } else {
                if (context) {
                    char_index = host::int_object(context->char_index);
                    word_length = host::int_object(context->word_length);
                }
                scale = Number::of((f ? f : host::get(model, name<"scale_factor">()))(char_index, word_length, sharpness));
            }
            dwell *= scale;
            flight *= scale;
        }

        for (Number* value : {&dwell, &flight}) {
            nb::object model = host::get(self, name<"fatigue">());
            nb::object f = foreign(model, name<"apply">(), E.apply);
            *value = f ? Number::of(f(value->object())) : simulation::apply(model, *value, false);
        }

        // The decision: the record a caller's method returns, else the
        // library's own answer, read as it stands while the record it would
        // be is the library's own, plain one (the walk never hands it to
        // caller code but a caller's correction model).
        nb::object decision;
        std::optional<simulation::Decision> made;
        {
            nb::object model = host::get(self, name<"error_injector">());
            if (nb::object f = foreign(model, name<"decide">(), E.decide))
                decision = f(ch, next);
            else
                made = simulation::decide(model, ch, next, draws);
        }
        auto as_made = [&]() -> const simulation::Decision* {
            if (made && !simulation::plain_decisions()) {
                decision = simulation::decision_record(*made);
                made.reset();
            }
            return made ? &*made : nullptr;
        };
        using typing::injector::ErrorType;
        if (const simulation::Decision* d = as_made()) {
            for (std::size_t k = 0; k < d->n_keys; ++k) {
                append(events, keystroke(d->keys[k], clock, clock + dwell));
                clock += dwell + flight;
            }
        } else {
            nb::object keys = nb::steal(PyObject_GetIter(host::get(decision, name<"keys_to_type">()).ptr()));
            if (!keys) throw nb::python_error();
            while (nb::object key = nb::steal(PyIter_Next(keys.ptr()))) {
                append(events, keystroke(key, clock, clock + dwell));
                clock += dwell + flight;
            }
            if (PyErr_Occurred()) throw nb::python_error();
        }

        const simulation::Decision* d = as_made();
        if (d ? d->type != ErrorType::none : !host::get(decision, name<"error_type">()).is_none()) {
            nb::object model = host::get(self, name<"correction_model">());
            if (nb::object f = foreign(model, name<"build_correction">(), E.build_correction)) {
                if (made) {
                    decision = simulation::decision_record(*made);
                    made.reset();
                }
                auto [correction_events, after] = host::unpack<2>(f(decision, clock.object()));
                clock = Number::of(after);
                if (PyList_Extend(events.ptr(), correction_events.ptr()) < 0) throw nb::python_error();
            } else {
                d = as_made();
                const Py_ssize_t wrong = d ? static_cast<Py_ssize_t>(d->n_keys)
                                           : host::length(host::get(decision, name<"keys_to_type">()));
                if (wrong > 0) {
                    AppendTo out(events);
                    clock = simulation::build_correction(model, wrong, d ? nb::handle() : nb::handle(decision),
                                                         d ? nb::handle(d->intended) : nb::handle(), clock, draws, out,
                                                         false);
                }
            }
            d = as_made();
            if (d ? d->type == ErrorType::omission : host::equals(host::get(decision, name<"error_type">()), E.omission)) {
                append(events, keystroke(ch, clock, clock + dwell));
                clock += dwell + flight;
            }
        }

        nb::object model = host::get(self, name<"burst_pause_model">());
        nb::object f = foreign(model, name<"pause_after">(), E.pause_after);
        nb::object profile = host::get(self, name<"profile">());
        clock += f ? Number::of(f(ch, next, profile)) : simulation::pause_after(model, ch, next, profile, draws, false);
    }
    return events;
}

// The clock's start as the walk in the core takes it, when the host's first
// addition to it (a float pause) computes as a double addition: a float or
// an int converts as that addition converts it, a float or int subclass
// that computes as its base (its += among all) adds as its base, and a
// numpy float64 or integer scalar makes the clock a numpy.float64.
std::optional<Start> plain_start(nb::handle start) {
    if (PyFloat_CheckExact(start.ptr())) return Start{PyFloat_AS_DOUBLE(start.ptr()), false};
    if (PyLong_CheckExact(start.ptr()) || PyBool_Check(start.ptr())) {
        const double v = PyLong_AsDouble(start.ptr());
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();  // too large: the written-out road raises where Python does
            return std::nullopt;
        }
        return Start{v, false};
    }
    const std::optional<PlainNumber> n = plain_number(start);
    if (!n) return std::nullopt;
    return Start{n->value, is_numpy(*n)};
}

nb::object type_text(nb::handle self, nb::handle text, nb::handle start_time_ms) {
    // `for i, char in enumerate(text)` takes the text's iterator once, first.
    const bool as_str = reads_as_str(text);
    if (as_str && PyUnicode_GET_LENGTH(text.ptr()) > 0)
        if (std::optional<Start> start = plain_start(start_time_ms)) {
            CoreWalk core = type_text_in_core(self, text, *start);
            const typing::Walk& w = core.walk;
            if (w.next == static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr()))) return core.events;
            // The rest of the walk as Python walks it, from where the core
            // stood (from the caller's own start, when it never began).
            const Number clock = w.next == 0       ? Number::of(start_time_ms)
                                 : core.clock_float64 ? Number::of(new_float64(w.clock))
                                                      : Number(w.clock);
            return type_text_objects(self, text, as_str, clock, static_cast<Py_ssize_t>(w.next), core.events);
        }
    return type_text_objects(self, text, as_str, Number::of(start_time_ms), 0, host::new_list());
}

}  // namespace

void init::typing_simulation_engine(nb::module_ m) {
    Engine& E = state.start(m);
    import_names(m, "typing", {"List", "Optional"});
    E.keystroke_event = import_from("velmora.typing.models.events", "KeystrokeEvent");
    m.attr("KeystrokeEvent") = E.keystroke_event;
    m.attr("TypistProfile") = import_from("velmora.typing.models.profiles", "TypistProfile");
    m.attr("HandMap") = import_from("velmora.typing.utils.hand_map", "HandMap");
    // Each model class, and the function of each of its methods the walk asks.
    const std::pair<const char*, const char*> models[] = {
        {"velmora.typing.simulation.errors.keyboard_layout", "KeyboardLayout"},
        {"velmora.typing.simulation.errors.injector", "ErrorInjector"},
        {"velmora.typing.simulation.errors.correction", "CorrectionModel"},
        {"velmora.typing.simulation.timing.digraph", "DigraphTimingModel"},
        {"velmora.typing.simulation.timing.intraword", "IntraWordCurve"},
        {"velmora.typing.simulation.timing.hesitation", "HesitationModel"},
        {"velmora.typing.simulation.timing.fatigue", "FatigueModel"},
        {"velmora.typing.simulation.timing.burst_pause", "BurstPauseModel"}};
    for (const auto& [module, cls] : models) m.attr(cls) = import_from(module, cls);
    auto method = [&](const char* cls, const char* fn) { return nb::object(m.attr(cls).attr("__dict__")[fn]); };
    E.decide = method("ErrorInjector", "decide");
    E.build_correction = method("CorrectionModel", "build_correction");
    E.sample = method("DigraphTimingModel", "sample");
    E.scale_factor = method("IntraWordCurve", "scale_factor");
    E.pause_before_word = method("HesitationModel", "pause_before_word");
    E.apply = method("FatigueModel", "apply");
    E.pause_after = method("BurstPauseModel", "pause_after");
    E.space = nb::str(" ");
    E.omission = nb::str("omission");

    E.cls =
        ClassBuilder(m, "SimulationEngine",
                     "Types a text as the typist of a TypistProfile would, with its timing, typing errors and\n"
                     "corrections, on a simulated clock in milliseconds.")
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
                    "def type_text(self, text: str, start_time_ms: float = 0.0) -> List[KeystrokeEvent]",
                    "Type text with the clock starting at start_time_ms and return the keystrokes as a new list.\n"
                    "Mistyped keys and their corrections (backspaces keyed U+0008) are among the events. The\n"
                    "times are drawn from numpy's process-wide generator, and the fatigue slow-down carries on\n"
                    "from earlier calls until reset_session.",
                    "self"_a.none(), "text"_a.none(), "start_time_ms"_a.none() = 0.0)
            .method("reset_session",
                    [](nb::handle self) { host::call_method(host::get(self, name<"fatigue">()), name<"reset">()); },
                    "def reset_session(self)",
                    "Start the fatigue slow-down afresh: the fatigue model's keystroke count goes back to 0.",
                    "self"_a.none())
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
