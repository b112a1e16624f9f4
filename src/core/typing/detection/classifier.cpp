/*
 * Turns the six analyzers' scores into one result. Raw weights are scaled to sum to one, then
 * paired with the scores into a weighted sum. That sum is lifted by the paste and consensus
 * floors, clamped into [0, 1], and mapped to a verdict; the event count separately picks a
 * confidence band.
 */
#include "classifier.hpp"

#include "../../numeric.hpp"
#include "features/interval_stats.hpp"

namespace velmora::typing::detection {

std::vector<double> normalise_weights(std::span<const double> raw) {
    const double total = num::py_sum(raw);
    std::vector<double> out;
    out.reserve(raw.size());
    for (double w : raw) out.push_back(num::py_div(w, total));
    return out;
}

double weighted_sum(std::span<const double> weights, std::span<const double> scores) {
    std::vector<double> terms(scores.size());
    // Indexes `weights` by the score's position, so `weights` needs at least as many entries as
    // `scores`.
    for (std::size_t i = 0; i < scores.size(); ++i) terms[i] = weights[i] * scores[i];
    return num::py_sum(terms);
}

double bot_probability(double weighted_sum, bool paste_hard_cap, double paste_hard_cap_min, std::int64_t n_confident) {
    double prob = weighted_sum;
    // The two floors only ever raise the sum. For example, a sum of 0.3 with the paste cap becomes
    // 0.7, and three confident analyzers then leave it at max(0.7, 0.65) = 0.7.
    if (paste_hard_cap) prob = num::py_max(prob, paste_hard_cap_min);
    if (n_confident >= kConsensusCount) prob = num::py_max(prob, kConsensusFloor);
    return unit_clamp(prob);
}

std::string_view verdict(double prob) {
    // Bands are scanned in ascending order, so 0.5 fails 0.2 and 0.4 and stops at 0.6, giving
    // "suspicious"; 0.8 passes every band and falls through to kTopVerdict.
    for (const VerdictBand& band : kVerdictBands)
        if (prob < band.below) return band.verdict;
    return kTopVerdict;
}

std::string_view confidence(std::int64_t n_keys) {
    if (n_keys < kFewEvents) return kConfidenceBands[0];
    // Both ends of the middle band are inclusive: 50 and 200 give "medium", 49 gives "low" and 201
    // gives "high".
    if (n_keys <= kManyEvents) return kConfidenceBands[1];
    return kConfidenceBands[2];
}

}  // namespace velmora::typing::detection
