#include "classifier.hpp"

#include <algorithm>

#include "../../numeric.hpp"

namespace velmora::typing::detection {

std::vector<double> normalise_weights(std::span<const double> raw) {
    const double total = num::py_sum(raw);
    std::vector<double> out;
    out.reserve(raw.size());
    for (double w : raw) out.push_back(num::py_div(w, total));
    return out;
}

double bot_probability(std::span<const double> weights, std::span<const double> scores, bool paste_hard_cap,
                       double paste_hard_cap_min) {
    std::vector<double> terms(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) terms[i] = weights[i] * scores[i];
    double prob = num::py_sum(terms);
    if (paste_hard_cap) prob = num::py_max(prob, paste_hard_cap_min);
    const auto n_confident = std::count_if(scores.begin(), scores.end(), [](double s) { return s > 0.4; });
    if (n_confident >= 3) prob = num::py_max(prob, 0.65);
    return num::py_min(1.0, num::py_max(0.0, prob));
}

std::string_view verdict(double prob) {
    if (prob < 0.2) return "human";
    if (prob < 0.4) return "likely_human";
    if (prob < 0.6) return "suspicious";
    if (prob < 0.8) return "likely_bot";
    return "bot";
}

std::string_view confidence(std::int64_t n_keys) {
    if (n_keys < 50) return "low";
    if (n_keys <= 200) return "medium";
    return "high";
}

std::vector<double> Detection::scores() const {
    return {interval_stats.score, alternation_bias.score, intraword_curve.score,
            error_profile.score,  paste_detector.score,   fatigue_trend.score};
}

Detection classify(Session& session, HandQuery& hands, std::span<const double> weights) {
    Detection out;
    out.interval_stats = interval_stats(session);
    out.alternation_bias = alternation_bias(session, hands);
    out.intraword_curve = intraword_curve(session);
    out.error_profile = error_profile(session);
    out.paste_detector = paste_detector(session);
    out.fatigue_trend = fatigue_trend(session);

    const auto& paste_flags = out.paste_detector.flags;
    const bool hard_cap = std::find(paste_flags.begin(), paste_flags.end(), kBlockInsertPattern) != paste_flags.end();
    out.bot_probability = bot_probability(weights, out.scores(), hard_cap);
    out.verdict = verdict(out.bot_probability);
    for (const auto* flags : {&out.interval_stats.flags, &out.alternation_bias.flags, &out.intraword_curve.flags,
                              &out.error_profile.flags, &out.paste_detector.flags, &out.fatigue_trend.flags})
        out.triggered_flags.insert(out.triggered_flags.end(), flags->begin(), flags->end());
    out.confidence = confidence(static_cast<std::int64_t>(session.size()));
    return out;
}

}  // namespace velmora::typing::detection
