#include "detector.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "../npmath.hpp"
#include "../numeric.hpp"

namespace velmora::mouse {

namespace {

std::string f(double x, int decimals) { return num::format_fixed(x, decimals); }

std::string join(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
}

// Plain decimal digits of an integer, wider than any count a vector holds.
std::string decimal(__int128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string digits;
    for (; v != 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -(v % 10) : v % 10)));
    return negative ? "-" + digits : digits;
}

}  // namespace

RuleResult score_linearity(const FeatureVector& fv) {
    const double r = fv.linearity_ratio;
    if (r < 1.002) return {0.0, join({"path too straight (ratio=", f(r, 4), "; humans \u22651.01)"})};
    if (r > 1.35) return {0.3, join({"path excessively curved (ratio=", f(r, 4), ")"})};
    if (r < 1.005) return {0.2, join({"path nearly straight (ratio=", f(r, 4), ")"})};
    return {1.0, {}};
}

RuleResult score_velocity_asymmetry(const FeatureVector& fv) {
    const double r = fv.time_to_peak_velocity_ratio;
    if (r == 0.0) return {0.5, {}};  // not measured
    if (0.27 <= r && r <= 0.48) return {1.0, {}};
    if (0.48 < r && r <= 0.52)
        return {0.2, join({"velocity peak too symmetric (ratio=", f(r, 2), "; humans <0.48)"})};
    if (r > 0.6) return {0.1, join({"velocity peak too late (ratio=", f(r, 2), ")"})};
    if (r < 0.2) return {0.3, join({"velocity peak too early (ratio=", f(r, 2), ")"})};
    return {0.7, {}};
}

RuleResult score_velocity_variation(const FeatureVector& fv) {
    const double cv = fv.velocity_cv;
    if (cv < 0.1) return {0.0, join({"nearly constant velocity (CV=", f(cv, 3), "; humans >0.40)"})};
    if (cv < 0.25) return {0.2, join({"low velocity variation (CV=", f(cv, 3), ")"})};
    if (cv < 0.4) return {0.6, {}};
    return {1.0, {}};
}

RuleResult score_submovement_count(const FeatureVector& fv) {
    const std::int64_t n = fv.estimated_submovement_count;
    if (n <= 1) return {0.0, join({"only ", decimal(n), " submovement detected (humans: 2\u20135)"})};
    if (n == 2) return {0.7, {}};
    if (3 <= n && n <= 5) return {1.0, {}};
    if (n > 7) return {0.4, join({"unusually many velocity peaks (", decimal(n), ")"})};
    return {0.8, {}};
}

RuleResult score_jitter(const FeatureVector& fv) {
    const __int128 total = static_cast<__int128>(fv.x_direction_flips) + fv.y_direction_flips;
    if (total == 0) return {0.0, "zero directional flips (humans always have micro-corrections)"};
    if (total < 3) return {0.3, join({"very few directional flips (", decimal(total), ")"})};
    if (3 <= total && total <= 20) return {1.0, {}};
    if (total > 40)
        return {0.5, join({"excessive directional flips (", decimal(total), "; may be noise injection)"})};
    return {0.9, {}};
}

RuleResult score_timing_regularity(const FeatureVector& fv) {
    const double cv = fv.inter_sample_cv;
    if (cv < 0.01) return {0.0, join({"perfectly regular event timing (CV=", f(cv, 4), "; humans >0.05)"})};
    if (cv < 0.03) return {0.3, join({"very regular timing (CV=", f(cv, 4), ")"})};
    return {1.0, {}};
}

RuleResult score_max_deviation(const FeatureVector& fv) {
    const double mad = fv.max_abs_deviation, distance = fv.distance_pixels;
    if (distance < 1.0) return {0.5, {}};
    const double relative_mad = mad / distance;
    if (relative_mad < 0.002) return {0.0, join({"path has no lateral deviation (MAD=", f(mad, 1), "px)"})};
    if (relative_mad < 0.01) return {0.3, join({"very small path deviation (MAD=", f(mad, 1), "px)"})};
    if (0.01 <= relative_mad && relative_mad <= 0.2) return {1.0, {}};
    if (relative_mad > 0.35)
        return {0.4, join({"unusually large path deviation (relative MAD=", f(relative_mad, 2), ")"})};
    return {0.8, {}};
}

RuleResult score_fitts_compliance(const FeatureVector& fv) {
    const double r = fv.fitts_ratio;
    if (r == 0.0) return {0.5, {}};  // not measured
    if (!(0.5 <= r && r <= 2.5))
        return {0.2, join({"Fitts ratio out of human range (", f(r, 2), "; expected 0.5\u20132.5)"})};
    if (0.97 <= r && r <= 1.03)
        return {0.6, join({"Fitts compliance suspiciously perfect (ratio=", f(r, 3), ")"})};
    return {1.0, {}};
}

RuleResult score_deceleration_tail(const FeatureVector& fv) {
    const double tail = fv.deceleration_tail_ratio;
    if (tail < 0.4)
        return {0.1, join({"acceleration-dominant profile (tail=", f(tail, 2), "; humans >0.52)"})};
    if (0.52 <= tail && tail <= 0.85) return {1.0, {}};
    if (0.4 <= tail && tail < 0.52) return {0.5, join({"symmetric velocity profile (tail=", f(tail, 2), ")"})};
    return {0.7, {}};
}

double total_weight() {
    double total = 0.0;
    for (const Rule& r : kRules) total += r.weight;
    return total;
}

Score score(const FeatureVector& fv, double total) {
    Score out{0.0, {}};
    double weighted_sum = 0.0;
    for (const Rule& r : kRules) {
        RuleResult res = r.rule(fv);
        weighted_sum = weighted_sum + res.score * r.weight;
        if (!res.reason.empty())
            out.explanations.push_back(join({"[", r.name, "] ", res.reason}));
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
                join({"session Fitts ratios suspiciously uniform (CV=", f(fr_cv, 3), "; humans >0.15)"});
        }
    }
    const double vote_ratio = static_cast<double>(human_votes) / n;
    out.confidence = 0.7 * avg_confidence + 0.3 * vote_ratio;
    if (!out.explanation.empty()) out.confidence = out.confidence * 0.6;
    return out;
}

}  // namespace velmora::mouse
