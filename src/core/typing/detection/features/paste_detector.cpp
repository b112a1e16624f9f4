/*
 * Finds the longest runs of consecutive flight times below kPasteGapMs, 10 ms and 20 ms in one
 * pass, where each counter resets to 0 at a value not below its bound. Run lengths then raise
 * flags, and the score is the largest table value among them.
 */
#include "paste_detector.hpp"

#include <algorithm>

#include "../../../numeric.hpp"

namespace velmora::typing::detection {

FeatureResult<PasteRuns> paste_detector(SessionSeries& session, FlagTable& scores) {
    const std::span<const double> flight = session.flight_times();
    // The paste gaps are asked for after the flight times, but their count is stored only when
    // there are flight times.
    const std::size_t gaps = session.paste_gaps().size();
    FeatureResult<PasteRuns> result;
    PasteRuns& d = result.details;
    if (!flight.empty()) {
        std::int64_t run_5 = 0, run_10 = 0, run_20 = 0;
        for (double ft : flight) {
            run_5 = ft < kPasteGapMs ? run_5 + 1 : 0;
            run_10 = ft < 10.0 ? run_10 + 1 : 0;
            run_20 = ft < 20.0 ? run_20 + 1 : 0;
            d.max_consecutive_sub5ms = std::max(d.max_consecutive_sub5ms, run_5);
            d.max_consecutive_sub10ms = std::max(d.max_consecutive_sub10ms, run_10);
            d.max_consecutive_sub20ms = std::max(d.max_consecutive_sub20ms, run_20);
        }
        d.measured = true;
        d.paste_gap_count = static_cast<std::int64_t>(gaps);
        if (d.max_consecutive_sub5ms >= 3) result.flags.push_back(kPasteEventDetected);
        if (d.max_consecutive_sub20ms >= 3) result.flags.push_back(kRapidBurstDetected);
        if (d.max_consecutive_sub10ms >= 5) result.flags.push_back(kBlockInsertPattern);
    }
    // The score starts from its default and takes py_max against each raised flag's value, so no
    // flags leaves it unchanged.
    for (Flag flag : result.flags) result.score = num::py_max(result.score, scores.get(flag));
    return result;
}

FeatureResult<PasteRuns> paste_detector(SessionSeries& session) {
    // Each call builds a fresh table from kPasteScores.
    FlagTable scores(kPasteScores);
    return paste_detector(session, scores);
}

}  // namespace velmora::typing::detection
