/*
 * Looks up a letter pair's timing entry in the default table by linear scan. It then draws the
 * dwell and the flight from normal distributions, each raised to at least 20 ms.
 */
#include "digraph.hpp"

namespace velmora::typing::digraph {

std::optional<Entry> default_entry(TableKey a, TableKey b) {
    if (!a || !b) return std::nullopt;
    for (const TableRow& row : kDefaultDigraphTable)
        if (row.first == *a && row.second == *b) return row.entry;
    return std::nullopt;
}

Timing draw(Draws& draws, const Entry& e) {
    const double dwell_ms = clip(draws.normal(e.dwell_mean, e.dwell_sd));
    const double flight_ms = clip(draws.normal(e.flight_mean, e.flight_sd));
    return {dwell_ms, flight_ms};
}

}  // namespace velmora::typing::digraph
