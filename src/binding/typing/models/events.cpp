// velmora.typing.models.events: KeystrokeEvent, CorrectionSequence, TypingSession.
//
// The fields are stored exactly as the caller passed them, so the derived
// values compute with the host's own arithmetic on those objects: whatever
// a field holds, the result and any error are the ones Python gives.
#include "events.hpp"

#include "../../function.hpp"
#include "../../registry.hpp"
#include "../host.hpp"

namespace velmora::binding {

using namespace nb::literals;
using host::get;

namespace {
// The field and value names the derived values read.
struct Names {
    nb::handle key = intern("key"), press = intern("press_time_ms"), release = intern("release_time_ms"),
               events = intern("events"), text = intern("text"), started = intern("started_at_ms"),
               net = intern("net_characters"), total = intern("total_duration_ms");
};
const Names& names() {
    static const Names n;
    return n;
}
}  // namespace

namespace {

TypingEvents* events = nullptr;

constexpr const char* kModule = "velmora.typing.models.events";

// The namespace of one record: its read-only derived values and its
// class-level constructors, wrapped so they carry signatures.
class Namespace {
public:
    Namespace(nb::module_& m, const char* cls) : m_(m), cls_(cls) {}

    template <typename F>
    Namespace& property(const char* name, F&& f, const char* signature) {
        ns_[name] = as_property(
            method_function(m_, (cls_ + "." + name).c_str(), std::forward<F>(f), signature, nullptr, "self"_a.none()),
            nullptr);
        return *this;
    }
    template <typename F, typename... Extra>
    Namespace& class_method(const char* name, F&& f, const char* signature, const Extra&... extra) {
        ns_[name] = as_classmethod(method_function(m_, (cls_ + "." + name).c_str(), std::forward<F>(f),
                                                   signature, nullptr, extra...));
        return *this;
    }
    nb::dict dict() const { return ns_; }

private:
    nb::module_& m_;
    std::string cls_;
    nb::dict ns_;
};

}  // namespace

const TypingEvents& typing_events() {
    if (!events) import(kModule);
    return *events;
}

void init::typing_models_events(nb::module_ m) {
    auto* t = new TypingEvents;  // lives as long as the interpreter's modules

    Namespace keystroke(m, "KeystrokeEvent");
    keystroke
        .property("dwell_ms",
                  [](nb::handle self) { return get(self, names().release) - get(self, names().press); },
                  "def dwell_ms(self) -> float")
        .class_method(
            "from_press_and_dwell",
            [](nb::handle cls, nb::handle key, nb::handle press_time, nb::handle dwell_duration) {
                return cls("key"_a = key, "press_time_ms"_a = press_time,
                           "release_time_ms"_a = press_time + dwell_duration);
            },
            "def from_press_and_dwell(cls, key: str, press_time: float, dwell_duration: float)"
            " -> KeystrokeEvent",
            "cls"_a.none(), "key"_a.none(), "press_time"_a.none(), "dwell_duration"_a.none());
    t->KeystrokeEvent = make_record(
        m, "KeystrokeEvent", nullptr,
        {Field::of("key", "str"), Field::of("press_time_ms", "float"), Field::of("release_time_ms", "float")},
        {.namespace_ = keystroke.dict()});
    t->keystroke = RecordMaker(t->KeystrokeEvent, {"key", "press_time_ms", "release_time_ms"});

    t->CorrectionSequence = make_record(
        m, "CorrectionSequence", nullptr,
        {Field::of("events", "List[KeystrokeEvent]"), Field::of("original_error", "str"),
         Field::of("corrected_to", "str")});

    Namespace session(m, "TypingSession");
    session
        .property("total_duration_ms",
                  [](nb::handle self) -> nb::object {
                      nb::object evs = get(self, names().events);
                      if (!host::truth(evs)) return nb::float_(0.0);
                      return get(host::item(evs, -1), names().release) - get(self, names().started);
                  },
                  "def total_duration_ms(self) -> float")
        .property("net_characters", [](nb::handle self) { return nb::int_(host::length(get(self, names().text))); },
                  "def net_characters(self) -> int")
        .property("keystrokes_per_character",
                  [](nb::handle self) -> nb::object {
                      nb::object n = get(self, names().net);
                      if (n.equal(nb::int_(0))) return nb::float_(0.0);
                      return nb::int_(host::length(get(self, names().events))) / n;
                  },
                  "def keystrokes_per_character(self) -> float")
        .property("words_per_minute",
                  [](nb::handle self) -> nb::object {
                      nb::object total = get(self, names().total);
                      if (total.equal(nb::float_(0.0))) return nb::float_(0.0);
                      nb::object minutes = total / nb::float_(60000.0);
                      nb::object words = get(self, names().net) / nb::float_(5.0);
                      return words / minutes;
                  },
                  "def words_per_minute(self) -> float");
    t->TypingSession = make_record(
        m, "TypingSession", nullptr,
        {Field::of("events", "List[KeystrokeEvent]"), Field::of("text", "str"),
         Field::with_default("started_at_ms", "float", nb::float_(0.0))},
        {.namespace_ = session.dict()});
    events = t;
}

}  // namespace velmora::binding
