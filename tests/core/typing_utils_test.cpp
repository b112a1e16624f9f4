/*
 * Unit tests for the typing utilities: the keyboard key tables and grid distances, the common-word
 * table, the character classes, and the random and statistics helpers. A scripted Draws subclass
 * replays fixed values and counts how many it hands out. The random-helper tests can therefore
 * check both the returned value and how many draws a helper used, including cases that must use
 * none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/draws.hpp"
#include "core/typing/utils/distributions.hpp"
#include "core/typing/utils/hand_map.hpp"
#include "core/typing/utils/text_metrics.hpp"

using namespace velmora;
using namespace velmora::typing;

namespace {

// Used as an open upper bound, so only the lower bound can clip or reject.
const double kInf = std::numeric_limits<double>::infinity();

// Hands out scripted normal and uniform values and counts the draws.
class Scripted final : public Draws {
public:
    // Values are replayed in order and wrap around, so a one-element script returns the same value
    // on every draw.
    explicit Scripted(std::vector<double> values) : values_(std::move(values)) {}
    double normal(double, double) override { return next(); }
    // The span overloads record a test failure, so any helper that reaches them fails its test.
    void normal(double, double, std::span<double>) override { ADD_FAILURE(); }
    double uniform(double, double) override { return next(); }
    double random() override { return next(); }
    double choice(std::span<const double>) override { return next(); }
    // The scripted value is truncated to an integer.
    std::int64_t choice(std::int64_t, std::span<const double>) override { return static_cast<std::int64_t>(next()); }
    void standard_normal(std::span<double>) override { ADD_FAILURE(); }
    // Number of scalar draws taken so far; tests compare it with the draw count each case expects.
    std::size_t count = 0;

private:
    double next() {
        // The modulo lets a short script serve any number of draws.
        double v = values_[count % values_.size()];
        ++count;
        return v;
    }
    std::vector<double> values_;
};

}  // namespace

TEST(HandMapTables, FiftySixLowerCaseKeysInBothOrders) {
    std::set<std::string_view> keys;
    for (const KeyEntry& e : kKeys) {
        keys.insert(e.key);
        for (char c : e.key) EXPECT_FALSE(c >= 'A' && c <= 'Z') << e.key;
        EXPECT_TRUE(e.hand == 'L' || e.hand == 'R');
    }
    EXPECT_EQ(keys.size(), kKeyCount);

    // Sorting the grid order and matching it against 0 to kKeyCount-1 proves it is a permutation
    // of the key indices.
    std::vector<std::size_t> order(kGridOrder.begin(), kGridOrder.end());
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < kKeyCount; ++i) EXPECT_EQ(order[i], i);

    // Rows 0 to 3 left to right, then the space-bar row.
    for (std::size_t i = 1; i < 52; ++i) {
        const KeyEntry &a = kKeys[kGridOrder[i - 1]], &b = kKeys[kGridOrder[i]];
        // Strict ordering means two keys in the first 52 positions can never share a cell.
        EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.column < b.column)) << a.key << " " << b.key;
    }
    // The tail is all on row 4, with " " and "space" first; those two share a cell, as the zero
    // distance below shows.
    for (std::size_t i = 52; i < kKeyCount; ++i) EXPECT_EQ(kKeys[kGridOrder[i]].row, 4);
    EXPECT_EQ(kKeys[kGridOrder[52]].key, " ");
    EXPECT_EQ(kKeys[kGridOrder[53]].key, "space");
}

TEST(HandMapTables, AliasesAndDistances) {
    EXPECT_EQ(key_alias("bksp"), "backspace");
    EXPECT_EQ(key_alias("bs"), "backspace");
    EXPECT_EQ(key_alias("ret"), "enter");
    EXPECT_EQ(key_alias("spc"), "space");
    EXPECT_EQ(key_alias(" "), "space");
    // For names with no alias, key_alias yields an empty result.
    EXPECT_FALSE(key_alias("return"));
    EXPECT_FALSE(key_alias("backspace"));  // a replacement is no alias itself

    // Both names must be in the key table, because the find_key results are dereferenced
    // unchecked.
    auto distance = [](std::string_view a, std::string_view b) {
        const KeyEntry *ea = find_key(a), *eb = find_key(b);
        return grid_distance(ea->row, ea->column, eb->row, eb->column);
    };
    EXPECT_EQ(distance("q", "w"), 1.0);
    EXPECT_EQ(distance("f", "j"), 3.0);
    EXPECT_EQ(distance("1", "backspace"), 12.5);
    // Matches a Euclidean distance with offset columns: sqrt(1² + 0.25²) = 1.0307764...; q to z
    // gives sqrt(2² + 0.75²).
    EXPECT_EQ(distance("a", "q"), 1.0307764064044151);
    EXPECT_EQ(distance("q", "z"), 2.1360009363293826);
    EXPECT_EQ(distance(" ", "space"), 0.0);
}

TEST(WordTable, SortedDistinctAndSizedAsListed) {
    // Strictly increasing neighbours prove the table is both sorted and free of duplicates.
    for (std::size_t i = 1; i < kWordCount; ++i) EXPECT_LT(kCommonWords[i - 1], kCommonWords[i]);
    std::map<std::size_t, int> by_length;
    for (std::string_view w : kCommonWords) {
        ++by_length[w.size()];
        for (char c : w) EXPECT_TRUE(c >= 'a' && c <= 'z') << w;
    }
    // The counts sum to 547, so index 546 ("your") is the last word.
    const std::map<std::size_t, int> expect{{1, 1},   {2, 23}, {3, 80}, {4, 194}, {5, 120}, {6, 65},
                                            {7, 39},  {8, 19}, {9, 4},  {10, 1},  {11, 1}};
    EXPECT_EQ(by_length, expect);
    EXPECT_EQ(kCommonWords[0], "a");
    EXPECT_EQ(kCommonWords[14], "and");
    EXPECT_EQ(kCommonWords[459], "the");
    EXPECT_EQ(kCommonWords[546], "your");
}

TEST(CharacterSets, EndersSpacesAndPausePunctuation) {
    for (char32_t c : {U'.', U'!', U'?', U'\u2026'}) EXPECT_TRUE(is_sentence_ender(c));
    for (char32_t c : {U',', U';', U'\u2014', U'a'}) EXPECT_FALSE(is_sentence_ender(c));
    for (char32_t c : {U' ', U'\n', U'\r', U'\t'}) EXPECT_TRUE(is_sentence_break_space(c));
    // Form feed, vertical tab and non-breaking space do not count as breaks, although they are
    // whitespace.
    for (char32_t c : {U'\f', U'\v', U'\u00a0'}) EXPECT_FALSE(is_sentence_break_space(c));
    for (char32_t c : {U',', U';', U':', U'\u2014'}) EXPECT_TRUE(is_pause_punctuation(c));
    for (char32_t c : {U'-', U'\u2013', U'.'}) EXPECT_FALSE(is_pause_punctuation(c));
}

TEST(TruncatedGaussian, DrawsUntilAcceptedWithInclusiveBounds) {
    struct Case {
        std::vector<double> draws;
        double mean, sd, lo, hi;
        std::int64_t max_iter;
        double result;
        std::size_t count;
    };
    // Read together: sd <= 0 or max_iter <= 0 returns the mean clipped to [lo, hi] without
    // drawing. Otherwise draws repeat until one lands in [lo, hi], and after max_iter rejections
    // the clipped mean is returned. With crossed bounds 30 and 10, the clip yields hi.
    const Case cases[] = {
        {{1.0}, 5.0, 0.0, 0.0, kInf, 1000, 5.0, 0},          // no spread: no draw
        {{1.0}, -3.0, 0.0, 0.0, kInf, 1000, 0.0, 0},         // clipped to the floor
        {{1.0}, 5.0, -1.0, 10.0, 20.0, 1000, 10.0, 0},
        {{-1.0, 30.0, 10.0}, 5.0, 1.0, 10.0, 20.0, 1000, 10.0, 3},  // lo itself is accepted
        {{25.0, 20.0}, 15.0, 1.0, 10.0, 20.0, 1000, 20.0, 2},       // and so is hi
        {{4.0}, 5.0, 1.0, 5.0, 5.0, 1000, 5.0, 1000},        // all rejected: the clipped mean
        {{15.0}, 5.0, 1.0, 30.0, 10.0, 1000, 10.0, 1000},    // crossed bounds give hi
        {{7.0}, 5.0, 1.0, 0.0, kInf, 0, 5.0, 0},             // no iterations
        {{-7.0}, 5.0, 1.0, 0.0, kInf, -3, 5.0, 0},
    };
    for (const Case& c : cases) {
        Scripted d(c.draws);
        EXPECT_EQ(truncated_gaussian(d, c.mean, c.sd, c.lo, c.hi, c.max_iter), c.result);
        EXPECT_EQ(d.count, c.count);
    }
}

TEST(Bernoulli, DrawsOnlyBetweenZeroAndOne) {
    struct Case { double p, u; bool result; std::size_t count; };
    // p <= 0 and p >= 1 decide without a draw. Otherwise the result is u < p, so u = 0.5 with p =
    // 0.5 is false. A NaN p takes one draw and yields false.
    const Case cases[] = {
        {0.0, 0.0, false, 0}, {-0.5, 0.0, false, 0}, {1.0, 0.99, true, 0}, {2.0, 0.99, true, 0},
        {0.5, 0.49, true, 1}, {0.5, 0.5, false, 1},
        {std::nan(""), 0.0, false, 1},
    };
    for (const Case& c : cases) {
        Scripted d({c.u});
        EXPECT_EQ(bernoulli(d, c.p), c.result) << c.p;
        EXPECT_EQ(d.count, c.count);
    }
}

TEST(Fit, MeanDeviationAndVariation) {
    auto fit = [](std::vector<double> v) { return fit_gaussian(v); };
    EXPECT_EQ(fit({}).mean, 0.0);
    EXPECT_EQ(fit({}).sd, 0.0);
    EXPECT_EQ(fit({4.0}).mean, 4.0);
    EXPECT_EQ(fit({4.0}).sd, 0.0);
    // Sample deviation with n - 1: squared deviations 1 + 0 + 1 = 2, divided by 2, gives sd 1.
    EXPECT_EQ(fit({1.0, 2.0, 3.0}).mean, 2.0);
    EXPECT_EQ(fit({1.0, 2.0, 3.0}).sd, 1.0);

    EXPECT_EQ(coefficient_of_variation(fit({})), 0.0);
    // The coefficient is sd / mean, so a negative mean gives a negative value. A zero mean gives 0
    // instead of a division.
    EXPECT_EQ(coefficient_of_variation(fit({1.0, 2.0, 3.0})), 0.5);
    EXPECT_EQ(coefficient_of_variation(fit({-1.0, -2.0, -3.0})), -0.5);
    EXPECT_EQ(coefficient_of_variation(fit({-1.0, 1.0})), 0.0);
    EXPECT_TRUE(std::signbit(coefficient_of_variation(fit({-4.0}))));  // -0.0
}

TEST(Kolmogorov, SeriesValuesAndEarlyStop) {
    // Non-positive t gives 0, large t gives exactly 1, zero terms give 1 and NaN propagates.
    EXPECT_EQ(kolmogorov_cdf(0.0, 100), 0.0);
    EXPECT_EQ(kolmogorov_cdf(-1.0, 100), 0.0);
    EXPECT_NEAR(kolmogorov_cdf(1.0, 100), 0.7300003, 1e-7);
    EXPECT_NEAR(kolmogorov_cdf(0.5, 100), 0.0360548, 1e-7);
    EXPECT_NEAR(kolmogorov_cdf(2.0, 100), 0.9993291, 1e-7);
    EXPECT_EQ(kolmogorov_cdf(5.0, 100), 1.0);
    EXPECT_NEAR(kolmogorov_cdf(0.01, 100), 0.1326287, 1e-7);
    // At t = 1 the terms become negligible before the fifth, so the series stops early and extra
    // terms change nothing.
    EXPECT_EQ(kolmogorov_cdf(1.0, 5), kolmogorov_cdf(1.0, 100));
    // Small t: all terms count, so fewer terms give another value.
    EXPECT_NE(kolmogorov_cdf(0.01, 99), kolmogorov_cdf(0.01, 100));
    EXPECT_EQ(kolmogorov_cdf(0.3, 0), 1.0);
    EXPECT_TRUE(std::isnan(kolmogorov_cdf(std::nan(""), 100)));
}

TEST(KsUniformity, PValuesAndOneQueryOfTheDistribution) {
    int asked = 0;
    auto cdf = [&](double t) {
        ++asked;
        return kolmogorov_cdf(t, kDefaultKolmogorovTerms);
    };
    struct Case { std::vector<double> values; double p; int asked; };
    const Case cases[] = {
        {{}, 1.0, 0}, {{7.0}, 1.0, 0}, {{3.0, 3.0, 3.0}, 0.0, 0},
        {{0.0, 1.0}, 0.5344157, 1}, {{3.0, 1.0, 2.0}, 0.8095573, 1}, {{1.0, 1.0, 5.0}, 0.0766451, 1},
    };
    for (const Case& c : cases) {
        asked = 0;
        // For {0, 1}: t ≈ 0.806 and the CDF there is about 0.4656, so p = 1 - 0.4656 = 0.5344.
        EXPECT_NEAR(ks_test_uniformity(c.values, cdf), c.p, 1e-7);
        EXPECT_EQ(asked, c.asked);
    }
    // d_stat 0.5 for two values: t = 0.5 * (sqrt(2) + 0.12 + 0.11 / sqrt(2)).
    double seen = 0.0;
    // The comma expression stores t and returns 0, so p becomes 1 - 0 = 1.
    ks_test_uniformity(std::vector<double>{0.0, 1.0}, [&](double t) { return seen = t, 0.0; });
    EXPECT_EQ(seen, 0.5 * ((std::sqrt(2.0) + 0.12) + 0.11 / std::sqrt(2.0)));
    // The p-value is clipped into [0, 1] whatever the distribution says.
    EXPECT_EQ(ks_test_uniformity(std::vector<double>{0.0, 1.0}, [](double) { return -3.0; }), 1.0);
}
