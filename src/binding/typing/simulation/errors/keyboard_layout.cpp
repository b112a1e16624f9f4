// velmora.typing.simulation.errors.keyboard_layout: QWERTY_GRID and
// KeyboardLayout.
//
// Both methods read the module's QWERTY_GRID by name wherever they use it,
// so a caller's change to the grid, or a new grid, is obeyed. The cells are
// computed with as machine integers while they are ints, and with the
// host's operators otherwise.
#include "core/typing/simulation/errors/keyboard_layout.hpp"

#include <vector>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/simulation/models.hpp"
#include "core/numeric.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace layout = typing::keyboard_layout;

namespace {

// cls and the two method functions serve own_layout's identity checks. grid is the dict made at
// init, and grid_entries watches it so default_grid can tell whether its entries have changed
// since.
struct KeyboardLayout : ModuleBase {
    nb::object cls, adjacent_keys, random_adjacent;
    nb::object grid;  // QWERTY_GRID as made
    host::WatchedTable grid_entries;
};
ModuleState<KeyboardLayout> state("velmora.typing.simulation.errors.keyboard_layout");

// QWERTY_GRID as the module holds it now.
nb::object grid() { return host::global(state->module, name<"QWERTY_GRID">()); }

// Subscripts through the host's item protocol, so any mapping a caller supplies works. A missing
// key raises its own error as a Python error.
nb::object item_of(nb::handle container, nb::handle key) {
    PyObject* v = PyObject_GetItem(container.ptr(), key.ptr());
    if (!v) throw nb::python_error();
    return nb::steal(v);
}

// A cell's row and column as machine integers, when both are ints small
// enough that their differences and squares stay exact.
struct SmallCell {
    std::int64_t row, col;
};
// The 2^30 bound keeps each difference below 2^31, so each square stays below 2^62 and the sum of
// two squares fits in int64. Any value that host::small_int rejects, or that lies outside the
// bound, returns nullopt and takes the host path.
std::optional<SmallCell> small_cell(nb::handle row, nb::handle col) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    std::optional<std::int64_t> r = host::small_int(row), c = host::small_int(col);
    if (!r || !c || *r <= -kLimit || *r >= kLimit || *c <= -kLimit || *c >= kLimit) return std::nullopt;
    return SmallCell{*r, *c};
}

// abs() through the host's number protocol, for cells that are not small ints.
nb::object absolute(nb::handle v) {
    PyObject* a = PyNumber_Absolute(v.ptr());
    if (!a) throw nb::python_error();
    return nb::steal(a);
}

// Computes v ** 2 through the host's pow, with no modulus.
nb::object squared(nb::handle v) {
    nb::object two = nb::int_(2);
    PyObject* p = PyNumber_Power(v.ptr(), two.ptr(), Py_None);
    if (!p) throw nb::python_error();
    return nb::steal(p);
}

// max(abs(kr - r), abs(kc - c)) <= 1
bool touches(nb::handle kr, nb::handle kc, nb::handle r, nb::handle c) {
    // When both cells are small ints the core's integer test answers; otherwise the same
    // expression runs with host operators. For example, cells (1,2) and (2,3) give max(1,1) = 1,
    // which touches, while (1,2) and (3,2) give 2, which does not.
    std::optional<SmallCell> k = small_cell(kr, kc), at = small_cell(r, c);
    if (k && at) return layout::touches(at->row, at->col, k->row, k->col);
    nb::object dr = absolute(kr - r);
    nb::object dc = absolute(kc - c);
    return host::truth(host::compare(max_of(dr, dc), nb::int_(1), Py_LE));
}

// 1.0 / math.sqrt((kr - r) ** 2 + (kc - c) ** 2)
double weight(nb::handle kr, nb::handle kc, nb::handle r, nb::handle c) {
    // Small ints go to the core's neighbour_weight. Otherwise the host squares and sum are taken,
    // math.sqrt's domain rule applies, and py_div divides. A key one column away weighs 1.0, and a
    // diagonal key weighs 1/sqrt(2), about 0.707.
    std::optional<SmallCell> k = small_cell(kr, kc), at = small_cell(r, c);
    if (k && at) return layout::neighbour_weight(k->row - at->row, k->col - at->col);
    nb::object dr = squared(kr - r);
    nb::object dc = squared(kc - c);
    return num::py_div(1.0, simulation::math_sqrt(dr + dc));
}

// other == k, for two keys of the grid.
bool same_key(nb::handle a, nb::handle b) {
    // Two exact str objects are compared directly; anything else uses the host's ==, which may run
    // a caller's __eq__.
    if (PyUnicode_CheckExact(a.ptr()) && PyUnicode_CheckExact(b.ptr()))
        return PyUnicode_Compare(a.ptr(), b.ptr()) == 0;
    return host::equals(a, b);
}

nb::object adjacent_keys(nb::handle key) {
    // The key is lower-cased before the lookup, so "A" finds the grid's "a".
    nb::object k = host::lower(key);
    const int listed = PySequence_Contains(grid().ptr(), k.ptr());
    if (listed < 0) throw nb::python_error();
    nb::list adjacent = host::new_list();
    // A key that is not on the grid gets a new empty list rather than an error.
    if (!listed) return adjacent;
    auto [r, c] = host::unpack<2>(item_of(grid(), k));
    // Each grid() call re-reads the module global, so iteration runs over the grid as it is now.
    nb::object items = host::call_method(grid(), name<"items">());
    nb::object it = nb::steal(PyObject_GetIter(items.ptr()));
    if (!it) throw nb::python_error();
    while (nb::object item = nb::steal(PyIter_Next(it.ptr()))) {
        host::poll();  // the grid is the caller's, of any size
        auto [other, cell] = host::unpack<2>(item);
        auto [kr, kc] = host::unpack<2>(cell);
        // The key itself is skipped, because its own cell would pass the touch test.
        if (same_key(other, k)) continue;
        if (touches(kr, kc, r, c)) adjacent.append(other);
    }
    // PyIter_Next returns null both at the end and on an error; this check tells the two apart.
    if (PyErr_Occurred()) throw nb::python_error();
    return adjacent;
}

}  // namespace

namespace simulation {

// The exact class is required, with both methods its own, before random_adjacent may run entirely
// in C++.
bool own_layout(nb::handle layout) {
    const KeyboardLayout& L = *state;
    return is_exactly(layout, L.cls,
                      {{name<"random_adjacent">(), L.random_adjacent}, {name<"adjacent_keys">(), L.adjacent_keys}});
}

// Holds while QWERTY_GRID is still the dict made at init and its entries are unchanged since.
bool default_grid() {
    KeyboardLayout& L = *state;
    return host::holds_global(L.module, name<"QWERTY_GRID">(), L.grid) && L.grid_entries.as_made();
}

// With checked set, or with adjacent_keys not overridden, the C++ adjacent_keys is used; otherwise
// the instance's method is called with the lower-cased key. Each neighbour is weighted by 1 /
// distance from the key's cell, and one choice draw picks an index into the neighbours.
nb::object random_adjacent(nb::handle self, nb::handle key, Draws& draws, bool checked) {
    nb::object k = host::lower(key);
    nb::object adjacents = checked || is_own_method(self, name<"adjacent_keys">(), state->adjacent_keys)
        ? adjacent_keys(k)
        : host::get(self, name<"adjacent_keys">())(k);
    // An empty result returns None before any draw is consumed.
    if (!host::truth(adjacents)) return nb::none();
    auto [r, c] = host::unpack<2>(item_of(grid(), k));
    std::vector<double> weights;
    nb::object it = nb::steal(PyObject_GetIter(adjacents.ptr()));
    if (!it) throw nb::python_error();
    while (nb::object adj = nb::steal(PyIter_Next(it.ptr()))) {
        host::poll();  // an override may hand back any number of keys
        // Every key an override returns must be on the current grid, or its subscript raises.
        auto [kr, kc] = host::unpack<2>(item_of(grid(), adj));
        weights.push_back(weight(kr, kc, r, c));
    }
    if (PyErr_Occurred()) throw nb::python_error();
    layout::normalise(weights);
    const std::int64_t idx = draws.choice(static_cast<std::int64_t>(host::length(adjacents)), weights);
    // The index is turned back into a host int and used to subscript the sequence that was
    // returned, whatever its type.
    return item_of(adjacents, host::int_object(idx));
}

}  // namespace simulation

void init::typing_simulation_errors_keyboard_layout(nb::module_ m) {
    KeyboardLayout& L = state.start(m);
    m.attr("math") = nb::module_::import_("math");
    m.attr("np") = nb::module_::import_("numpy");
    nb::dict qwerty = host::new_dict();
    for (const layout::Cell& cell : layout::kQwertyGrid)
        qwerty[nb::str(&cell.key, 1)] = nb::make_tuple(nb::int_(cell.row), nb::int_(cell.col));
    m.attr("QWERTY_GRID") = qwerty;
    // The dict is kept and watched so default_grid can later tell whether QWERTY_GRID is still
    // this dict, unchanged.
    L.grid = qwerty;
    L.grid_entries.watch(qwerty);

    L.cls = ClassBuilder(m, "KeyboardLayout",
                         "Neighbouring keys on a QWERTY grid of the 47 unshifted character keys, for typing errors.")
                .method("adjacent_keys", [](nb::handle, nb::handle key) { return adjacent_keys(key); },
                        "def adjacent_keys(self, key: str) -> list",
                        "The keys around key on the grid, diagonals included, in grid order, as a new list.\n"
                        "key is lower-cased first; a key not on the grid has none.",
                        "self"_a.none(), "key"_a.none())
                .method("random_adjacent",
                        [](nb::handle self, nb::handle key) {
                            GeneratorDraws draws = module_draws();
                            return simulation::random_adjacent(self, key, draws, false);
                        },
                        "def random_adjacent(self, key: str)",
                        "One neighbour of key, drawn by numpy's process-wide generator with weight 1 / distance, so\n"
                        "keys in the same row or column are likelier than diagonal ones.\n"
                        "Returns a lower-case one-character key, or None, with no draw, when key has no neighbour.",
                        "self"_a.none(), "key"_a.none())
                .build();
    // The raw functions are taken from the class dict for own_layout's identity checks.
    nb::object ns = L.cls.attr("__dict__");
    L.adjacent_keys = ns["adjacent_keys"];
    L.random_adjacent = ns["random_adjacent"];
}

}  // namespace velmora::binding
