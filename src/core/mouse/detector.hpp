// velmora.mouse.detector: the nine scoring rules, their weighted vote and the
// session judgement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../numeric.hpp"
#include "features.hpp"

namespace velmora::mouse {

// A rule's verdict: a score in [0, 1] (1 is human-like) and a reason, empty
// when the rule has nothing to report (a reason is never empty otherwise).
struct RuleResult {
    double score;
    std::string reason;
};

// The rules over any value type, so that a value which is not a plain
// number can be judged by its own comparisons and formatting. A value type
// needs the comparisons with the constants below, `fixed(v, decimals)` and
// `decimal(v)` for the reason texts, `mad / distance` and `sum(x, y)`.
// The float rules compare with double constants and the count rules with
// integer ones: a value of the host's meets the very float or int constant
// that the rule's Python expression compares it with.
namespace rules {

inline std::string fixed(double x, int decimals) { return num::format_fixed(x, decimals); }

// Plain decimal digits of an integer, wider than any count a vector holds.
inline std::string decimal(__int128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string digits;
    for (; v != 0; v /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -(v % 10) : v % 10)));
    return negative ? "-" + digits : digits;
}

inline __int128 sum(std::int64_t a, std::int64_t b) { return static_cast<__int128>(a) + b; }

inline std::string join(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
}

template <class V>
RuleResult linearity(const V& r) {
    if (r < 1.002) return {0.0, join({"path too straight (ratio=", fixed(r, 4), "; humans \u22651.01)"})};
    if (r > 1.35) return {0.3, join({"path excessively curved (ratio=", fixed(r, 4), ")"})};
    if (r < 1.005) return {0.2, join({"path nearly straight (ratio=", fixed(r, 4), ")"})};
    return {1.0, {}};
}

template <class V>
RuleResult velocity_asymmetry(const V& r) {
    if (r == 0.0) return {0.5, {}};  // not measured
    if (0.27 <= r && r <= 0.48) return {1.0, {}};
    if (0.48 < r && r <= 0.52)
        return {0.2, join({"velocity peak too symmetric (ratio=", fixed(r, 2), "; humans <0.48)"})};
    if (r > 0.6) return {0.1, join({"velocity peak too late (ratio=", fixed(r, 2), ")"})};
    if (r < 0.2) return {0.3, join({"velocity peak too early (ratio=", fixed(r, 2), ")"})};
    return {0.7, {}};
}

template <class V>
RuleResult velocity_variation(const V& cv) {
    if (cv < 0.1) return {0.0, join({"nearly constant velocity (CV=", fixed(cv, 3), "; humans >0.40)"})};
    if (cv < 0.25) return {0.2, join({"low velocity variation (CV=", fixed(cv, 3), ")"})};
    if (cv < 0.4) return {0.6, {}};
    return {1.0, {}};
}

template <class V>
RuleResult submovement_count(const V& n) {
    if (n <= 1) return {0.0, join({"only ", decimal(n), " submovement detected (humans: 2\u20135)"})};
    if (n == 2) return {0.7, {}};
    if (3 <= n && n <= 5) return {1.0, {}};
    if (n > 7) return {0.4, join({"unusually many velocity peaks (", decimal(n), ")"})};
    return {0.8, {}};
}

template <class V>
RuleResult jitter(const V& x_flips, const V& y_flips) {
    const auto total = sum(x_flips, y_flips);
    if (total == 0) return {0.0, "zero directional flips (humans always have micro-corrections)"};
    if (total < 3) return {0.3, join({"very few directional flips (", decimal(total), ")"})};
    if (3 <= total && total <= 20) return {1.0, {}};
    if (total > 40)
        return {0.5, join({"excessive directional flips (", decimal(total), "; may be noise injection)"})};
    return {0.9, {}};
}

template <class V>
RuleResult timing_regularity(const V& cv) {
    if (cv < 0.01) return {0.0, join({"perfectly regular event timing (CV=", fixed(cv, 4), "; humans >0.05)"})};
    if (cv < 0.03) return {0.3, join({"very regular timing (CV=", fixed(cv, 4), ")"})};
    return {1.0, {}};
}

// Divides only once the distance is known to be at least 1.
template <class V>
RuleResult max_deviation(const V& mad, const V& distance) {
    if (distance < 1.0) return {0.5, {}};
    const V relative_mad = mad / distance;
    if (relative_mad < 0.002) return {0.0, join({"path has no lateral deviation (MAD=", fixed(mad, 1), "px)"})};
    if (relative_mad < 0.01) return {0.3, join({"very small path deviation (MAD=", fixed(mad, 1), "px)"})};
    if (0.01 <= relative_mad && relative_mad <= 0.2) return {1.0, {}};
    if (relative_mad > 0.35)
        return {0.4, join({"unusually large path deviation (relative MAD=", fixed(relative_mad, 2), ")"})};
    return {0.8, {}};
}

template <class V>
RuleResult fitts_compliance(const V& r) {
    if (r == 0.0) return {0.5, {}};  // not measured
    if (!(0.5 <= r && r <= 2.5))
        return {0.2, join({"Fitts ratio out of human range (", fixed(r, 2), "; expected 0.5\u20132.5)"})};
    if (0.97 <= r && r <= 1.03)
        return {0.6, join({"Fitts compliance suspiciously perfect (ratio=", fixed(r, 3), ")"})};
    return {1.0, {}};
}

template <class V>
RuleResult deceleration_tail(const V& tail) {
    if (tail < 0.4)
        return {0.1, join({"acceleration-dominant profile (tail=", fixed(tail, 2), "; humans >0.52)"})};
    if (0.52 <= tail && tail <= 0.85) return {1.0, {}};
    if (0.4 <= tail && tail < 0.52) return {0.5, join({"symmetric velocity profile (tail=", fixed(tail, 2), ")"})};
    return {0.7, {}};
}

}  // namespace rules

// The rules, in the order they run and report; `defined` is the place of
// each rule's scoring function among the module's definitions.
enum class RuleId {
    linearity,
    velocity_variation,
    submovement_count,
    jitter,
    velocity_asymmetry,
    deceleration_tail,
    timing_regularity,
    max_deviation,
    fitts_compliance,
};

struct Rule {
    RuleId id;
    const char* name;      // its key in _RULES and in the explanations
    double weight;
    const char* function;  // the module function that scores it
    std::size_t defined;
    std::array<Feature, 2> reads;  // the fields it judges, in argument order
    std::size_t arity;
};

inline constexpr Rule kRules[] = {
    {RuleId::linearity, "linearity", 3.0, "_score_linearity", 0, {Feature::linearity_ratio}, 1},
    {RuleId::velocity_variation, "velocity_variation", 2.5, "_score_velocity_variation", 2,
     {Feature::velocity_cv}, 1},
    {RuleId::submovement_count, "submovement_count", 2.5, "_score_submovement_count", 3,
     {Feature::estimated_submovement_count}, 1},
    {RuleId::jitter, "jitter", 2.5, "_score_jitter", 4,
     {Feature::x_direction_flips, Feature::y_direction_flips}, 2},
    {RuleId::velocity_asymmetry, "velocity_asymmetry", 2.0, "_score_velocity_asymmetry", 1,
     {Feature::time_to_peak_velocity_ratio}, 1},
    {RuleId::deceleration_tail, "deceleration_tail", 1.5, "_score_deceleration_tail", 8,
     {Feature::deceleration_tail_ratio}, 1},
    {RuleId::timing_regularity, "timing_regularity", 1.5, "_score_timing_regularity", 5,
     {Feature::inter_sample_cv}, 1},
    {RuleId::max_deviation, "max_deviation", 1.5, "_score_max_deviation", 6,
     {Feature::max_abs_deviation, Feature::distance_pixels}, 2},
    {RuleId::fitts_compliance, "fitts_compliance", 0.5, "_score_fitts_compliance", 7,
     {Feature::fitts_ratio}, 1},
};

// One rule over its field values (one or two, as the rule reads them).
template <class V>
RuleResult judge(RuleId id, const V& a, const V& b = V{}) {
    switch (id) {
        case RuleId::linearity: return rules::linearity(a);
        case RuleId::velocity_variation: return rules::velocity_variation(a);
        case RuleId::submovement_count: return rules::submovement_count(a);
        case RuleId::jitter: return rules::jitter(a, b);
        case RuleId::velocity_asymmetry: return rules::velocity_asymmetry(a);
        case RuleId::deceleration_tail: return rules::deceleration_tail(a);
        case RuleId::timing_regularity: return rules::timing_regularity(a);
        case RuleId::max_deviation: return rules::max_deviation(a, b);
        case RuleId::fitts_compliance: return rules::fitts_compliance(a);
    }
    return {};
}

// A rule over a feature vector.
RuleResult judge(const Rule& rule, const FeatureVector& fv);

// The weights summed in table order.
double total_weight();

struct Score {
    double confidence;
    std::vector<std::string> explanations;  // "[name] reason", in rule order
};

// The weighted vote of every rule over one feature vector, divided by
// `total` (a zero total throws ZeroDivision).
Score score(const FeatureVector& fv, double total);

// The same vote from the rules' results, given in table order.
Score score(std::span<const RuleResult> results, double total);

// One session verdict from its single results: their confidences and Fitts
// ratios in order, and how many of them were labelled human. Needs at least
// one result.
struct SessionScore {
    double confidence;
    std::string explanation;  // empty unless the Fitts ratios were too uniform
};
SessionScore session_score(std::span<const double> confidences, std::size_t human_votes,
                           std::span<const double> fitts_ratios);

}  // namespace velmora::mouse
