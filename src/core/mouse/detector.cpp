#include "detector.hpp"

#include <array>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

using rules::fixed;
using rules::join;

RuleResult score_linearity(const FeatureVector& fv) { return rules::linearity(fv.linearity_ratio); }
RuleResult score_velocity_asymmetry(const FeatureVector& fv) {
    return rules::velocity_asymmetry(fv.time_to_peak_velocity_ratio);
}
RuleResult score_velocity_variation(const FeatureVector& fv) {
    return rules::velocity_variation(fv.velocity_cv);
}
RuleResult score_submovement_count(const FeatureVector& fv) {
    return rules::submovement_count(fv.estimated_submovement_count);
}
RuleResult score_jitter(const FeatureVector& fv) {
    return rules::jitter(fv.x_direction_flips, fv.y_direction_flips);
}
RuleResult score_timing_regularity(const FeatureVector& fv) {
    return rules::timing_regularity(fv.inter_sample_cv);
}
RuleResult score_max_deviation(const FeatureVector& fv) {
    return rules::max_deviation(fv.max_abs_deviation, fv.distance_pixels);
}
RuleResult score_fitts_compliance(const FeatureVector& fv) {
    return rules::fitts_compliance(fv.fitts_ratio);
}
RuleResult score_deceleration_tail(const FeatureVector& fv) {
    return rules::deceleration_tail(fv.deceleration_tail_ratio);
}

double total_weight() {
    double total = 0.0;
    for (const Rule& r : kRules) total += r.weight;
    return total;
}

Score score(const FeatureVector& fv, double total) {
    std::array<RuleResult, std::size(kRules)> results;
    for (std::size_t i = 0; i < results.size(); ++i) results[i] = kRules[i].rule(fv);
    return score(results, total);
}

Score score(std::span<const RuleResult> results, double total) {
    Score out{0.0, {}};
    double weighted_sum = 0.0;
    for (std::size_t i = 0; i < results.size() && i < std::size(kRules); ++i) {
        const Rule& r = kRules[i];
        weighted_sum = weighted_sum + results[i].score * r.weight;
        if (!results[i].reason.empty())
            out.explanations.push_back(join({"[", r.name, "] ", results[i].reason}));
    }
    out.confidence = num::py_div(weighted_sum, total);
    return out;
}

SessionScore session_score(std::span<const double> confidences, std::size_t human_votes,
                           std::span<const double> fitts_ratios) {
    const double n = static_cast<double>(confidences.size());
    double avg_confidence = num::py_sum(confidences) / n;

    std::vector<double> measured;
    for (double r : fitts_ratios)
        if (r > 0.0) measured.push_back(r);

    SessionScore out{0.0, {}};
    if (measured.size() >= 3) {
        const double fr_cv = num::np_std(measured) / (num::np_mean(measured) + 1e-9);
        if (fr_cv < 0.05) {
            avg_confidence = avg_confidence * 0.5;
            out.explanation =
                join({"session Fitts ratios suspiciously uniform (CV=", fixed(fr_cv, 3), "; humans >0.15)"});
        }
    }
    const double vote_ratio = static_cast<double>(human_votes) / n;
    out.confidence = 0.7 * avg_confidence + 0.3 * vote_ratio;
    if (!out.explanation.empty()) out.confidence = out.confidence * 0.6;
    return out;
}

}  // namespace velmora::mouse
