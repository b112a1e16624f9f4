/*
 * Holds a table of each key's hand, finger, row and staggered column, plus a grid-order index over
 * it. It also provides name lookup with a cached single-character table, alias mapping and
 * Euclidean grid distance. key_alias supplies the replacement names, and find_key matches names
 * that are already lower-cased and alias-resolved.
 */
#include "hand_map.hpp"

#include <array>

#include "../../numeric.hpp"

namespace velmora::typing {

// Columns are staggered by row: the number row starts at 0, the top row is offset 0.5, the home
// row 0.75 and the bottom row 0.25. For example, "1" sits at 1.0 and "q" at 1.5. The entries " "
// and "space" carry identical values.
const std::array<KeyEntry, kKeyCount> kKeys = {{
    {"`", 'L', 0, 0, 0.0},   {"1", 'L', 0, 0, 1.0},   {"2", 'L', 1, 0, 2.0},
    {"3", 'L', 2, 0, 3.0},   {"4", 'L', 3, 0, 4.0},   {"5", 'L', 3, 0, 5.0},
    {"6", 'R', 3, 0, 6.0},   {"7", 'R', 3, 0, 7.0},   {"8", 'R', 2, 0, 8.0},
    {"9", 'R', 1, 0, 9.0},   {"0", 'R', 0, 0, 10.0},  {"-", 'R', 0, 0, 11.0},
    {"=", 'R', 0, 0, 12.0},

    {"q", 'L', 0, 1, 1.5},   {"w", 'L', 1, 1, 2.5},   {"e", 'L', 2, 1, 3.5},
    {"r", 'L', 3, 1, 4.5},   {"t", 'L', 3, 1, 5.5},   {"y", 'R', 3, 1, 6.5},
    {"u", 'R', 3, 1, 7.5},   {"i", 'R', 2, 1, 8.5},   {"o", 'R', 1, 1, 9.5},
    {"p", 'R', 0, 1, 10.5},  {"[", 'R', 0, 1, 11.5},  {"]", 'R', 0, 1, 12.5},
    {"\\", 'R', 0, 1, 13.5},

    {"a", 'L', 0, 2, 1.75},  {"s", 'L', 1, 2, 2.75},  {"d", 'L', 2, 2, 3.75},
    {"f", 'L', 3, 2, 4.75},  {"g", 'L', 3, 2, 5.75},  {"h", 'R', 3, 2, 6.75},
    {"j", 'R', 3, 2, 7.75},  {"k", 'R', 2, 2, 8.75},  {"l", 'R', 1, 2, 9.75},
    {";", 'R', 0, 2, 10.75}, {"'", 'R', 0, 2, 11.75}, {"enter", 'R', 0, 2, 13.0},

    {"z", 'L', 0, 3, 2.25},  {"x", 'L', 1, 3, 3.25},  {"c", 'L', 2, 3, 4.25},
    {"v", 'L', 3, 3, 5.25},  {"b", 'L', 3, 3, 6.25},  {"n", 'R', 3, 3, 7.25},
    {"m", 'R', 3, 3, 8.25},  {",", 'R', 2, 3, 9.25},  {".", 'R', 1, 3, 10.25},
    {"/", 'R', 0, 3, 11.25},

    {" ", 'R', 4, 4, 6.0},   {"space", 'R', 4, 4, 6.0},
    {"shift", 'L', 0, 3, 0.0}, {"ctrl", 'L', 0, 4, 1.0}, {"alt", 'L', 4, 4, 3.0},
    {"backspace", 'R', 0, 0, 13.5}, {"tab", 'L', 0, 1, 0.0}, {"caps", 'L', 0, 2, 0.0},
}};

// Row 0 and "backspace"; "tab" and row 1; "caps", row 2 and "enter";
// "shift" and row 3; then the space bar, "ctrl" and "alt".
const std::array<std::size_t, kKeyCount> kGridOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 53,
    54, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    55, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
    50, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 51, 52,
};

const KeyEntry* find_key(std::string_view key) {
    if (key.size() == 1) {
        // Most questions are about one character: answered from a table of
        // the one-character keys, made once.
        static const auto single = [] {
            // The table is zero-initialised, so a character without a one-character entry maps to
            // nullptr. The & 127 keeps every index inside the 128 slots.
            std::array<const KeyEntry*, 128> t{};
            for (const KeyEntry& e : kKeys)
                if (e.key.size() == 1) t[static_cast<unsigned char>(e.key[0]) & 127] = &e;
            return t;
        }();
        const auto c = static_cast<unsigned char>(key[0]);
        // Bytes of 128 and above have no entry and give nullptr.
        return c < 128 ? single[c] : nullptr;
    }
    // Names longer than one character go through a linear scan in table order.
    for (const KeyEntry& e : kKeys)
        if (e.key == key) return &e;
    return nullptr;
}

std::optional<std::string_view> key_alias(std::string_view lowered) {
    if (lowered == "bksp" || lowered == "bs") return "backspace";
    if (lowered == "ret") return "enter";
    // A bare space also maps to the named "space" entry, whose values match those of " ".
    if (lowered == "spc" || lowered == " ") return "space";
    return std::nullopt;
}

// The rows and columns are taken as given, with dx the column difference. For example, "r" (row 1,
// column 4.5) to "f" (row 2, column 4.75) gives hypot(0.25, 1) ≈ 1.03.
double grid_distance(double row_a, double column_a, double row_b, double column_b) {
    double dy = row_b - row_a;
    double dx = column_b - column_a;
    return num::py_hypot(dx, dy);
}

}  // namespace velmora::typing
