// velmora.typing.utils.hand_map: which hand and finger type each key of a
// QWERTY keyboard, and where the key sits on a staggered grid.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora::typing {

struct KeyEntry {
    std::string_view key;  // lower case: one character or a key name
    char hand;             // 'L' or 'R'
    int finger;            // 0 little, 1 ring, 2 middle, 3 index, 4 thumb
    int row;               // 0 number row ... 4 space-bar row
    double column;         // key widths from the left edge
};

inline constexpr std::size_t kKeyCount = 56;

// In the order of the hand-and-finger table: number row, top row, home row
// with "enter", bottom row, then the space bar (as " " and "space") and the
// named modifier keys.
extern const std::array<KeyEntry, kKeyCount> kKeys;

// The same keys in grid order, row by row and left to right, as indexes
// into kKeys: the order of the position table.
extern const std::array<std::size_t, kKeyCount> kGridOrder;

// The entry of an already normalised key name, if it is one of the 56.
const KeyEntry* find_key(std::string_view key);

// The replacement of an alias name ("bksp", "bs", "ret", "spc", " "), matched
// after lower-casing; nothing for any other name.
std::optional<std::string_view> key_alias(std::string_view lowered);

// Euclidean distance in key widths between two grid positions, as
// math.hypot(dx, dy) gives it.
double grid_distance(double row_a, double column_a, double row_b, double column_b);

}  // namespace velmora::typing
