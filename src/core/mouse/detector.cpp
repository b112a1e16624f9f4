#include "detector.hpp"

#include <array>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

using rules::fixed;
using rules::join;

RuleResult judge(const Rule& rule, const FeatureVector& fv) {
    const Feature first = rule.reads[0];
    if (kFeatures[static_cast<std::size_t>(first)].count) {
        const std::int64_t a = count_value(fv, first);
        return judge(rule.id, a, rule.arity > 1 ? count_value(fv, rule.reads[1]) : std::int64_t{0});
    }
    const double a = real_value(fv, first);
    return judge(rule.id, a, rule.arity > 1 ? real_value(fv, rule.reads[1]) : 0.0);
}

double total_weight() {
    double total = 0.0;
    for (const Rule& r : kRules) total += r.weight;
    return total;
}

Score score(const FeatureVector& fv, double total) {
    std::array<RuleResult, std::size(kRules)> results;
    for (std::size_t i = 0; i < results.size(); ++i) results[i] = judge(kRules[i], fv);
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
