/*
 * Checks the typing-detection library from raw key events through to a verdict. It first checks
 * the series a session derives: flights, word split, intra-word positions, digraphs, paste gaps
 * and time bins. It then checks each feature analyzer's flags, score and details at the edges of
 * its bands, and finally how the classifier combines six scores into a probability, verdict and
 * confidence band. Events builds press, release and dwell arrays from key names and flights.
 * Scripted is a SessionSeries that returns fixed values and logs each request, so a test can check
 * which series an analyzer reads and in what order. classified() runs all six analyzers over one
 * Session, as a caller would.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/npmath.hpp"
#include "core/numeric.hpp"
#include "core/typing/detection/analyzer.hpp"
#include "core/typing/detection/classifier.hpp"
#include "core/typing/detection/features/alternation_bias.hpp"
#include "core/typing/detection/features/error_profile.hpp"
#include "core/typing/detection/features/fatigue_trend.hpp"
#include "core/typing/detection/features/interval_stats.hpp"
#include "core/typing/detection/features/intraword_curve.hpp"
#include "core/typing/detection/features/paste_detector.hpp"

using namespace velmora;
using namespace velmora::typing::detection;
using V = std::vector<double>;
using Flags = std::vector<Flag>;
using Keys = std::vector<std::string>;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Only A to Z change, so control keys such as "\b" and the space pass through unchanged, and
// longer names like "BackSpace" lower to "backspace".
std::string ascii_lower(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The facts a caller finds for a key (ASCII keys only here).
KeyFacts facts(std::string_view key) {
    // Matching is done on the lowered name, so "SPACE", "space" and " " all give a space, and
    // "BackSpace" and "\b" both give a backspace; "bksp" and "enter" match neither.
    const std::string lower = ascii_lower(key);
    KeyFacts f;
    if (lower == " " || lower == "space")
        f.kind = KeyKind::space;
    else if (lower == "\b" || lower == "backspace")
        f.kind = KeyKind::backspace;
    // Only a single a to z character gets a letter, so " ", "1", ";" and "enter" carry none and
    // never form a letter pair.
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') f.letter = lower[0];
    return f;
}

// An event list as arrays: each key held `dwell` ms and pressed flights[i - 1]
// ms after the previous release.
struct Events {
    V press, release, dwell;
    std::vector<KeyFacts> keys;

    // The first key is pressed at 0 and each later one at the previous release plus its flight, so
    // `flights` needs names.size() - 1 entries. With hold 50 and flights {10, 20}, presses are 0,
    // 60, 130 and releases 50, 110, 180.
    Events(const Keys& names, const V& flights, double hold = 50.0) {
        double t = 0.0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) t = release.back() + flights[i - 1];
            press.push_back(t);
            release.push_back(t + hold);
            dwell.push_back(hold);
            keys.push_back(facts(names[i]));
        }
    }
    // The empty check keeps names.size() - 1 from wrapping round on an unsigned size when there
    // are no names.
    Events(const Keys& names, double flight, double hold = 50.0)
        : Events(names, V(names.empty() ? 0 : names.size() - 1, flight), hold) {}

    // The session reads these member arrays in place (SessionKeepsEachSeries sees the dwell
    // pointer come back unchanged), so the Events object must outlive any Session made from it.
    Session session() const { return Session(press, release, dwell, keys); }
};

Keys repeat(const std::string& key, std::size_t n) { return Keys(n, key); }

// Each byte becomes its own key name, so a "\b" inside the text becomes a backspace key.
Keys chars(std::string_view text) {
    Keys out;
    for (char c : text) out.emplace_back(1, c);
    return out;
}

// Series answered from fixed values, logging what is asked.
class Scripted final : public SessionSeries {
public:
    // Each member is what the matching override hands back, whatever the analyzer asks for.
    V flight, dwell, paste, bins;
    std::vector<Digraph> pairs;
    std::vector<IntraWordPosition> positions;
    // One entry per call, in call order, for example {"flight_times", "paste_gaps"}.
    std::vector<std::string> asked;

    // The comma operator records the call first and then returns the member as a span over
    // Scripted's own storage.
    std::span<const double> flight_times() override { return log("flight_times"), flight; }
    std::span<const double> dwell_times() override { return log("dwell_times"), dwell; }
    std::span<const Digraph> digraphs() override { return log("digraphs"), pairs; }
    std::span<const IntraWordPosition> intraword_positions() override { return log("intraword_positions"), positions; }
    std::span<const double> paste_gaps() override { return log("paste_gaps"), paste; }
    // The requested count only goes into the log (as "time_bins(10)"); the same bins come back for
    // any n_bins.
    std::vector<double> time_bins(std::int64_t n_bins) override {
        log("time_bins(" + std::to_string(n_bins) + ")");
        return bins;
    }

private:
    void log(std::string what) { asked.push_back(std::move(what)); }
};

// A NaN in `want` accepts any NaN. Other values must compare equal, so 0.0 and -0.0 count as the
// same.
void expect_same(const V& got, const V& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << i;
        else
            EXPECT_EQ(got[i], want[i]) << i;
    }
}

V as_vector(std::span<const double> s) { return V(s.begin(), s.end()); }

// Splits a list of names the way a session would, without building press or release times.
std::vector<std::vector<std::size_t>> words_of(const Keys& names) {
    std::vector<KeyFacts> keys;
    for (const auto& k : names) keys.push_back(facts(k));
    return split_words(keys);
}

// Compares field by field with !=, so a NaN flight never matches; the cases that use it hold only
// finite flights.
bool same_positions(const std::vector<IntraWordPosition>& a, const std::vector<IntraWordPosition>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].position != b[i].position || a[i].word_length != b[i].word_length || a[i].flight != b[i].flight)
            return false;
    return true;
}

std::vector<IntraWordPosition> to_vector(std::span<const IntraWordPosition> s) { return {s.begin(), s.end()}; }

}  // namespace

// --- the session series ----------------------------------------------------

TEST(SessionSeries, WorkedSessions) {
    // ("t", 0, 80), ("h", 100, 170), ("e", 200, 260), ("n", 300, 380), (" ", 400, 450), ("a", 500, 560)
    const V press{0, 100, 200, 300, 400, 500}, release{80, 170, 260, 380, 450, 560};
    std::vector<KeyFacts> keys;
    for (const char* k : {"t", "h", "e", "n", " ", "a"}) keys.push_back(facts(k));
    const V dwell{80, 70, 60, 80, 50, 60};
    Session s(press, release, dwell, keys);
    // Each flight is the next press minus this release: 100 - 80 = 20, 200 - 170 = 30, and so on.
    expect_same(as_vector(s.flight_times()), {20, 30, 40, 20, 50});
    // The space at index 4 ends "then", so it belongs to no word, and "a" forms a one-key word
    // {5}.
    EXPECT_EQ(split_words(s.keys()), (std::vector<std::vector<std::size_t>>{{0, 1, 2, 3}, {5}}));
    // Only the four-letter word gives positions. Position 0 is absent because nothing precedes
    // "t", and positions 1 to 3 carry the flights into h, e and n.
    EXPECT_TRUE(same_positions(to_vector(s.intraword_positions()), {{1, 4, 20.0}, {2, 4, 30.0}, {3, 4, 40.0}}));
    EXPECT_EQ(s.digraphs()[0].first, 't');
    // A pair touching the space stores 0 for the missing letter.
    EXPECT_EQ(s.digraphs()[3].second, 0);  // the space is no letter
    // The fifth pair is (space, "a") and keeps its flight of 500 - 450 = 50.
    EXPECT_EQ(s.digraphs()[4].flight, 50.0);

    // A leading space: position 0 now carries the gap into "t".
    const V press2{0, 100, 200, 300, 400, 500, 600}, release2{40, 180, 270, 360, 480, 550, 660};
    // With a space first, "t" now has a flight into it (100 - 40 = 60), so position 0 appears with
    // that flight.
    std::vector<KeyFacts> keys2{facts(" ")};
    keys2.insert(keys2.end(), keys.begin(), keys.end());
    const V dwell2(7, 1.0);
    Session s2(press2, release2, dwell2, keys2);
    expect_same(as_vector(s2.flight_times()), {60, 20, 30, 40, 20, 50});
    EXPECT_TRUE(same_positions(to_vector(s2.intraword_positions()),
                               {{0, 4, 60.0}, {1, 4, 20.0}, {2, 4, 30.0}, {3, 4, 40.0}}));
}

TEST(SessionSeries, WordSplit) {
    using Words = std::vector<std::vector<std::size_t>>;
    struct Case {
        Keys keys;
        Words words;
    };
    // A backspace removes only keys of the word still being typed, and extra backspaces do
    // nothing: in the second case three backspaces clear "a" and "b", leaving "c" alone at index
    // 5. Keys that are neither space nor backspace, including "enter", "\n" and "", join the
    // current word. Runs of spaces give no empty words.
    const Case cases[] = {
        {{"a", "b", " ", "\b", "c"}, {{0, 1}, {4}}},  // no reach into a finished word
        {{"a", "b", "\b", "\b", "\b", "c"}, {{5}}},
        {{"W", "o", "SPACE", "x", "BackSpace", "y"}, {{0, 1}, {5}}},
        {{" ", " ", "a", "space", " ", "b", " "}, {{2}, {5}}},
        {{"enter", "shift", ",", "\n", "", "q"}, {{0, 1, 2, 3, 4, 5}}},
        {{}, {}},
        {{"\b", " "}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(words_of(c.keys), c.words);
}

TEST(SessionSeries, CorrectedWordsAndShortWords) {
    // Flights 10 to 50 go into keys 1 to 5, so the flight into key i is flights[i - 1].
    const Events e(chars("worx\bd"), V{10, 20, 30, 40, 50});
    Session s = e.session();
    // The backspace removes "x" at index 3, so "d" at index 5 takes its place in the word.
    EXPECT_EQ(split_words(s.keys()), (std::vector<std::vector<std::size_t>>{{0, 1, 2, 5}}));
    // Position 3 is "d", whose flight into it is 50, the fifth flight; the deleted "x" contributes
    // nothing.
    EXPECT_TRUE(same_positions(to_vector(s.intraword_positions()), {{1, 4, 10.0}, {2, 4, 20.0}, {3, 4, 50.0}}));
    // Words of three letters or fewer give no positions here.
    const Events short_words(chars("abc de fgh"), 10.0);
    EXPECT_TRUE(short_words.session().intraword_positions().empty());
}

TEST(SessionSeries, OverlapsBackwardPressesAndOddNumbers) {
    struct Case {
        V press, release, flights;
    };
    // Negative gaps and NaN gaps give 0, while a positive infinity is kept. For example, 50 - 100
    // = -50 becomes 0, 30 - inf becomes 0, and 5 - (-inf) stays inf.
    const Case cases[] = {
        {{0, 50, 20, 40}, {100, 120, 30, 45}, {0, 0, 10}},
        {{0, 10, kNaN}, {kNaN, 20, 50}, {0, 0}},
        {{0, kInf, 30}, {10, kInf, 40}, {kInf, 0}},
        {{0, 5}, {-kInf, 10}, {kInf}},
        {{0, -kInf}, {10, 5}, {0}},
        {{}, {}, {}},
        {{7}, {9}, {}},
    };
    for (const Case& c : cases) expect_same(flight_times(c.press, c.release), c.flights);
    // Only flights below 5.0 count as paste gaps, so 4.9 stays in and 5.0 is dropped.
    expect_same(paste_gaps(V{0.0, 4.9, 5.0, 12.0}), {0.0, 4.9});
    // NaN and infinity fail the below-5.0 test and are left out.
    expect_same(paste_gaps(V{kNaN, 3.0, kInf}), {3.0});
}

TEST(SessionSeries, TimeBins) {
    V ramp25, ramp12;
    for (int i = 0; i < 25; ++i) ramp25.push_back(i);
    for (int i = 0; i < 12; ++i) ramp12.push_back(i);
    V halves;
    for (int i = 0; i < 9; ++i) halves.push_back(0.5 + 2 * i);
    halves.push_back(21.0);
    struct Case {
        V flight;
        std::int64_t n_bins;
        V bins;
    };
    // Each bin holds len / n_bins flights and the last bin takes the rest. For 7 flights in 3
    // bins, the bins are {10, 20}, {30, 40} and {50, 60, 70}, giving 15, 35 and 60. With fewer
    // flights than bins, each flight fills one bin and the remaining bins hold 0. Bin means use
    // the compensated sum, so ten 0.1s average to exactly 0.1, and {1e16, 1, -1e16, 1} averages to
    // 0.5.
    const Case cases[] = {
        {{10, 20, 30, 40, 50, 60, 70}, 3, {15, 35, 60}},
        {{100}, 10, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {ramp25, 10, halves},                              // size 2, the last bin takes 7
        {ramp12, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}},     // the last bin takes 3
        {{1, 2, 3, 4}, 10, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {{1, 2, 3}, -2, {}},
        {{}, 0, {}},
        {{}, 5, {}},
        {V(10, 0.1), 1, {0.1}},                            // plain addition gives less
        {{1e16, 1.0, -1e16, 1.0}, 1, {0.5}},
        {{1.0, kNaN, 3.0, 4.0}, 2, {kNaN, 3.5}},
    };
    for (const Case& c : cases) expect_same(time_bins(c.flight, c.n_bins), c.bins);
    // Zero bins with any flight fails the way integer division by zero does, message included.
    try {
        time_bins(V{1.0}, 0);
        ADD_FAILURE();
    } catch (const ZeroDivision& e) {
        EXPECT_STREQ(e.what(), "integer division or modulo by zero");
    }
}

TEST(SessionSeries, ShortFlightSeriesFailAsListIndexing) {
    std::vector<KeyFacts> keys(5, facts("a"));
    // Two flights for five keys leaves keys without a flight into them, and the lookup throws
    // out_of_range.
    EXPECT_THROW(digraphs(keys, V{1, 2}), std::out_of_range);
    EXPECT_THROW(intraword_positions(keys, V{1, 2}), std::out_of_range);
    // Four flights is enough for five keys, since the first key needs none.
    EXPECT_NO_THROW(intraword_positions(keys, V{1, 2, 3, 4}));
}

TEST(SessionSeries, SessionKeepsEachSeries) {
    const Events e(chars("hello world"), 30.0);
    Session s = e.session();
    // A second call returns the same storage, so each series is computed once and then kept.
    const double* flight = s.flight_times().data();
    EXPECT_EQ(s.flight_times().data(), flight);
    EXPECT_EQ(s.digraphs().data(), s.digraphs().data());
    EXPECT_EQ(s.paste_gaps().data(), s.paste_gaps().data());
    EXPECT_EQ(s.intraword_positions().data(), s.intraword_positions().data());
    // Dwell times are handed back from the caller's own array, not copied.
    EXPECT_EQ(s.dwell_times().data(), e.dwell.data());
    EXPECT_EQ(s.time_bins(10), s.time_bins(10));
    // size() counts keys: the 11 characters of "hello world", space included.
    EXPECT_EQ(s.size(), 11u);
}

// --- interval statistics -----------------------------------------------------

namespace {

// Cycles 40, 60, 80, 100, so the dwell spread stays far above the low-dwell bound; four of them
// have a sample deviation of sqrt(500/3).
V spread(std::size_t n) {
    const double values[] = {40, 60, 80, 100};
    V out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(values[i % 4]);
    return out;
}

// Only flight and dwell are filled, since interval statistics reads nothing else.
FeatureResult<IntervalStats> interval_over(V flight, V dwell) {
    Scripted s;
    s.flight = std::move(flight);
    s.dwell = std::move(dwell);
    return interval_stats(s);
}

}  // namespace

TEST(IntervalStats, FlagsAtTheirBoundsAndScores) {
    V outlier15(14, 100.0), outlier14(13, 100.0), five(14, 19.0);
    outlier15.push_back(1000.0);
    outlier14.push_back(1000.0);
    five.push_back(20.0);
    struct Case {
        V flight, dwell;
        Flags flags;
        double score;
    };
    // Sample deviations (divisor n - 1) are used. The bounds read off these cases are: flight
    // deviation below 15.0, dwell deviation below 8.0, variation below 0.05, shortest flight below
    // 20.0, and kurtosis above 10.0 for the rhythm flag. The weights are 0.35, 0.2, 0.25, 0.4 and
    // 0.15, and the total is capped at 1.0: 0.35 + 0.25 + 0.4 is exactly 1.0, and all five flags
    // (1.35) also score 1.0.
    const Case cases[] = {
        {{}, {}, {}, 0.0},
        {{12}, {80, 120}, {kImpossibleSpeed}, 0.4},
        {{150, 150, 150}, spread(4), {kLowFlightSd, kLowCv}, 0.6},
        {{150, 150, 150}, V(4, 50.0), {kLowFlightSd, kLowDwellSd, kLowCv}, 0.8},
        {V(4, 0.0), spread(5), {kLowFlightSd, kLowCv, kImpossibleSpeed}, 1.0},
        {{100, 115, 130}, {38, 54, 54, 54}, {}, 0.0},       // deviations of exactly 15.0 and 8.0
        {{95, 100, 105}, spread(4), {kLowFlightSd}, 0.35},  // a variation of exactly 0.05
        {{20, 200, 400}, spread(4), {}, 0.0},               // a shortest flight of exactly 20.0
        {outlier15, spread(16), {kPerfectRhythm}, 0.15},
        {outlier14, spread(15), {}, 0.0},                   // 14 values cannot pass 10.0
        {five, V(16, 50.0), {kLowFlightSd, kLowDwellSd, kLowCv, kImpossibleSpeed, kPerfectRhythm}, 1.0},
        {{kNaN, 10.0}, spread(3), {}, 0.0},  // numpy's min keeps the NaN, and NaN < 20.0 fails
    };
    // A flag's score is its weight in the default table, summed over the raised flags.
    for (const Case& c : cases) {
        const auto r = interval_over(c.flight, c.dwell);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.score, c.score);
    }
}

TEST(IntervalStats, Details) {
    const auto empty = interval_over({}, {});
    EXPECT_EQ(empty.details.flight_mean_ms, 0.0);
    EXPECT_EQ(empty.details.dwell_sd_ms, 0.0);
    const auto single = interval_over({}, {70.0});
    EXPECT_EQ(single.details.dwell_mean_ms, 70.0);
    EXPECT_EQ(single.details.dwell_sd_ms, 0.0);
    // Flights {12, 30} have mean 21 and deviations of plus and minus 9, so the sample variance is
    // 162 / 1.
    const auto two = interval_over({12.0, 30.0}, {80.0, 120.0, 100.0});
    EXPECT_EQ(two.details.flight_mean_ms, 21.0);
    EXPECT_EQ(two.details.flight_sd_ms, std::sqrt(162.0));
    EXPECT_EQ(two.details.flight_cv, std::sqrt(162.0) / 21.0);
    EXPECT_EQ(two.details.dwell_sd_ms, 20.0);
    EXPECT_NEAR(interval_over({12.0}, {80.0, 120.0}).details.dwell_sd_ms, 28.2842712474619, 1e-12);
    V outlier(14, 100.0);
    outlier.push_back(1000.0);
    const auto o = interval_over(outlier, spread(16));
    // The population kurtosis of fourteen 100s and one 1000 is 183/14 - 3, about 10.07, just past
    // the rhythm bound; with fourteen values the same shape gives about 9.08.
    EXPECT_NEAR(o.details.flight_kurtosis, 183.0 / 14.0 - 3.0, 1e-12);
    EXPECT_NEAR(o.details.flight_skewness, 13.0 / std::sqrt(14.0), 1e-12);
}

TEST(IntervalStats, Moments) {
    // Population moments: {0, 0, 3} has mean 1, m2 = 2 and m3 = 2, so the skewness is 2 / 2^1.5 =
    // sqrt(0.5).
    EXPECT_NEAR(skewness(V{0, 0, 3}), std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(kurtosis(V{0, 0, 0, 4}), 7.0 / 3.0 - 3.0, 1e-15);
    EXPECT_NEAR(skewness(V{0, 0, 0, 4}), 2.0 / std::sqrt(3.0), 1e-15);
    // Too few values (two for skewness, three for kurtosis) or a constant series gives 0.0 rather
    // than NaN.
    EXPECT_EQ(skewness(V{1, 2}), 0.0);
    EXPECT_EQ(kurtosis(V{1, 2, 3}), 0.0);
    EXPECT_EQ(skewness(V(4, 5.0)), 0.0);
    EXPECT_EQ(kurtosis(V(4, 5.0)), 0.0);
    EXPECT_TRUE(std::isnan(kurtosis(V{1, 2, kInf, 4})));
}

TEST(IntervalStats, HooksAskedInOrderAndTablesRead) {
    struct Hooks final : IntervalStatsHooks {
        std::vector<std::string> asked;
        double skewness(std::span<const double>) override { return asked.push_back("skew"), 1.5; }
        double kurtosis(std::span<const double>) override { return asked.push_back("kurt"), 11.0; }
        double coefficient_of_variation(std::span<const double> f) override {
            return asked.push_back("cv" + std::to_string(f.size())), 0.01;
        }
    };
    const FlagValue rows[] = {{kLowCv, 0.1}, {kImpossibleSpeed, 0.2}, {kPerfectRhythm, 0.3}};
    FlagTable weights(rows);
    Scripted s;
    s.flight = {10, 300, 400, 500};
    s.dwell = spread(5);
    Hooks hooks;
    // With hooks, the moments and the variation come from the hooks, and the flag weights come
    // from `weights` instead of the defaults.
    const auto r = interval_stats(s, hooks, weights);
    // Flights are read before dwells, and each only once.
    EXPECT_EQ(s.asked, (std::vector<std::string>{"flight_times", "dwell_times"}));
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"skew", "kurt", "cv4"}));
    // The variation 0.01 gives the low-variation flag, the shortest flight of 10 gives the speed
    // flag, and the kurtosis of 11 gives the rhythm flag, even with only four flights.
    EXPECT_EQ(r.flags, (Flags{kLowCv, kImpossibleSpeed, kPerfectRhythm}));
    EXPECT_EQ(r.score, 0.6);  // the host's sum; plain addition gives 0.6000000000000001
    EXPECT_EQ(r.details.flight_skewness, 1.5);

    Hooks zero_mean;
    Scripted zeros;
    zeros.flight = {0, 0, 0};
    // With a flight mean of 0 the variation hook is never called.
    interval_stats(zeros, zero_mean, weights);
    EXPECT_EQ(zero_mean.asked, (std::vector<std::string>{"skew", "kurt"}));  // no variation asked

    const FlagValue negative[] = {{kLowFlightSd, -1.0}};
    FlagTable below(negative);
    // A negative total is raised to 0.0, so the score stays between 0.0 and 1.0.
    EXPECT_EQ(interval_stats(zeros, zero_mean, below).score, 0.0);
}

// --- alternation bias ----------------------------------------------------------

namespace {

// n_alt pairs ("a", "j") with flight alt, n_same pairs ("f", "g") with flight
// same, and two pairs with a space between them.
std::vector<Digraph> alternation_pairs(double alt, double same, int n_alt = 5, int n_same = 5) {
    std::vector<Digraph> pairs;
    // Under the default hand map, "a" and "j" are on opposite hands and "f" and "g" on the same
    // hand.
    for (int i = 0; i < n_alt; ++i) pairs.push_back({'a', 'j', alt});
    // These two pairs hold a 0 in place of a letter and are never put to the hand query.
    pairs.push_back({'j', 0, 300.0});
    pairs.push_back({0, 'f', 300.0});
    for (int i = 0; i < n_same; ++i) pairs.push_back({'f', 'g', same});
    return pairs;
}

}  // namespace

TEST(AlternationBias, Tiers) {
    struct Case {
        double alt, same;
        Flags flags;
        double score;
    };
    // The difference is same-hand mean minus alternating mean. The bands are: below -10.0 reversed
    // (0.8); -10.0 up to 10.0 none (0.5); 10.0 up to 25.0 weak (0.0); 25.0 and above nothing. A
    // NaN difference falls in no band.
    const Case cases[] = {
        {120, 160, {}, 0.0},
        {100, 80, {kReversedAlternationBias}, 0.8},
        {100, 90, {kNoAlternationBias}, 0.5},      // exactly -10.0
        {100, 105, {kNoAlternationBias}, 0.5},
        {100, 110, {kWeakAlternationBias}, 0.0},   // exactly 10.0
        {100, 125, {}, 0.0},                       // exactly 25.0
        {100, kNaN, {}, 0.0},
    };
    HandQuery hands;
    for (const Case& c : cases) {
        Scripted s;
        s.pairs = alternation_pairs(c.alt, c.same);
        const auto r = alternation_bias(s, hands);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.score, c.score);
        EXPECT_TRUE(r.details.measured);
        EXPECT_EQ(r.details.n_alternating, 5);
        EXPECT_EQ(r.details.n_same_hand, 5);
        EXPECT_EQ(r.details.alternating_mean_ms, c.alt);
        expect_same({r.details.difference_ms}, {c.same - c.alt});
    }
}

TEST(AlternationBias, TooFewPairs) {
    HandQuery hands;
    // Fewer than five pairs on either side leaves the result unmeasured with score 0.0, though
    // both counts are still reported.
    for (const auto& [n_alt, n_same] : {std::pair{4, 5}, std::pair{5, 4}, std::pair{0, 0}}) {
        Scripted s;
        s.pairs = alternation_pairs(100, 150, n_alt, n_same);
        const auto r = alternation_bias(s, hands);
        EXPECT_FALSE(r.details.measured);
        EXPECT_EQ(r.details.n_alternating, n_alt);
        EXPECT_EQ(r.details.n_same_hand, n_same);
        EXPECT_EQ(r.score, 0.0);
        EXPECT_TRUE(r.flags.empty());
    }
}

TEST(AlternationBias, OnlyLetterPairsAreAskedAndSkipsCost) {
    struct Recording final : HandQuery {
        std::vector<std::size_t> asked;
        std::optional<bool> is_alternating(std::size_t index, const Digraph& pair) override {
            asked.push_back(index);
            // Returning nothing makes that pair count on neither side.
            if (pair.first == 'f' && index % 2 == 0) return std::nullopt;  // a failed lookup
            return HandQuery::is_alternating(index, pair);
        }
    } hands;
    Scripted s;
    s.pairs = alternation_pairs(1.0, 2.0);
    const auto r = alternation_bias(s, hands);
    // Indices are positions in the digraph list, and 5 and 6, the pairs with a space, are skipped.
    EXPECT_EQ(hands.asked, (std::vector<std::size_t>{0, 1, 2, 3, 4, 7, 8, 9, 10, 11}));
    EXPECT_EQ(r.details.n_alternating, 5);
    // Of the five "f"-"g" pairs at 7 to 11, the even indices are declined, leaving 7, 9 and 11.
    EXPECT_EQ(r.details.n_same_hand, 3);  // pairs 7, 9 and 11 answered

    struct Broken final : HandQuery {
        std::optional<bool> is_alternating(std::size_t, const Digraph&) override {
            throw std::runtime_error("broken map");
        }
    } broken;
    // An exception from the hand query passes straight out of alternation_bias.
    EXPECT_THROW(alternation_bias(s, broken), std::runtime_error);
}

TEST(AlternationBias, DefaultHandsAndTheMinimum) {
    HandQuery hands;
    EXPECT_EQ(hands.is_alternating(0, {'a', 'j', 0.0}), true);
    EXPECT_EQ(hands.is_alternating(0, {'f', 'g', 0.0}), false);
    EXPECT_EQ(hands.is_alternating(0, {'t', 'h', 0.0}), true);
    // The default table covers keys beyond the letters, such as ";"; a key outside the table gives
    // false, not an empty answer.
    EXPECT_EQ(hands.is_alternating(0, {'a', ';', 0.0}), true);   // keys beyond the letters still answer
    EXPECT_EQ(hands.is_alternating(0, {'a', '?', 0.0}), false);  // and a key outside the table is no hand
    Scripted s;
    s.pairs = alternation_pairs(100, 150, 2, 3);
    // A plain number replaces the default minimum of five pairs per side: 2 alternating and 3
    // same-hand pairs pass at 2.
    EXPECT_EQ(alternation_bias(s, hands, 2).details.difference_ms, 50.0);
    // The minimum is compared as a number, so 3.5 rejects a side of 2.
    EXPECT_FALSE(alternation_bias(s, hands, 3.5).details.measured);
    s.pairs = alternation_pairs(100, 150, 0, 3);
    // A minimum of 0 lets an empty side through, and its mean divides by zero.
    EXPECT_THROW(alternation_bias(s, hands, 0), ZeroDivision);  // an empty side's mean
    // From events: upper case counts, the space pairs do not.
    const Events e({"T", "h", "e", " ", "F", "G", "1", "k"}, 10.0);
    Session session = e.session();
    const auto r = alternation_bias(session, hands, 1);
    // "T" lowers to "t", so T-h and h-e alternate and F-G is same-hand. Pairs with the space or
    // "1" have no second letter and are not counted.
    EXPECT_EQ(r.details.n_alternating, 2);
    EXPECT_EQ(r.details.n_same_hand, 1);
}

TEST(AlternationBias, TheMinimumIsAskedOnceAfterEveryPair) {
    struct Recording final : HandQuery {
        std::size_t asked = 0;
        std::optional<bool> is_alternating(std::size_t index, const Digraph& pair) override {
            ++asked;
            return HandQuery::is_alternating(index, pair);
        }
    } hands;
    Scripted s;
    s.pairs = alternation_pairs(100, 150, 2, 3);
    std::vector<std::tuple<std::size_t, std::int64_t, std::int64_t>> asked;  // pairs sorted by then, counts
    // A callable minimum receives both counts and returns true when there are too few; it reports
    // what it was asked and whether to call the result too few.
    const auto judged = [&](bool few) {
        return [&, few](std::int64_t n_alt, std::int64_t n_same) {
            asked.emplace_back(hands.asked, n_alt, n_same);
            return few;
        };
    };
    EXPECT_TRUE(alternation_bias(s, hands, judged(false)).details.measured);
    EXPECT_FALSE(alternation_bias(s, hands, judged(true)).details.measured);
    using T = std::tuple<std::size_t, std::int64_t, std::int64_t>;
    // Both calls come after all five letter pairs are queried (the query count is 5, then 10 in
    // total), with counts 2 and 3.
    EXPECT_EQ(asked, (std::vector<T>{T{5, 2, 3}, T{10, 2, 3}}));
}

// --- the intra-word curve --------------------------------------------------------

namespace {

// Every repeat gives each position once with flight means[p], so each position mean equals
// means[p].
std::vector<IntraWordPosition> curve(const V& means, int repeats = 4, std::int64_t word_len = 4) {
    std::vector<IntraWordPosition> out;
    for (int r = 0; r < repeats; ++r)
        for (std::size_t p = 0; p < means.size(); ++p) out.push_back({static_cast<std::int64_t>(p), word_len, means[p]});
    return out;
}

// The default minimum applies unless a test passes its own.
FeatureResult<IntraWordCurve> curve_over(std::vector<IntraWordPosition> positions, double min_samples = kMinSamples) {
    Scripted s;
    s.positions = std::move(positions);
    return intraword_curve(s, min_samples);
}

}  // namespace

TEST(IntraWordCurve, TooLittleData) {
    std::vector<IntraWordPosition> two_points;
    for (int i = 0; i < 5; ++i) {
        two_points.push_back({1, 4, 100.0});
        two_points.push_back({2, 4, 120.0});
    }
    // Either fewer than ten samples (nine here) or fewer than three distinct position means (two
    // here, from ten samples) leaves the curve unmeasured.
    for (const auto& [positions, n] : {std::pair{std::vector<IntraWordPosition>{}, 0},
                                       std::pair{curve({100, 120, 140}, 3), 9}, std::pair{two_points, 10}}) {
        const auto r = curve_over(positions);
        EXPECT_FALSE(r.details.measured);
        EXPECT_EQ(r.details.n_samples, n);
        EXPECT_EQ(r.score, 0.0);
        EXPECT_TRUE(r.flags.empty());
    }
    // With the minimum lowered to 3, three samples at three positions are enough to fit.
    EXPECT_TRUE(curve_over(curve({100, 200, 300}, 1), 3).details.measured);
}

TEST(IntraWordCurve, TheMinimumIsAskedAboutTheCount) {
    Scripted s;
    s.positions = curve({100, 200, 300}, 1);
    std::vector<std::int64_t> asked;
    // The callable receives the sample count and returns true for too few: 3 fails and 4 passes.
    const auto few = [&](std::int64_t n) { return asked.push_back(n), n < 4; };
    EXPECT_FALSE(intraword_curve(s, few).details.measured);
    s.positions = curve({100, 200, 300, 250}, 1);
    EXPECT_TRUE(intraword_curve(s, few).details.measured);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{3, 4}));
}

TEST(IntraWordCurve, Tiers) {
    struct Case {
        V means;
        double sd;
        Flags flags;
        double score;
    };
    // The spread is the sample deviation of the position means: {100, 130, 130, 100} has mean 115,
    // and 4 × 225 / 3 = 300. Small spreads such as sqrt(4.25) count as flat (0.7), those up to
    // sqrt(41) and 5.0 as nearly flat (0.4), while 10.0 raises nothing. An infinite mean gives NaN
    // and no flag.
    const Case cases[] = {
        {{100, 130, 130, 100}, std::sqrt(300.0), {}, 0.0},
        {{100, 103, 104, 100}, std::sqrt(4.25), {kFlatIntrawordCurve}, 0.7},
        {{100, 110, 112, 100}, std::sqrt(41.0), {kNearlyFlatIntrawordCurve}, 0.4},
        {{95, 100, 105}, 5.0, {kNearlyFlatIntrawordCurve}, 0.4},
        {{90, 100, 110}, 10.0, {}, 0.0},
        {{120, 120, 120, 120}, 0.0, {kFlatIntrawordCurve}, 0.7},
        {{100, kInf, 120}, kNaN, {}, 0.0},
    };
    for (const Case& c : cases) {
        const auto r = curve_over(curve(c.means));
        ASSERT_TRUE(r.details.measured);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.score, c.score);
        // The fit is quadratic, so its rank is 3 whenever three distinct positions exist.
        expect_same({r.details.sd_across_positions_ms}, {c.sd});
        EXPECT_EQ(r.details.n_samples, static_cast<std::int64_t>(4 * c.means.size()));
        EXPECT_EQ(r.details.n_position_means, static_cast<std::int64_t>(c.means.size()));
        EXPECT_EQ(r.details.rank, 3);
    }
}

TEST(IntraWordCurve, QuadraticOverRelativePositions) {
    std::vector<IntraWordPosition> positions;
    // Per-position means 100, 130, 130, 100 sit at x = p / 3, the place within a four-letter word.
    const V flights[] = {{90, 110, 100}, {120, 140, 130}, {130, 130, 130}, {95, 105, 100}};
    for (std::int64_t p = 0; p < 4; ++p)
        for (double t : flights[p]) positions.push_back({p, 4, t});
    const auto r = curve_over(positions);
    // These are the coefficients numpy.polyfit gives for the points (0, 100), (1/3, 130), (2/3,
    // 130), (1, 100).
    EXPECT_NEAR(r.details.quadratic_a, -135.0, 1e-12);
    EXPECT_NEAR(r.details.quadratic_b, 135.0, 1e-12);
    EXPECT_NEAR(r.details.quadratic_c, 100.0, 1e-12);
    const auto flat = curve_over(curve({80, 80, 80, 80}));
    EXPECT_NEAR(flat.details.quadratic_a, 0.0, 1e-12);
    EXPECT_NEAR(flat.details.quadratic_b, 0.0, 1e-12);
    EXPECT_NEAR(flat.details.quadratic_c, 80.0, 1e-12);
    const auto nan = curve_over(curve({100, kInf, 120}));
    EXPECT_TRUE(std::isnan(nan.details.quadratic_a) && std::isnan(nan.details.quadratic_c));
}

TEST(IntraWordCurve, EachWordLengthGivesItsOwnPoints) {
    // Lengths 4 and 6 interleaved: points by first appearance of each length,
    // then of each position, each averaged with the host's sum.
    std::vector<IntraWordPosition> positions;
    // A four-letter word's positions sit at p / 3 and a six-letter word's at p / 5, so the two
    // lengths give separate points even at equal p.
    for (std::int64_t p = 0; p < 6; ++p) {
        if (p < 4) positions.push_back({p, 4, 100.0 + 10.0 * p});
        positions.push_back({p, 6, p == 5 ? 160.0 : 100.0});
    }
    const auto r = curve_over(positions);
    EXPECT_EQ(r.details.n_samples, 10);
    // Each (length, position) pair forms its own mean: four plus six points.
    EXPECT_EQ(r.details.n_position_means, 10);
    // numpy.polyfit over x = p / 3 then p / 5, y as above, on this machine:
    EXPECT_NEAR(r.details.quadratic_a, 74.94627507163342, 1e-12);
    EXPECT_NEAR(r.details.quadratic_b, -37.77813347871305, 1e-12);
    EXPECT_NEAR(r.details.quadratic_c, 102.74257676800977, 1e-12);
    EXPECT_EQ(r.details.sd_across_positions_ms, 19.888578520235065);
    // Only positions 0 of three lengths: numpy cannot fit a zero column.
    EXPECT_THROW(curve_over({{0, 4, 1.0}, {0, 5, 2.0}, {0, 6, 3.0}}, 3), num::LinAlgError);
}

// --- the error profile ------------------------------------------------------------

namespace {

// With no flights given, every key but the first gets a flight of 100, so latencies into
// backspaces are all equal.
FeatureResult<ErrorProfile> profile(std::size_t total, std::vector<std::size_t> backspaces, V flight = {}) {
    Scripted s;
    s.flight = flight.empty() ? V(total ? total - 1 : 0, 100.0) : std::move(flight);
    FlagTable weights(kErrorProfileWeights);
    return error_profile(total, backspaces, s, weights);
}

std::vector<std::size_t> every(std::size_t n) {
    std::vector<std::size_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

}  // namespace

TEST(ErrorProfile, RatesAndFlags) {
    struct Case {
        std::size_t total;
        std::vector<std::size_t> backspaces;
        Flags flags;
        double score, kpc, error_rate;
    };
    // KPC is total / (total - backspaces), reported as 1.0 when there are no backspaces or every
    // key is one. The error rate is backspaces / total. Zero errors needs more than 50 keys, and
    // high accuracy needs more than 100 keys with a rate below 0.002: 1/500 is not below it, 1/501
    // is. The weights are 0.3 for zero errors, 0.3 for KPC, 0.25 for accuracy and 0.2 for
    // correction timing, so 101 error-free keys score 0.85.
    const Case cases[] = {
        {0, {}, {kKpcTooPerfect}, 0.3, 1.0, 0.0},
        {50, {}, {kKpcTooPerfect}, 0.3, 1.0, 0.0},
        {51, {}, {kZeroErrors, kKpcTooPerfect}, 0.6, 1.0, 0.0},
        {101, {}, {kZeroErrors, kKpcTooPerfect, kImpossiblyHighAccuracy}, 0.85, 1.0, 0.0},
        {500, {250}, {}, 0.0, 500.0 / 499.0, 0.002},
        {501, {250}, {kImpossiblyHighAccuracy}, 0.25, 501.0 / 500.0, 1.0 / 501.0},
        {100, {50}, {}, 0.0, 100.0 / 99.0, 0.01},
        {3, every(3), {kKpcTooPerfect}, 0.3, 1.0, 0.0},
        {101, every(101), {kKpcTooPerfect, kImpossiblyHighAccuracy, kBotCorrectionTiming}, 0.75, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        const auto r = profile(c.total, c.backspaces);
        EXPECT_EQ(r.flags, c.flags) << c.total;
        EXPECT_EQ(r.score, c.score) << c.total;
        // Exact equality holds because the same division is made in the library.
        EXPECT_EQ(r.details.kpc, c.kpc);
        EXPECT_EQ(r.details.error_rate, c.error_rate);
        EXPECT_EQ(r.details.total_keystrokes, static_cast<std::int64_t>(c.total));
        EXPECT_EQ(r.details.backspace_count, static_cast<std::int64_t>(c.backspaces.size()));
        EXPECT_EQ(r.details.corrected, !c.backspaces.empty());
    }
}

TEST(ErrorProfile, CorrectionLatencies) {
    struct Case {
        V before;  // the flights into the three backspaces
        double sd;
        Flags flags;
    };
    const Case cases[] = {
        {{100, 110, 120}, 10.0, {kBotCorrectionTiming}},
        {{100, 160, 220}, 60.0, {}},
        {{100, 130, 160}, 30.0, {}},  // exactly 30.0
    };
    for (const Case& c : cases) {
        V flight(11, 50.0);
        // Backspaces at keys 3, 6 and 9 take their latencies from flights 2, 5 and 8, the flights
        // into them.
        flight[2] = c.before[0], flight[5] = c.before[1], flight[8] = c.before[2];
        const auto r = profile(12, {3, 6, 9}, flight);
        EXPECT_TRUE(r.details.latency_measured);
        EXPECT_EQ(r.details.correction_latency_sd_ms, c.sd);
        EXPECT_EQ(r.flags, c.flags);
    }
    // A leading backspace counts but has no latency; past-the-end ones neither.
    const auto leading = profile(10, {0, 4, 8});
    // The backspace at 0 still counts toward the error rate.
    EXPECT_EQ(leading.details.backspace_count, 3);
    EXPECT_TRUE(leading.details.corrected);
    EXPECT_FALSE(leading.details.latency_measured);
    // At least three latencies are needed: the leading backspace leaves two, and here only key 2
    // has a flight into it.
    EXPECT_FALSE(profile(7, {2, 4, 6}, V{1.0, 2.0}).details.latency_measured);
}

TEST(ErrorProfile, FlightTimesAskedOnlyWithABackspace) {
    FlagTable weights(kErrorProfileWeights);
    Scripted s;
    s.flight = {1, 2, 3};
    // With no backspace the flight series is not read.
    error_profile(4, {}, s, weights);
    EXPECT_TRUE(s.asked.empty());
    // One backspace causes exactly one flight read.
    error_profile(4, std::vector<std::size_t>{2}, s, weights);
    EXPECT_EQ(s.asked, (std::vector<std::string>{"flight_times"}));
    // Over a session: the word split's backspaces are the ones counted.
    const Events e({"a", "BackSpace", "\b", "b", "bksp"}, 10.0);
    Session session = e.session();
    // Only "BackSpace" and "\b" are backspaces; "bksp" matches no known name.
    EXPECT_EQ(backspace_indices(session.keys()), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(error_profile(session).details.backspace_count, 2);
}

// --- the paste detector ------------------------------------------------------------

TEST(PasteDetector, Runs) {
    struct Case {
        V flight;
        std::int64_t gaps, sub5, sub20, sub10;
        Flags flags;
        double score;
    };
    // Paste gaps are flights below 5, and the runs count consecutive flights below 5, 10 and 20. A
    // run of three below 5 raises paste, three below 20 a rapid burst, and five below 10 a block
    // insert. The score is the largest raised flag's score (0.7, 0.4, 0.9), not their sum, so all
    // three together still give 0.9. A NaN flight breaks every run.
    const Case cases[] = {
        {{3, 3, 3}, 3, 3, 3, 3, {kPasteEventDetected, kRapidBurstDetected}, 0.7},
        {{3, 3}, 2, 2, 2, 2, {}, 0.0},
        {V(5, 8.0), 0, 0, 5, 5, {kRapidBurstDetected, kBlockInsertPattern}, 0.9},
        {V(5, 1.0), 5, 5, 5, 5, {kPasteEventDetected, kRapidBurstDetected, kBlockInsertPattern}, 0.9},
        {{15, 15, 15}, 0, 0, 3, 0, {kRapidBurstDetected}, 0.4},
        {{4, 4, 50, 4}, 3, 2, 2, 2, {}, 0.0},
        {{4, 4, 5, 4}, 3, 2, 4, 4, {kRapidBurstDetected}, 0.4},
        {{0, 0, 0}, 3, 3, 3, 3, {kPasteEventDetected, kRapidBurstDetected}, 0.7},
        {{1, kNaN, 1, 1}, 3, 2, 2, 2, {}, 0.0},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.flight = c.flight;
        // Gaps are computed the library's way, so the gap count matches the flights below 5.
        s.paste = paste_gaps(c.flight);
        const auto r = paste_detector(s);
        // Flights are read before gaps, and each once.
        EXPECT_EQ(s.asked, (std::vector<std::string>{"flight_times", "paste_gaps"}));
        EXPECT_TRUE(r.details.measured);
        EXPECT_EQ(r.details.paste_gap_count, c.gaps);
        EXPECT_EQ(r.details.max_consecutive_sub5ms, c.sub5);
        EXPECT_EQ(r.details.max_consecutive_sub20ms, c.sub20);
        EXPECT_EQ(r.details.max_consecutive_sub10ms, c.sub10);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.score, c.score);
    }
}

TEST(PasteDetector, NoFlightsAndOwnScores) {
    Scripted none;
    const auto r = paste_detector(none);
    EXPECT_FALSE(r.details.measured);
    EXPECT_EQ(r.score, 0.0);
    Scripted s;
    s.flight = {1, 1, 1};
    const FlagValue rows[] = {{kRapidBurstDetected, 0.95}};
    FlagTable scores(rows);
    // Both paste and rapid burst are raised; the paste flag is missing from the table and counts
    // 0.0, so the largest score is 0.95.
    EXPECT_EQ(paste_detector(s, scores).score, 0.95);  // a flag missing from the table counts 0.0
}

// --- the fatigue trend --------------------------------------------------------------

TEST(FatigueTrend, FlagsAtTheirBounds) {
    struct Case {
        std::size_t n_keys;
        double slope;
        Flags flags;
    };
    // The largest double below 0.1, just inside the flat band.
    const double below = std::nextafter(0.1, 0.0);
    // Flags from slope and key count: more than 200 keys with a slope below 0.5 gives no trend; an
    // absolute slope below 0.1 gives perfectly flat; a slope below -2.0 gives negative fatigue.
    // All bounds are strict, and NaN passes none of them.
    const Case cases[] = {
        {150, 1.0, {}},
        {150, 0.0, {kPerfectlyFlat}},
        {200, 0.0, {kPerfectlyFlat}},
        {201, 0.0, {kNoFatigueTrend, kPerfectlyFlat}},
        {250, 0.5, {}},
        {250, std::nextafter(0.5, 0.0), {kNoFatigueTrend}},
        {150, 0.1, {}},
        {150, below, {kPerfectlyFlat}},
        {150, -0.1, {}},
        {150, -below, {kPerfectlyFlat}},
        {150, -2.0, {}},
        {150, std::nextafter(-2.0, -3.0), {kNegativeFatigue}},
        {250, -3.0, {kNoFatigueTrend, kNegativeFatigue}},
        {250, kNaN, {}},
    };
    // The key count and slope are enough here; no series is read.
    for (const Case& c : cases) EXPECT_EQ(fatigue_flags(c.n_keys, c.slope), c.flags) << c.n_keys << " " << c.slope;
}

TEST(FatigueTrend, ScoresAndDetails) {
    FlagTable weights(kFatigueTrendWeights);
    struct Case {
        std::size_t n_keys;
        double slope;
        Flags flags;
        double score;
    };
    // The weights are 0.3 flat, 0.2 no trend and 0.1 negative. The last two added in floating
    // point give 0.30000000000000004, not 0.3.
    const Case cases[] = {
        {100, 0.0, {kPerfectlyFlat}, 0.3},
        {201, 0.0, {kNoFatigueTrend, kPerfectlyFlat}, 0.5},
        {150, -3.0, {kNegativeFatigue}, 0.1},
        {250, -3.0, {kNoFatigueTrend, kNegativeFatigue}, 0.30000000000000004},
        {150, 0.3, {}, 0.0},
        {250, 0.3, {kNoFatigueTrend}, 0.2},
    };
    for (const Case& c : cases) {
        Scripted s;
        for (int i = 0; i < 10; ++i) s.bins.push_back(100.0 + c.slope * i);
        const auto r = fatigue_trend(c.n_keys, s, weights);
        // The trend always asks for ten bins.
        EXPECT_EQ(s.asked, (std::vector<std::string>{"time_bins(10)"}));
        EXPECT_TRUE(r.details.enough_keys && r.details.fitted);
        EXPECT_NEAR(r.details.slope_ms_per_bin, c.slope, 1e-12);
        EXPECT_EQ(r.details.rank, 2);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.score, c.score);
    }
    Scripted few;
    // Below 100 keys the bins are never requested.
    const auto low = fatigue_trend(99, few, weights);
    EXPECT_TRUE(few.asked.empty());
    EXPECT_FALSE(low.details.enough_keys);
    EXPECT_EQ(low.details.n_keystrokes, 99);
    Scripted one;
    one.bins = {5.0};
    // A single bin cannot be fitted; the bins are still reported.
    const auto single = fatigue_trend(120, one, weights);
    EXPECT_TRUE(single.details.enough_keys);
    EXPECT_FALSE(single.details.fitted);
    EXPECT_EQ(single.details.time_bins, V{5.0});
    Scripted odd;
    odd.bins = {1.0, kNaN, 3.0};
    // A NaN bin makes the slope NaN, which raises no flag.
    const auto nan = fatigue_trend(120, odd, weights);
    EXPECT_TRUE(std::isnan(nan.details.slope_ms_per_bin));
    EXPECT_TRUE(nan.flags.empty());
}

TEST(FatigueTrend, OverTypedEvents) {
    // Flights rising by 1.0 per bin of the ten: no flag at any length.
    for (std::size_t n : {100u, 301u}) {
        // n keys give n - 1 flights, and each bin holds (n - 1) / 10 of them. The min keeps the
        // leftover flights at the last bin's 109, so every bin mean rises by exactly 1.0.
        const std::size_t size = (n - 1) / 10;
        V flights;
        // For n = 301, size is 30 and flights 270 to 299 all take 109, matching the last bin,
        // which holds the rest.
        for (std::size_t j = 0; j + 1 < n; ++j) flights.push_back(100.0 + static_cast<double>(std::min<std::size_t>(j / size, 9)));
        const Events e(repeat("k", n), flights);
        Session s = e.session();
        const auto r = fatigue_trend(s);
        EXPECT_NEAR(r.details.slope_ms_per_bin, 1.0, 1e-12);
        EXPECT_TRUE(r.flags.empty());
    }
}

// --- the classifier ---------------------------------------------------------------

namespace {

// classify's combination of plain scores, as the binding makes it.
double combined(const V& weights, const V& scores, bool hard_cap, double cap_min = kPasteHardCapMin) {
    std::int64_t confident = 0;
    // Counts the scores is_confident accepts; the consensus floor depends on that count.
    for (double s : scores) confident += is_confident(s);
    // The weighted sum, the paste hard cap with its floor, and the confident count together give
    // the probability.
    return bot_probability(weighted_sum(weights, scores), hard_cap, cap_min, confident);
}

// classify over one session with the library's own analyzers and tables.
struct Classified {
    V scores;
    Flags flags;  // every analyzer's flags, in feature order
    double bot_probability;
    std::string_view verdict, confidence;
};

// Features run in a fixed order (interval, alternation, intra-word, error, paste, fatigue), and
// scores and weights line up by that position.
Classified classified(Session& session, HandQuery& hands, const V& weights) {
    // The paste result is computed separately because its flags also decide the hard cap.
    const auto paste = paste_detector(session);
    const auto results = std::make_tuple(interval_stats(session), alternation_bias(session, hands),
                                         intraword_curve(session), error_profile(session), paste,
                                         fatigue_trend(session));
    Classified c;
    std::apply([&](const auto&... r) { (c.scores.push_back(r.score), ...); }, results);
    std::apply([&](const auto&... r) { (c.flags.insert(c.flags.end(), r.flags.begin(), r.flags.end()), ...); }, results);
    // Only the block-insert flag turns on the hard cap.
    const bool hard_cap = std::find(paste.flags.begin(), paste.flags.end(), kBlockInsertPattern) != paste.flags.end();
    c.bot_probability = combined(weights, c.scores, hard_cap);
    c.verdict = verdict(c.bot_probability);
    // The band depends only on the number of keys in the session.
    c.confidence = confidence(static_cast<std::int64_t>(session.size()));
    return c;
}

}  // namespace

TEST(Classifier, WeightNormalisation) {
    // The defaults sum to 1.25, so each normalised weight is its default divided by 1.25: 0.3
    // becomes 0.24.
    EXPECT_EQ(num::py_sum(kDefaultWeights), 1.25);
    EXPECT_EQ(normalise_weights(kDefaultWeights), (V{0.24, 0.2, 0.12, 0.16, 0.2, 0.08}));
    EXPECT_EQ(normalise_weights(V{1, 1, 1, 1, 1, 1, 2}), (V{0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.25}));
    try {
        // Weights summing to zero fail as float division by zero does in the host.
        normalise_weights(V(6, 0.0));
        ADD_FAILURE();
    } catch (const ZeroDivision& e) {
        EXPECT_STREQ(e.what(), "float division by zero");
    }
}

TEST(Classifier, Combination) {
    const V weights = normalise_weights(kDefaultWeights);
    struct Case {
        V scores;
        bool hard_cap;
        double prob;
        std::string_view verdict;
    };
    // Weighted sums: 0.6 × 0.24 + 0.5 × 0.2 + 0.7 × 0.12 = 0.328, raised to 0.65 because three
    // scores of at least 0.5 are confident; without the 0.7 the sum is 0.244, with no floor. Five
    // 0.4s and one 0.5 give 0.408, with one confident. The hard cap raises 0.9 × 0.2 = 0.18 to 0.7
    // but leaves 0.732 as it is.
    const Case cases[] = {
        {V(6, 1.0), false, 1.0, "bot"},
        {{0.6, 0.5, 0.7, 0, 0, 0}, false, 0.65, "likely_bot"},   // consensus floor
        {{0.6, 0.5, 0, 0, 0, 0}, false, 0.244, "likely_human"},  // two are no consensus
        {{0.4, 0.4, 0.4, 0.4, 0.4, 0.5}, false, 0.408, "suspicious"},
        {{0, 0, 0, 0, 0.9, 0}, true, 0.7, "likely_bot"},          // paste floor
        {{0, 0, 0, 0, 0.7, 0}, false, 0.14, "human"},
        {{0.75, 0.8, 0.7, 0.55, 0.9, 0.5}, true, 0.732, "likely_bot"},
        {{0, 0, 0, 0.3, 0, 0}, false, 0.048, "human"},
    };
    for (const Case& c : cases) {
        const double p = combined(weights, c.scores, c.hard_cap);
        EXPECT_NEAR(p, c.prob, 1e-15);
        EXPECT_EQ(verdict(p), c.verdict);
    }
    EXPECT_EQ(combined(weights, V(6, 1.0), false), 1.0);
    EXPECT_EQ(combined(weights, V{0, 0, 0, 0, 0.9, 0}, true, 0.9), 0.9);
    // The probability is clamped to [0, 1], so a negative sum gives 0.0 and a sum of 2 gives 1.0.
    EXPECT_EQ(combined(V{-1, 0, 0, 0, 0, 0}, V{1, 0, 0, 0, 0, 0}, false), 0.0);
    EXPECT_EQ(combined(V{2, 0, 0, 0, 0, 0}, V{1, 0, 0, 0, 0, 0}, false), 1.0);
    // A NaN sum under the hard cap comes out as 0.0.
    EXPECT_EQ(combined(V{kNaN, 0, 0, 0, 0, 0}, V{1, 0, 0, 0, 0, 0}, true), 0.0);
}

TEST(Classifier, Bands) {
    struct VerdictCase {
        double prob;
        std::string_view verdict;
    };
    // Bands start at 0.2, 0.4, 0.6 and 0.8, each lower bound included; NaN fails every comparison
    // and lands in "bot".
    const VerdictCase verdicts[] = {{0.0, "human"}, {std::nextafter(0.2, 0.0), "human"}, {0.2, "likely_human"},
                                    {0.4, "suspicious"}, {0.6, "likely_bot"}, {std::nextafter(0.8, 0.0), "likely_bot"},
                                    {0.8, "bot"}, {kNaN, "bot"}};
    for (const VerdictCase& c : verdicts) EXPECT_EQ(verdict(c.prob), c.verdict) << c.prob;
    struct BandCase {
        std::int64_t n;
        std::string_view band;
    };
    // Below 50 keys is low, 50 to 200 medium, above 200 high.
    const BandCase bands[] = {{0, "low"}, {49, "low"}, {50, "medium"}, {200, "medium"}, {201, "high"}};
    for (const BandCase& c : bands) EXPECT_EQ(confidence(c.n), c.band) << c.n;
}

TEST(Classifier, WholeSessions) {
    const V weights = normalise_weights(kDefaultWeights);
    HandQuery hands;
    const Events empty({}, 0.0);
    Session none = empty.session();
    const Classified d = classified(none, hands, weights);
    // With no keys, only the KPC flag is raised (score 0.3), weighted 0.16, giving 0.048.
    EXPECT_NEAR(d.bot_probability, 0.048, 1e-15);
    EXPECT_EQ(d.verdict, "human");
    EXPECT_EQ(d.flags, Flags{kKpcTooPerfect});
    EXPECT_EQ(d.confidence, "low");
    EXPECT_EQ(d.scores, (V{0, 0, 0, 0.3, 0, 0}));

    // Seven keys 8 ms apart: every interval flag but the rhythm, and a paste block.
    const Events burst(repeat("k", 7), 8.0);
    // Scores: interval 1.0 after the cap, error 0.3 and paste 0.9 from a run of six flights below
    // 10. The others are unmeasured or below their key minimum.
    Session b = burst.session();
    const Classified p = classified(b, hands, weights);
    EXPECT_EQ(p.flags, (Flags{kLowFlightSd, kLowDwellSd, kLowCv, kImpossibleSpeed, kKpcTooPerfect,
                                         kRapidBurstDetected, kBlockInsertPattern}));
    // The weighted sum 0.24 + 0.048 + 0.18 = 0.468, with two confident scores, and the block
    // insert lifts it to the 0.7 floor.
    EXPECT_EQ(p.bot_probability, 0.7);
    EXPECT_EQ(p.verdict, "likely_bot");
}
