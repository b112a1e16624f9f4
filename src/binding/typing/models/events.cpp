// velmora.typing.models.events: KeystrokeEvent, CorrectionSequence, TypingSession.
//
// The fields are stored exactly as the caller passed them, so the derived
// values compute with the host's own arithmetic on those objects: whatever
// a field holds, the result and any error are the ones Python gives.
#include "binding/typing/models/events.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;
using host::get;

// start() in init::typing_models_events fills this state. keystroke_through and the header's
// make_keystroke both read its RecordMaker.
ModuleState<TypingEvents> typing_events("velmora.typing.models.events");

// The key and the two times are passed in field order, along with the module's KeystrokeEvent name
// and the stored RecordMaker.
nb::object keystroke_through(nb::handle module, nb::handle key, nb::object press, nb::object release) {
    return build_through(module, name<"KeystrokeEvent">(), typing_events->keystroke, {key, press, release});
}

void init::typing_models_events(nb::module_ m) {
    TypingEvents& t = binding::typing_events.start(m);
    import_names(m, "typing", {"List"});

    ClassBuilder keystroke(m, "KeystrokeEvent", nullptr);
    keystroke
        .property("dwell_ms",
                  [](nb::handle self) {
                      // The subtraction is Python's own on the stored objects. Int fields give an
                      // int, and mismatched types raise what their subtraction raises. For
                      // example, press 100.0 and release 180.0 give 80.0.
                      return get(self, name<"release_time_ms">()) - get(self, name<"press_time_ms">());
                  },
                  "def dwell_ms(self) -> float",
                  "How long the key was held: release_time_ms - press_time_ms, in milliseconds.\n"
                  "Not clamped, so a release before the press gives a negative value.")
        .class_method(
            "from_press_and_dwell",
            [](nb::handle cls, nb::handle key, nb::handle press_time, nb::handle dwell_duration) {
                // The release is press_time + dwell_duration by Python addition, so 1000.0 and
                // 85.0 give 1085.0. cls is called with keywords, so a subclass is built through
                // its own constructor.
                return cls("key"_a = key, "press_time_ms"_a = press_time,
                           "release_time_ms"_a = press_time + dwell_duration);
            },
            "def from_press_and_dwell(cls, key: str, press_time: float, dwell_duration: float)"
            " -> KeystrokeEvent",
            "Build an event from a press time and a hold time, both in milliseconds.\n"
            "Returns an instance of the class it is called on, released at press_time + dwell_duration.",
            "cls"_a.none(), "key"_a.none(), "press_time"_a.none(), "dwell_duration"_a.none());
    // Passing keystroke.members() as the namespace makes dwell_ms and from_press_and_dwell members
    // of the record class.
    t.KeystrokeEvent = make_record(
        m, "KeystrokeEvent", "One key press and its release, with absolute times in milliseconds.",
        {Field::of("key", "str"), Field::of("press_time_ms", "float"), Field::of("release_time_ms", "float")},
        {.namespace_ = keystroke.members()});
    // The RecordMaker can only be made once the class exists.
    t.keystroke = RecordMaker(t.KeystrokeEvent);
    // Reading __dict__ gets the property object itself, not a value computed on an instance.
    t.dwell_ms = t.KeystrokeEvent.attr("__dict__")["dwell_ms"];

    t.CorrectionSequence = make_record(
        m, "CorrectionSequence",
        "The keystrokes of one correction (its backspaces and retyped keys), with the text typed wrongly\n"
        "and the text that replaced it.",
        {Field::of("events", "List[KeystrokeEvent]"), Field::of("original_error", "str"),
         Field::of("corrected_to", "str")});

    ClassBuilder session(m, "TypingSession", nullptr);
    session
        .property("total_duration_ms",
                  [](nb::handle self) -> nb::object {
                      nb::object evs = get(self, name<"events">());
                      // Any falsy events value, including an empty list, gives 0.0. Otherwise the
                      // last event's release is used, not the latest release in the list: with a
                      // start of 0.0 and a last release of 1500.0, the duration is 1500.0.
                      if (!host::truth(evs)) return nb::float_(0.0);
                      return get(host::item(evs, -1), name<"release_time_ms">()) - get(self, name<"started_at_ms">());
                  },
                  "def total_duration_ms(self) -> float",
                  "Milliseconds from started_at_ms to the release of the last event in the list; 0.0 without events.")
        .property("net_characters",
                  [](nb::handle self) { return nb::int_(host::length(get(self, name<"text">()))); },
                  "def net_characters(self) -> int", "The number of characters (code points) in text.")
        .property("keystrokes_per_character",
                  [](nb::handle self) -> nb::object {
                      // net_characters is read by attribute lookup, so a subclass's override is
                      // used.
                      nb::object n = get(self, name<"net_characters">());
                      // The check uses Python equality, so a net_characters of 0.0 also returns
                      // 0.0.
                      if (n.equal(nb::int_(0))) return nb::float_(0.0);
                      // int / int is true division, so 12 events over 10 characters give 1.2.
                      return nb::int_(host::length(get(self, name<"events">()))) / n;
                  },
                  "def keystrokes_per_character(self) -> float",
                  "Events per character of text, backspaces and retyped keys included; 0.0 when text is empty.")
        .property("words_per_minute",
                  [](nb::handle self) -> nb::object {
                      nb::object total = get(self, name<"total_duration_ms">());
                      // The check is equality with 0.0, so an int 0 also matches, while a negative
                      // duration passes through.
                      if (total.equal(nb::float_(0.0))) return nb::float_(0.0);
                      // For example, 50 characters over 60000.0 ms gives 1.0 minute and 10.0
                      // words, so the result is 10.0.
                      nb::object minutes = total / nb::float_(60000.0);
                      nb::object words = get(self, name<"net_characters">()) / nb::float_(5.0);
                      return words / minutes;
                  },
                  "def words_per_minute(self) -> float",
                  "Words of five characters of text per minute of total_duration_ms; 0.0 when the duration is 0.0.");
    // started_at_ms is the only field with a default, and it is placed last, after events and
    // text.
    t.TypingSession = make_record(
        m, "TypingSession",
        "A session's keystrokes in the order they happened and the net text they produced.\n"
        "Times are in milliseconds, started_at_ms being the session's start; duration, speed and\n"
        "keystrokes per character are computed from the fields on every read.",
        {Field::of("events", "List[KeystrokeEvent]"), Field::of("text", "str"),
         Field::with_default("started_at_ms", "float", nb::float_(0.0))},
        {.namespace_ = session.members()});
}

}  // namespace velmora::binding
