// velmora.typing.utils.hand_map: HandMap, QWERTY_HAND_FINGER, QWERTY_POSITIONS.
//
// The queries read the tables through the instance at call time, and call
// _normalise and get_hand through it too, so a caller's changed table, a
// subclass or an instance attribute is obeyed. The tables themselves stay
// Python dicts that a caller may change.
#include "binding/typing/utils/hand_map.hpp"

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "core/typing/utils/hand_map.hpp"

namespace velmora::binding {

using namespace nb::literals;

namespace {

struct HandMapState : ModuleBase {
    nb::object cls, normalise, get_hand, is_alternating;
    nb::object normalise_entry;  // the staticmethod in the class's namespace
    nb::object hand_finger;      // QWERTY_HAND_FINGER as made
    // While it holds what it was made with, the core's table answers for it.
    host::WatchedTable hand_entries;
};
ModuleState<HandMapState> state("velmora.typing.utils.hand_map");

nb::str key_name(std::string_view key) { return nb::str(key.data(), key.size()); }

// The replacement names of the aliases, one string object each.
nb::object alias_name(std::string_view alias) {
    return nb::borrow(alias == "backspace" ? name<"backspace">() : alias == "enter" ? name<"enter">() : name<"space">());
}

// key.lower(), then the alias map. The host's lower-casing decides, with
// its full Unicode rules; only an ASCII result can be an alias name.
nb::object normalise(nb::handle key) {
    nb::object k = host::lower(key);
    if (PyUnicode_Check(k.ptr())) {
        if (PyUnicode_IS_ASCII(k.ptr())) {
            std::string_view s(static_cast<const char*>(PyUnicode_DATA(k.ptr())),
                               static_cast<std::size_t>(PyUnicode_GET_LENGTH(k.ptr())));
            if (auto alias = typing::key_alias(s)) return alias_name(*alias);
        }
    } else if (PyObject_Hash(k.ptr()) == -1) {
        throw nb::python_error();  // an alias lookup would refuse it
    }
    return k;
}

// self._normalise(key)
nb::object normalise_via(nb::handle self, nb::handle key) {
    if (nb::object other = replaced(self, name<"_normalise">(), state->normalise)) return other(key);
    return normalise(key);
}

// self.<table>.get(self._normalise(key))
nb::object entry(nb::handle self, nb::handle table, nb::handle key) {
    nb::object map = host::get(self, table);
    return host::lookup(map, normalise_via(self, key));
}

nb::object get_hand(nb::handle self, nb::handle key) {
    nb::object e = entry(self, name<"hand_finger">(), key);
    return e ? host::item(e, 0) : nb::none();
}

nb::object get_finger(nb::handle self, nb::handle key) {
    nb::object e = entry(self, name<"hand_finger">(), key);
    return e ? host::item(e, 1) : nb::none();
}

// The hand of a normalised key in a hand-and-finger table, or None.
nb::object hand_in(nb::handle table, nb::handle key) {
    nb::object e = host::lookup(table, key);
    return e ? host::item(e, 0) : nb::none();
}

bool differ(nb::handle hand_a, nb::handle hand_b) {
    if (hand_a.is_none() || hand_b.is_none()) return false;
    return hand_a.not_equal(hand_b);
}

// The hand-and-finger table of a HandMap that stands as the library made
// it: exactly the class, with nothing on the instance and the class's own
// methods, so that every lookup the queries make through the instance ends
// in the class's namespace. Nothing for any other object.
nb::object plain_table(nb::handle self) {
    const HandMapState& H = *state;
    auto* type = reinterpret_cast<PyTypeObject*>(H.cls.ptr());
    if (Py_TYPE(self.ptr()) != type || type->tp_getattro != PyObject_GenericGetAttr || !host::quiet_type(type))
        return {};
    PyObject* dict = PyObject_GenericGetDict(self.ptr(), nullptr);
    if (!dict) {
        PyErr_Clear();
        return {};
    }
    const Py_ssize_t own_attributes = PyDict_GET_SIZE(dict);
    Py_DECREF(dict);
    if (own_attributes != 0 || _PyType_Lookup(type, name<"is_alternating">().ptr()) != H.is_alternating.ptr() ||
        _PyType_Lookup(type, name<"get_hand">().ptr()) != H.get_hand.ptr() ||
        _PyType_Lookup(type, name<"_normalise">().ptr()) != H.normalise_entry.ptr())
        return {};
    PyObject* table = _PyType_Lookup(type, name<"hand_finger">().ptr());
    if (!table || Py_TYPE(table)->tp_descr_get) return {};
    return nb::borrow(table);
}

// is_alternating on a HandMap as the library made it.
bool plain_is_alternating(nb::handle table, nb::handle key_a, nb::handle key_b) {
    nb::object hand_a = hand_in(table, normalise(key_a));
    nb::object hand_b = hand_in(table, normalise(key_b));
    return differ(hand_a, hand_b);
}

bool is_alternating(nb::handle self, nb::handle key_a, nb::handle key_b) {
    if (nb::object table = plain_table(self)) return plain_is_alternating(table, key_a, key_b);
    nb::object hand_a, hand_b;
    if (is_own_method(self, name<"get_hand">(), state->get_hand)) {
        hand_a = get_hand(self, key_a);
        hand_b = get_hand(self, key_b);
    } else {
        nb::object f = host::get(self, name<"get_hand">());
        hand_a = f(key_a);
        hand_b = f(key_b);
    }
    return differ(hand_a, hand_b);
}

double finger_distance(nb::handle self, nb::handle key_a, nb::handle key_b) {
    nb::object a = entry(self, name<"positions">(), key_a);
    nb::object b = entry(self, name<"positions">(), key_b);
    if (!a || !b) return 0.0;
    // The coordinates in the order the differences read them (a table's
    // values may be a caller's numbers): rows, then columns, key_b's first.
    const double br = host::to_double(host::item(b, 0)), ar = host::to_double(host::item(a, 0));
    const double bc = host::to_double(host::item(b, 1)), ac = host::to_double(host::item(a, 1));
    return typing::grid_distance(ar, ac, br, bc);
}

}  // namespace

nb::object hand_map_answer(nb::handle hand_map, nb::handle key_a, nb::handle key_b) {
    if (nb::object table = plain_table(hand_map)) return nb::bool_(plain_is_alternating(table, key_a, key_b));
    if (is_own_method(hand_map, name<"is_alternating">(), state->is_alternating))
        return nb::bool_(is_alternating(hand_map, key_a, key_b));
    return host::get(hand_map, name<"is_alternating">())(key_a, key_b);
}

bool hand_map_answers_from_table(nb::handle hand_map) {
    nb::object table = plain_table(hand_map);
    return table && table.is(state->hand_finger) && state->hand_entries.as_made();
}

void init::typing_utils_hand_map(nb::module_ m) {
    HandMapState& H = state.start(m);
    import_names(m, "typing", {"Dict", "Optional"});
    nb::object Tuple = nb::module_::import_("typing").attr("Tuple");
    nb::module_ builtins = nb::module_::import_("builtins");
    nb::object str_t = builtins.attr("str"), int_t = builtins.attr("int"), float_t = builtins.attr("float");
    m.attr("_HandFinger") = Tuple[nb::make_tuple(str_t, int_t)];
    m.attr("_GridPos") = Tuple[nb::make_tuple(float_t, float_t)];

    nb::dict hand_finger = host::new_dict(), positions = host::new_dict();
    for (const typing::KeyEntry& e : typing::kKeys)
        hand_finger[key_name(e.key)] = nb::make_tuple(nb::str(&e.hand, 1), nb::int_(e.finger));
    for (std::size_t i : typing::kGridOrder) {
        const typing::KeyEntry& e = typing::kKeys[i];
        positions[key_name(e.key)] = nb::make_tuple(nb::int_(e.row), nb::float_(e.column));
    }
    m.attr("QWERTY_HAND_FINGER") = hand_finger;
    m.attr("QWERTY_POSITIONS") = positions;
    nb::dict annotations = host::new_dict();
    annotations["QWERTY_HAND_FINGER"] = nb::str("Dict[str, _HandFinger]");
    annotations["QWERTY_POSITIONS"] = nb::str("Dict[str, _GridPos]");
    m.attr("__annotations__") = annotations;

    nb::object cls =
        ClassBuilder(m, "HandMap",
                     "Which hand and finger type each key of a QWERTY keyboard, and where the keys lie.\n"
                     "Key names match in any letter case; \"bksp\" and \"bs\" mean backspace, \"ret\" enter, and\n"
                     "\"spc\" and \" \" the space bar, which counts as a right-hand key.")
            .attr("hand_finger", hand_finger)
            .attr("positions", positions)
            .static_method("_normalise", [](nb::handle key) { return normalise(key); },
                           "def _normalise(key: str) -> str", nullptr, "key"_a.none())
            .method("get_hand", [](nb::handle self, nb::handle key) { return get_hand(self, key); },
                    "def get_hand(self, key: str) -> Optional[str]",
                    "The hand that types key, \"L\" or \"R\"; None for a key not in the table.",
                    "self"_a.none(), "key"_a.none())
            .method("get_finger", [](nb::handle self, nb::handle key) { return get_finger(self, key); },
                    "def get_finger(self, key: str) -> Optional[int]",
                    "The finger that types key, 0 (little finger) to 4 (thumb); None for a key not in the table.",
                    "self"_a.none(), "key"_a.none())
            .method("is_alternating",
                    [](nb::handle self, nb::handle a, nb::handle b) { return is_alternating(self, a, b); },
                    "def is_alternating(self, key_a: str, key_b: str) -> bool",
                    "Whether opposite hands type key_a and key_b; False when either key is not in the table.",
                    "self"_a.none(), "key_a"_a.none(), "key_b"_a.none())
            .method("finger_distance",
                    [](nb::handle self, nb::handle a, nb::handle b) { return finger_distance(self, a, b); },
                    "def finger_distance(self, key_a: str, key_b: str) -> float",
                    "The straight distance between the two keys on the staggered grid, in key widths;\n"
                    "0.0 when either key is not in the table.",
                    "self"_a.none(), "key_a"_a.none(), "key_b"_a.none())
            .build();

    H.cls = cls;
    H.normalise = cls.attr("_normalise");  // the function inside the staticmethod
    nb::dict ns = nb::borrow<nb::dict>(cls.attr("__dict__").attr("copy")());
    H.get_hand = ns["get_hand"];
    H.normalise_entry = ns["_normalise"];
    H.is_alternating = ns["is_alternating"];
    H.hand_finger = hand_finger;
    H.hand_entries.watch(hand_finger);
}

}  // namespace velmora::binding
