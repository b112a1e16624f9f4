/*
 * Picks a key next to a given key on the flat four-row grid. find_cell locates the key by linear
 * search, and adjacent_cells collects every other cell within one row and one column.
 * random_adjacent then weights each neighbour by inverse distance, normalises the weights and
 * makes one weighted choice.
 */
#include "keyboard_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "../../../numeric.hpp"

namespace velmora::typing::keyboard_layout {

std::optional<std::size_t> find_cell(std::optional<char> key) {
    if (!key) return std::nullopt;
    for (std::size_t i = 0; i < kGridSize; ++i)
        if (kQwertyGrid[i].key == *key) return i;
    return std::nullopt;
}

// Chebyshev distance of at most one. For example, 'r' at row 1, column 3 touches columns 2 to 4 of
// rows 0 to 2. A cell also touches itself, so adjacent_cells skips it by index.
bool touches(std::int64_t row, std::int64_t col, std::int64_t other_row, std::int64_t other_col) {
    return std::max(std::abs(other_row - row), std::abs(other_col - col)) <= 1;
}

std::vector<std::size_t> adjacent_cells(std::size_t cell) {
    const Cell& k = kQwertyGrid[cell];
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < kGridSize; ++i)
        if (i != cell && touches(k.row, k.col, kQwertyGrid[i].row, kQwertyGrid[i].col)) out.push_back(i);
    return out;
}

double neighbour_weight(std::int64_t dr, std::int64_t dc) {
    return num::py_div(1.0, std::sqrt(static_cast<double>(dr * dr + dc * dc)));
}

void normalise(std::span<double> weights) {
    const double total = num::np_sum(weights);
    for (double& w : weights) w = w / total;
}

std::size_t list_index(std::int64_t index, std::size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    if (index < -n || index >= n) throw std::out_of_range("list index out of range");
    return static_cast<std::size_t>(index < 0 ? index + n : index);
}

std::optional<char> random_adjacent(Draws& draws, std::optional<char> key) {
    const std::optional<std::size_t> cell = find_cell(key);
    if (!cell) return std::nullopt;
    const std::vector<std::size_t> adjacents = adjacent_cells(*cell);
    const Cell& k = kQwertyGrid[*cell];
    std::vector<double> weights;
    weights.reserve(adjacents.size());
    for (std::size_t a : adjacents)
        weights.push_back(neighbour_weight(kQwertyGrid[a].row - k.row, kQwertyGrid[a].col - k.col));
    // Worked example for 's' at row 2, column 1: the straight neighbours w, a, d and x weigh 1.0
    // and the diagonal ones q, e, z and c weigh 0.707. The total is about 6.83, so each straight
    // neighbour gets about 0.146 and each diagonal one about 0.104.
    normalise(weights);
    const std::int64_t idx = draws.choice(static_cast<std::int64_t>(adjacents.size()), weights);
    return kQwertyGrid[adjacents[list_index(idx, adjacents.size())]].key;
}

}  // namespace velmora::typing::keyboard_layout
