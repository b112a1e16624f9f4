/*
 * Measures backspace use in a session. From the event count and the backspace positions it derives
 * keystrokes per character and an error rate, and raises flags for too-perfect accuracy. It also
 * takes the flight time just before each backspace and flags a too-regular spread. The flight
 * times are requested only when there is a backspace, and the spread comes from HostLatencySd when
 * that gives an answer.
 */
#include "error_profile.hpp"

#include "../../../npmath.hpp"

namespace velmora::typing::detection {

std::vector<std::size_t> backspace_indices(std::span<const KeyFacts> keys) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].kind == KeyKind::backspace) out.push_back(i);
    return out;
}

FeatureResult<ErrorProfile> error_profile(std::size_t total, std::span<const std::size_t> backspaces,
                                          SessionSeries& session, FlagTable& weights,
                                          const HostLatencySd& host_sd) {
    FeatureResult<ErrorProfile> result;
    ErrorProfile& d = result.details;
    const std::size_t bs_count = backspaces.size();
    d.total_keystrokes = static_cast<std::int64_t>(total);
    d.backspace_count = static_cast<std::int64_t>(bs_count);
    // Both ratios are computed only when some, but not all, events are backspaces. For example,
    // 100 events with 5 backspaces give kpc 100/95 ≈ 1.053 and error rate 0.05. Otherwise the
    // defaults of 1.0 and 0.0 stay.
    if (bs_count != 0 && bs_count != total) {
        d.kpc = static_cast<double>(total) / static_cast<double>(total - bs_count);
        d.error_rate = static_cast<double>(bs_count) / static_cast<double>(total);
    }
    auto& flags = result.flags;
    if (bs_count == 0 && total > 50) flags.push_back(kZeroErrors);
    // kpc is exactly 1.0 only when the ratios were skipped, that is with no backspace or with
    // every event a backspace.
    if (d.kpc == 1.0) flags.push_back(kKpcTooPerfect);
    if (d.error_rate < 0.002 && total > 100) flags.push_back(kImpossiblyHighAccuracy);

    if (bs_count > 0) {
        const std::span<const double> flight = session.flight_times();
        std::vector<double> latencies;
        std::vector<std::size_t> at;
        for (std::size_t idx : backspaces) {
            // A backspace's latency is the flight time ending at it, flight[idx - 1]. A backspace
            // at index 0, or one past the flight list, has none.
            if (idx > 0 && idx - 1 < flight.size()) {
                latencies.push_back(flight[idx - 1]);
                at.push_back(idx - 1);
            }
        }
        d.corrected = true;
        // With fewer than three latencies, `corrected` is set but no spread is measured or
        // flagged.
        if (latencies.size() >= 3) {
            d.latency_measured = true;
            const std::optional<double> host = host_sd ? host_sd(at) : std::nullopt;
            // An empty host answer falls back to the sample deviation (ddof 1) of the core's
            // doubles.
            d.correction_latency_sd_ms = host ? *host : num::np_std(latencies, 1);
            if (d.correction_latency_sd_ms < 30.0) flags.push_back(kBotCorrectionTiming);
        }
    }
    result.score = weighted_flag_score(flags, weights);
    return result;
}

FeatureResult<ErrorProfile> error_profile(Session& session) {
    const std::vector<std::size_t> backspaces = backspace_indices(session.keys());
    FlagTable weights(kErrorProfileWeights);
    return error_profile(session.size(), backspaces, session, weights);
}

}  // namespace velmora::typing::detection
