// velmora.typing.simulation.errors.keyboard_layout: the keys next to a key
// on an unstaggered QWERTY grid, and a random one of them, nearer keys more
// likely.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "../../../draws.hpp"

namespace velmora::typing::keyboard_layout {

struct Cell {
    char key;  // the unshifted character of the key
    std::int64_t row, col;
};

inline constexpr std::size_t kGridSize = 47;

// The four character rows, each from column 0, in insertion order.
inline constexpr std::array<Cell, kGridSize> kQwertyGrid = [] {
    constexpr std::array<const char*, 4> rows = {"`1234567890-=", "qwertyuiop[]\\", "asdfghjkl;'",
                                                 "zxcvbnm,./"};
    std::array<Cell, kGridSize> grid{};
    std::size_t n = 0;
    for (std::int64_t r = 0; r < 4; ++r)
        for (std::int64_t c = 0; rows[r][c] != '\0'; ++c) grid[n++] = {rows[r][c], r, c};
    return grid;
}();

// The grid index of a lower-cased key (see ascii_lower), if it is on the grid.
std::optional<std::size_t> find_cell(std::optional<char> key);

// Whether two cells touch: max(|dr|, |dc|) <= 1, diagonals included.
bool touches(std::int64_t row, std::int64_t col, std::int64_t other_row, std::int64_t other_col);

// adjacent_keys over the default grid: the cells around `cell`, in grid order.
std::vector<std::size_t> adjacent_cells(std::size_t cell);

// The weight of a neighbour `dr` rows and `dc` columns away:
// 1.0 / sqrt(dr ** 2 + dc ** 2), the squares summed as integers. A cell at
// no distance (two keys sharing one, as a caller's grid may have them) is
// the host's float division by zero.
double neighbour_weight(std::int64_t dr, std::int64_t dc);

// The weights as a numpy array divided by its numpy sum, in place.
void normalise(std::span<double> weights);

// The item `index` of a list of `size` items, counting from the end when
// negative, as a list index; a list's IndexError otherwise.
std::size_t list_index(std::int64_t index, std::size_t size);

// random_adjacent over the default grid: nothing, and no draw, for a key off
// the grid; else one weighted choice among its neighbours.
std::optional<char> random_adjacent(Draws& draws, std::optional<char> key);

}  // namespace velmora::typing::keyboard_layout
