// velmora.typing.simulation.timing.digraph: the dwell and flight times of a
// key pair, from a table of common letter pairs or else from the pair's hand
// pattern.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "../../../draws.hpp"
#include "../../../numeric.hpp"
#include "../../models/events.hpp"

namespace velmora::typing {

namespace digraph {

// The letters of the left half of a QWERTY keyboard, and of the right half
// with its punctuation (kept for callers; nothing here reads it).
inline constexpr std::array<char, 15> kLeftHand = {'q', 'w', 'e', 'r', 't', 'a', 's', 'd',
                                                   'f', 'g', 'z', 'x', 'c', 'v', 'b'};
inline constexpr std::array<char, 16> kRightHand = {'y', 'u', 'i', 'o', 'p', 'h', 'j', 'k',
                                                    'l', 'n', 'm', ',', '.', '/', ';', '\''};

// A lower-cased key as the module's tables can hold it: its one ASCII
// character, or nothing for anything else (see ascii_lower).
using TableKey = std::optional<char>;

constexpr bool in_left_hand(TableKey k) {
    if (!k) return false;
    for (char c : kLeftHand)
        if (c == *k) return true;
    return false;
}

// The module's own hand rule: exactly one of the two keys is a left-hand
// letter; every other key counts as the other hand.
constexpr bool is_alternating_local(TableKey a, TableKey b) { return in_left_hand(a) != in_left_hand(b); }

// Dwell mean and SD, then flight mean and SD, in milliseconds.
struct Entry {
    double dwell_mean, dwell_sd, flight_mean, flight_sd;
};

inline constexpr Entry kAlternatingEntry{80.0, 20.0, 100.0, 22.0};
inline constexpr Entry kSameHandEntry{80.0, 20.0, 150.0, 28.0};

constexpr Entry make_digraph_entry(TableKey a, TableKey b) {
    return is_alternating_local(a, b) ? kAlternatingEntry : kSameHandEntry;
}

// The pair list, in the order the table is built from it.
inline constexpr std::array<std::string_view, 50> kDigraphPairs = {
    "th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti", "es", "or",
    "te", "of", "ed", "is", "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha",
    "as", "ou", "io", "le", "ve", "co", "me", "de", "hi", "ri", "ro", "ic", "ne",
    "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si", "om", "ur",
};

struct TableRow {
    char first, second;
    Entry entry;
};

// The default table, in insertion order, each entry by the local hand rule.
inline constexpr std::array<TableRow, kDigraphPairs.size()> kDefaultDigraphTable = [] {
    std::array<TableRow, kDigraphPairs.size()> rows{};
    for (std::size_t i = 0; i < kDigraphPairs.size(); ++i) {
        const char a = kDigraphPairs[i][0], b = kDigraphPairs[i][1];
        rows[i] = {a, b, make_digraph_entry(a, b)};
    }
    return rows;
}();

// The default table's entry for a lower-cased pair, if it has one.
std::optional<Entry> default_entry(TableKey a, TableKey b);

// The numbers of a pair outside the table: the table's dwell, and the flight
// of its hand pattern with a wider spread than the table's.
constexpr Entry fallback_entry(bool alternating) {
    return alternating ? Entry{80.0, 20.0, 100.0, 25.0} : Entry{80.0, 20.0, 150.0, 30.0};
}

// DigraphTimingModel._clip: max(value, min_val).
inline double clip(double value, double min_val = 20.0) { return num::py_max(value, min_val); }

// The two draws of every sample: the dwell, then the flight, each clipped.
Timing draw(Draws& draws, const Entry& e);

}  // namespace digraph
}  // namespace velmora::typing
