// velmora.mouse.detector: the nine scoring rules, their weighted vote and the
// session judgement.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "features.hpp"

namespace velmora::mouse {

// A rule's verdict: a score in [0, 1] (1 is human-like) and a reason, empty
// when the rule has nothing to report (a reason is never empty otherwise).
struct RuleResult {
    double score;
    std::string reason;
};

RuleResult score_linearity(const FeatureVector& fv);
RuleResult score_velocity_asymmetry(const FeatureVector& fv);
RuleResult score_velocity_variation(const FeatureVector& fv);
RuleResult score_submovement_count(const FeatureVector& fv);
RuleResult score_jitter(const FeatureVector& fv);
RuleResult score_timing_regularity(const FeatureVector& fv);
RuleResult score_max_deviation(const FeatureVector& fv);
RuleResult score_fitts_compliance(const FeatureVector& fv);
RuleResult score_deceleration_tail(const FeatureVector& fv);

struct Rule {
    const char* name;
    double weight;
    RuleResult (*rule)(const FeatureVector&);
};

// The rules in the order they run and report.
inline constexpr Rule kRules[] = {
    {"linearity", 3.0, score_linearity},
    {"velocity_variation", 2.5, score_velocity_variation},
    {"submovement_count", 2.5, score_submovement_count},
    {"jitter", 2.5, score_jitter},
    {"velocity_asymmetry", 2.0, score_velocity_asymmetry},
    {"deceleration_tail", 1.5, score_deceleration_tail},
    {"timing_regularity", 1.5, score_timing_regularity},
    {"max_deviation", 1.5, score_max_deviation},
    {"fitts_compliance", 0.5, score_fitts_compliance},
};

// The weights summed in table order: 17.5.
double total_weight();

struct Score {
    double confidence;
    std::vector<std::string> explanations;  // "[name] reason", in rule order
};

// The weighted vote of every rule over one feature vector, divided by
// `total` (a zero total throws ZeroDivision).
Score score(const FeatureVector& fv, double total);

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
