#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/draws.hpp"
#include "core/numeric.hpp"
#include "core/typing/simulation/engine.hpp"
#include "core/typing/simulation/errors/correction.hpp"
#include "core/typing/simulation/errors/injector.hpp"
#include "core/typing/simulation/errors/keyboard_layout.hpp"
#include "core/typing/simulation/timing/burst_pause.hpp"
#include "core/typing/simulation/timing/digraph.hpp"
#include "core/typing/simulation/timing/fatigue.hpp"
#include "core/typing/simulation/timing/hesitation.hpp"
#include "core/typing/simulation/timing/intraword.hpp"
#include "core/typing/utils/text_metrics.hpp"

using namespace velmora;
using namespace velmora::typing;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kS2 = 1.0 / std::sqrt(2.0);

// One draw as it was asked for: its kind, its arguments and, for a weighted
// choice, the probabilities.
struct Call {
    std::string name;
    std::vector<double> args;
    std::vector<double> p;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    os << c.name << "(";
    for (double a : c.args) os << a << ",";
    for (double a : c.p) os << " p" << a;
    return os << ")";
}

Call N(double mean, double sd) { return {"normal", {mean, sd}, {}}; }
const Call U{"random", {}, {}};

// A choice among neighbours of these weights: the weights divided by their
// numpy sum.
Call Choice(std::vector<double> weights) {
    const double total = num::np_sum(weights);
    for (double& w : weights) w = w / total;
    return {"choice", {static_cast<double>(weights.size())}, weights};
}

// Hands out the scripted values in order, whatever the kind of draw, and
// logs every call.
class ScriptedDraws final : public Draws {
public:
    explicit ScriptedDraws(std::vector<double> script) : script_(std::move(script)) {}
    double normal(double loc, double scale) override {
        log.push_back(N(loc, scale));
        return next();
    }
    void normal(double, double, std::span<double>) override { ADD_FAILURE() << "no array draw expected"; }
    double uniform(double, double) override {
        ADD_FAILURE() << "no uniform draw expected";
        return 0.0;
    }
    double random() override {
        log.push_back(U);
        return next();
    }
    double choice(std::span<const double>) override {
        ADD_FAILURE() << "no choice among values expected";
        return 0.0;
    }
    std::int64_t choice(std::int64_t n, std::span<const double> p) override {
        log.push_back({"choice", {static_cast<double>(n)}, {p.begin(), p.end()}});
        return static_cast<std::int64_t>(next());
    }
    void standard_normal(std::span<double>) override { ADD_FAILURE() << "no array draw expected"; }

    bool used_up() const { return pos_ == script_.size(); }
    std::vector<Call> log;

private:
    double next() {
        if (pos_ == script_.size()) {
            ADD_FAILURE() << "the script ran out";
            return 0.0;
        }
        return script_[pos_++];
    }
    std::vector<double> script_;
    std::size_t pos_ = 0;
};

bool ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

using Row = std::tuple<char32_t, double, double>;

std::vector<Row> rows(const std::vector<Keystroke>& events) {
    std::vector<Row> out;
    for (const Keystroke& e : events) out.emplace_back(e.key, e.press_time_ms, e.release_time_ms);
    return out;
}

// What the models read of a preset's profile, and the fatigue coefficient
// the engine's fatigue model copies from it.
struct TypistFields : Profile {
    double fatigue_coefficient;
};

TypistFields fields_of(const TypistPreset& t) {
    return {{t.error_rate, t.correction_style, t.hesitation_word_length_threshold, t.hesitation_frequency_threshold,
             t.burst_pause_scale, t.intraword_curve_sharpness},
            t.fatigue_coefficient};
}

// No curve, no fatigue and no extra hesitation: times are the draws themselves.
TypistFields plain_profile() {
    TypistFields p = fields_of(kAverageTypist);
    p.error_rate = 0.5;
    p.fatigue_coefficient = 0.0;
    p.intraword_curve_sharpness = 0.0;
    p.hesitation_word_length_threshold = 100;
    p.hesitation_frequency_threshold = 1000000000;
    return p;
}

struct Typed {
    std::vector<Keystroke> events;
    std::vector<Call> calls;
    std::int64_t keystroke_count;
};

Typed type(std::u32string_view text, const TypistFields& profile, std::vector<double> script, double start = 0.0) {
    ScriptedDraws draws(std::move(script));
    fatigue::Counter counter{profile.fatigue_coefficient};
    std::vector<Keystroke> out;
    DefaultTypist typist(profile, counter, draws, out, ascii_upper);
    type_text(text, start, typist);
    EXPECT_TRUE(draws.used_up()) << "draws left over";
    return {out, draws.log, counter.keystroke_count};
}

const std::vector<double> kTWeights = {kS2, 1.0, kS2, 1.0, 1.0, kS2, 1.0, kS2};  // "3 4 5 r y f g h"

}  // namespace

// --- tables -------------------------------------------------------------------

TEST(SimulationTables, HandsAndDigraphPairs) {
    EXPECT_EQ(std::string(digraph::kLeftHand.begin(), digraph::kLeftHand.end()), "qwertasdfgzxcvb");
    EXPECT_EQ(std::string(digraph::kRightHand.begin(), digraph::kRightHand.end()), "yuiophjklnm,./;'");

    const std::set<std::string_view> alternating = {"th", "he", "an", "en", "nd", "ti", "or", "of", "is",
                                                    "it", "al", "to", "nt", "ng", "ha", "le", "co", "me",
                                                    "ri", "ro", "ic", "ne", "ch", "ma", "si", "ur"};
    std::set<std::string_view> seen;
    int left_same = 0, right_same = 0;
    for (std::size_t i = 0; i < digraph::kDefaultDigraphTable.size(); ++i) {
        const digraph::TableRow& row = digraph::kDefaultDigraphTable[i];
        const std::string_view pair = digraph::kDigraphPairs[i];
        EXPECT_EQ(row.first, pair[0]);
        EXPECT_EQ(row.second, pair[1]);
        seen.insert(pair);
        const digraph::Entry want = alternating.count(pair) ? digraph::Entry{80.0, 20.0, 100.0, 22.0}
                                                            : digraph::Entry{80.0, 20.0, 150.0, 28.0};
        EXPECT_EQ(std::tie(row.entry.dwell_mean, row.entry.dwell_sd, row.entry.flight_mean, row.entry.flight_sd),
                  std::tie(want.dwell_mean, want.dwell_sd, want.flight_mean, want.flight_sd))
            << pair;
        if (!alternating.count(pair)) (digraph::in_left_hand(pair[0]) ? left_same : right_same)++;
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(left_same, 16);
    EXPECT_EQ(right_same, 8);
    EXPECT_EQ(digraph::kDigraphPairs.front(), "th");
    EXPECT_EQ(digraph::kDigraphPairs.back(), "ur");
    EXPECT_FALSE(digraph::default_entry('h', 't'));  // only the listed order
    EXPECT_FALSE(digraph::default_entry(std::nullopt, 'h'));
}

TEST(SimulationTables, QwertyGridInInsertionOrder) {
    const char* rows[] = {"`1234567890-=", "qwertyuiop[]\\", "asdfghjkl;'", "zxcvbnm,./"};
    std::size_t n = 0;
    for (std::int64_t r = 0; r < 4; ++r)
        for (std::int64_t c = 0; rows[r][c]; ++c, ++n) {
            const keyboard_layout::Cell& cell = keyboard_layout::kQwertyGrid[n];
            EXPECT_EQ(cell.key, rows[r][c]);
            EXPECT_EQ(cell.row, r);
            EXPECT_EQ(cell.col, c);
        }
    EXPECT_EQ(n, keyboard_layout::kGridSize);
}

TEST(SimulationTables, LowerCasingForTableLookups) {
    EXPECT_EQ(ascii_lower(U'Q'), 'q');
    EXPECT_EQ(ascii_lower(U'\n'), '\n');
    EXPECT_EQ(ascii_lower(U'\u212a'), 'k');  // KELVIN SIGN
    EXPECT_FALSE(ascii_lower(U'\u00c9'));
    EXPECT_FALSE(ascii_lower(U'\u0130'));  // lower-cases to two code points

    EXPECT_EQ(word_frequency_rank(U"a"), 1);
    EXPECT_EQ(word_frequency_rank(U"THE"), 460);
    EXPECT_EQ(word_frequency_rank(U"your"), 547);
    EXPECT_EQ(word_frequency_rank(U"\u212aING"), word_frequency_rank(U"king"));
    for (std::u32string_view w : {U"", U"is", U"the,", U" the", U"th\u00e9", U"zzz"})
        EXPECT_EQ(word_frequency_rank(w), kUnlistedRank);
}

// --- digraph timing -----------------------------------------------------------

TEST(Digraph, PairsDrawDwellThenFlight) {
    struct Case {
        char32_t a, b;
        Call flight;
    };
    const Case cases[] = {
        {U'T', U'h', N(100.0, 22.0)}, {U't', U'H', N(100.0, 22.0)}, {U'e', U'r', N(150.0, 28.0)},
        {U'h', U't', N(100.0, 25.0)}, {U'a', U'a', N(150.0, 30.0)}, {U'f', U' ', N(100.0, 25.0)},
        {U'k', U' ', N(150.0, 30.0)}, {U'a', U'\n', N(150.0, 30.0)},  // the hand map lacks the line feed
        {U'\u212a', U'a', N(100.0, 25.0)}, {U'\u00e9', U'a', N(150.0, 30.0)},
    };
    const TypistFields profile = plain_profile();
    for (const Case& c : cases) {
        ScriptedDraws draws({75.0, 130.0});
        fatigue::Counter counter{0.0};
        std::vector<Keystroke> out;
        DefaultTypist typist(profile, counter, draws, out, ascii_upper);
        const Timing t = typist.sample(c.a, c.b);
        EXPECT_EQ(t.dwell_ms, 75.0);
        EXPECT_EQ(t.flight_ms, 130.0);
        EXPECT_EQ(draws.log, (std::vector<Call>{N(80.0, 20.0), c.flight})) << int(c.a) << " " << int(c.b);
    }
}

TEST(Digraph, LocalRuleAndClip) {
    EXPECT_TRUE(digraph::is_alternating_local('q', 'p'));
    EXPECT_TRUE(digraph::is_alternating_local('a', '\n'));  // every other key is the other hand
    EXPECT_FALSE(digraph::is_alternating_local('p', std::nullopt));
    EXPECT_FALSE(digraph::is_alternating_local('e', 'r'));
    EXPECT_EQ(digraph::fallback_entry(true).flight_sd, 25.0);
    EXPECT_EQ(digraph::fallback_entry(false).flight_mean, 150.0);

    EXPECT_EQ(digraph::clip(19.9), 20.0);
    EXPECT_EQ(digraph::clip(-kInf), 20.0);
    EXPECT_EQ(digraph::clip(20.5), 20.5);
    EXPECT_TRUE(std::isnan(digraph::clip(kNaN)));  // max(nan, 20.0) keeps the nan
    EXPECT_EQ(digraph::clip(5.0, kNaN), 5.0);

    ScriptedDraws draws({-3.0, kNaN});
    const Timing t = digraph::draw(draws, digraph::kAlternatingEntry);
    EXPECT_EQ(t.dwell_ms, 20.0);
    EXPECT_TRUE(std::isnan(t.flight_ms));
}

// --- intra-word curve and fatigue ---------------------------------------------

TEST(IntraWord, WorkedValues) {
    const std::vector<std::vector<double>> table = {
        {1.0, 1.225, 1.225, 1.0},
        {1.0, 1.15, 1.3, 1.15, 1.0},
        {1.0, 1.0286, 1.1036, 1.1964, 1.2714, 1.3, 1.2714, 1.1964, 1.1036, 1.0286, 1.0},
    };
    for (const std::vector<double>& factors : table) {
        const auto n = static_cast<std::int64_t>(factors.size());
        for (std::int64_t i = 0; i < n; ++i)
            EXPECT_NEAR(intraword::scale_factor(i, n, 0.3), factors[i], 5e-5) << n << " " << i;
    }
}

TEST(IntraWord, ExactEndsCentreAndShortWords) {
    for (double s : {0.3, 0.15, 0.5, -0.4, 0.0}) {
        for (std::int64_t n = 4; n < 40; ++n) {
            EXPECT_EQ(intraword::scale_factor(0, n, s), 1.0);
            EXPECT_EQ(intraword::scale_factor(n - 1, n, s), 1.0);
            if (n % 2) {
                EXPECT_EQ(intraword::scale_factor((n - 1) / 2, n, s), 1.0 + s) << n;
            }
        }
    }
    EXPECT_EQ(intraword::scale_factor(2, 5, 0.3), 1.3);
    for (std::int64_t n : {-5, 0, 1, 2, 3})
        for (double s : {0.3, kNaN, -kInf}) EXPECT_EQ(intraword::scale_factor(7, n, s), 1.0);
    EXPECT_NEAR(intraword::scale_factor(6, 5, 0.3), 1.3, 1e-12);  // the cosine just goes on
    EXPECT_TRUE(std::isnan(intraword::scale_factor(1, 5, kNaN)));
}

TEST(Fatigue, CounterAndFactor) {
    fatigue::Counter counter{0.0002};
    EXPECT_EQ(counter.apply(80.0), 80.0);
    EXPECT_EQ(counter.keystroke_count, 1);
    counter.keystroke_count = 1000;
    EXPECT_NEAR(counter.apply(100.0), 120.0, 1e-12);
    counter.reset();
    EXPECT_EQ(counter.keystroke_count, 0);
    EXPECT_EQ(counter.apply(55.0), 55.0);
    EXPECT_EQ(fatigue::stretch(-0.5, 2, 100.0), 0.0);  // no floor
}

// --- hesitation and pauses ----------------------------------------------------

TEST(Hesitation, ClipWithItsArgumentOrder) {
    EXPECT_EQ(hesitation::clip(10.0), 20.0);
    EXPECT_EQ(hesitation::clip(700.0, 50.0, 600.0), 600.0);
    EXPECT_EQ(hesitation::clip(1.0, 50.0, 20.0), 50.0);  // crossed bounds: min_val wins
    EXPECT_EQ(hesitation::clip(999.0, 50.0, 20.0), 50.0);
    EXPECT_EQ(hesitation::clip(kNaN), 20.0);              // max(20.0, min(nan, inf)) is 20.0
    EXPECT_EQ(hesitation::clip(kNaN, 50.0, 600.0), 50.0);
    EXPECT_EQ(hesitation::clip(kInf), kInf);
    EXPECT_TRUE(std::isnan(hesitation::clip(5.0, kNaN)));  // max(nan, 5.0) keeps the nan
}

TEST(Hesitation, BaseThenExtraDraw) {
    struct Case {
        std::u32string_view word;
        std::int64_t length_threshold, frequency_threshold;
        std::optional<double> extra_mean;
    };
    const Case cases[] = {
        {U"because", 7, 5000, (100.0 + 20.0 * 7) + 0.05 * 34},
        {U"the", 7, 5000, std::nullopt},
        {U"The", 7, 5000, std::nullopt},
        {U"the", 3, 1000000000, (100.0 + 20.0 * 3) + 0.05 * 460},  // length equal to the threshold
        {U"the", 100, 460, (100.0 + 20.0 * 3) + 0.05 * 460},        // rank equal to the threshold
        {U"your", 100, 548, std::nullopt},
        {U" b", 7, 5000, (100.0 + 20.0 * 2) + 0.05 * 999999},
    };
    for (const Case& c : cases) {
        ScriptedDraws draws(c.extra_mean ? std::vector<double>{61.0, 333.0} : std::vector<double>{61.0});
        const double got = hesitation::pause_before_word(draws, c.word, c.length_threshold, c.frequency_threshold);
        std::vector<Call> want = {N(60.0, 15.0)};
        if (c.extra_mean) want.push_back(N(*c.extra_mean, 80.0));
        EXPECT_EQ(draws.log, want);
        EXPECT_EQ(got, c.extra_mean ? 61.0 + 333.0 : 61.0);
    }
    EXPECT_NEAR(hesitation::extra_mean(7, 34), 241.7, 1e-12);

    ScriptedDraws clipped({10.0, 700.0, 25.0, 10.0});
    EXPECT_EQ(hesitation::pause_before_word(clipped, U"because", 7, 5000), 20.0 + 600.0);
    EXPECT_EQ(hesitation::pause_before_word(clipped, U"because", 7, 5000), 25.0 + 50.0);
}

TEST(BurstPause, KindsAndTheirDraws) {
    struct Case {
        char32_t c;
        std::optional<char32_t> next;
        burst_pause::Pause kind;
    };
    using burst_pause::Pause;
    const Case cases[] = {
        {U'.', U' ', Pause::sentence},       {U'.', U'\n', Pause::sentence},    {U'.', U'A', Pause::sentence},
        {U'!', U'\t', Pause::sentence},      {U'\u2026', U' ', Pause::sentence}, {U'?', U'\r', Pause::sentence},
        {U'.', U'a', Pause::none},           {U'.', std::nullopt, Pause::none}, {U'.', U'\u00a0', Pause::none},
        {U',', std::nullopt, Pause::punctuation}, {U'\u2014', U'x', Pause::punctuation},
        {U':', U' ', Pause::punctuation},    {U' ', std::nullopt, Pause::space}, {U' ', U'A', Pause::space},
        {U'\t', U'a', Pause::none},          {U'\n', U'B', Pause::none},        {U'-', U' ', Pause::none},
        {U'\u2013', U' ', Pause::none},
    };
    for (const Case& c : cases) EXPECT_EQ(burst_pause::pause_kind(c.c, c.next, ascii_upper), c.kind) << int(c.c);
    // An upper-case letter outside ASCII ends a sentence as the host's isupper() says.
    EXPECT_EQ(burst_pause::pause_kind(U'.', U'\u00c9', ascii_upper), Pause::none);
    EXPECT_EQ(burst_pause::pause_kind(U'.', U'\u00c9', [](char32_t c) { return c == U'\u00c9'; }), Pause::sentence);

    ScriptedDraws draws({77.0, 77.0, 77.0, -30.0, -30.0, -30.0});
    EXPECT_EQ(burst_pause::pause(draws, Pause::sentence, 2.0), 77.0);
    EXPECT_EQ(burst_pause::pause(draws, Pause::punctuation, 2.0), 77.0);
    EXPECT_EQ(burst_pause::pause(draws, Pause::space, 2.0), 77.0);
    EXPECT_EQ(burst_pause::pause(draws, Pause::sentence, 0.0), 50.0);
    EXPECT_EQ(burst_pause::pause(draws, Pause::punctuation, 0.0), 20.0);
    EXPECT_EQ(burst_pause::pause(draws, Pause::space, 0.0), 10.0);
    EXPECT_EQ(burst_pause::pause(draws, Pause::none, 2.0), 0.0);
    EXPECT_EQ(draws.log, (std::vector<Call>{N(800.0, 100.0), N(300.0, 50.0), N(120.0, 20.0), N(0.0, 100.0),
                                            N(0.0, 50.0), N(0.0, 20.0)}));
    EXPECT_TRUE(std::isnan(burst_pause::clip(kNaN, 50.0)));
}

// --- keyboard layout ----------------------------------------------------------

TEST(KeyboardLayout, Neighbours) {
    auto adjacent = [](char key) {
        std::string out;
        if (auto cell = keyboard_layout::find_cell(key))
            for (std::size_t i : keyboard_layout::adjacent_cells(*cell)) out += keyboard_layout::kQwertyGrid[i].key;
        return out;
    };
    EXPECT_EQ(adjacent('f'), "ertdgcvb");
    EXPECT_EQ(adjacent('`'), "1qw");
    EXPECT_EQ(adjacent('='), "-]\\");
    EXPECT_EQ(adjacent('\\'), "-=]");
    EXPECT_EQ(adjacent('z'), "asx");
    EXPECT_EQ(adjacent('q'), "`1was");
    EXPECT_EQ(adjacent('/'), "l;'.");
    EXPECT_EQ(adjacent('\''), "p[];/");
    EXPECT_EQ(adjacent(' '), "");
    EXPECT_FALSE(keyboard_layout::find_cell(std::nullopt));

    std::string eight;
    for (const keyboard_layout::Cell& c : keyboard_layout::kQwertyGrid) {
        const std::size_t n = adjacent(c.key).size();
        if (n == 8) eight += c.key;
        EXPECT_GE(n, 3u);
    }
    EXPECT_EQ(eight, "wertyuiopsdfghjkl");
}

TEST(KeyboardLayout, OneWeightedChoice) {
    ScriptedDraws draws({0, 3, 2, -1});
    EXPECT_EQ(keyboard_layout::random_adjacent(draws, 'f'), 'e');
    EXPECT_EQ(keyboard_layout::random_adjacent(draws, 'f'), 'd');
    EXPECT_EQ(keyboard_layout::random_adjacent(draws, '`'), 'w');
    EXPECT_EQ(keyboard_layout::random_adjacent(draws, 'q'), 's');  // an index is used as a list index
    const std::vector<double> f = {kS2, 1.0, kS2, 1.0, 1.0, kS2, 1.0, kS2};
    EXPECT_EQ(draws.log, (std::vector<Call>{Choice(f), Choice(f), Choice({1.0, 1.0, kS2}),
                                            Choice({1.0, kS2, 1.0, 1.0, kS2})}));
    EXPECT_NEAR(draws.log[0].p[1], 1.0 / (4.0 + 2.0 * std::sqrt(2.0)), 1e-15);
    EXPECT_NEAR(draws.log[2].p[2], 0.2612, 1e-4);

    ScriptedDraws none({});
    for (std::optional<char> key : {std::optional<char>(' '), std::optional<char>('!'), std::optional<char>()})
        EXPECT_FALSE(keyboard_layout::random_adjacent(none, key));
    EXPECT_TRUE(none.log.empty());

    ScriptedDraws outside({3});
    EXPECT_THROW(keyboard_layout::random_adjacent(outside, '`'), std::out_of_range);
    EXPECT_EQ(keyboard_layout::list_index(-3, 3), 0u);
    EXPECT_THROW(keyboard_layout::list_index(-4, 3), std::out_of_range);
    EXPECT_EQ(keyboard_layout::neighbour_weight(-1, 3), 1.0 / std::sqrt(10.0));
    EXPECT_THROW(keyboard_layout::neighbour_weight(0, 0), ZeroDivision);  // two keys on one cell
}

// --- error injection and correction -------------------------------------------

TEST(Injector, DecisionsAndTheirDraws) {
    using injector::ErrorType;
    struct Case {
        char32_t intended;
        std::optional<char32_t> next;
        std::vector<double> script;
        ErrorType type;
        std::u32string keys;
        std::vector<Call> draws;
    };
    const std::vector<Case> cases = {
        {U't', U'h', {0.5}, ErrorType::none, U"t", {U}},
        {U't', U'h', {0.49, 0.0, 0}, ErrorType::substitution, U"3", {U, U, Choice(kTWeights)}},
        {U'T', U'h', {0.1, 0.39, 7}, ErrorType::substitution, U"h", {U, U, Choice(kTWeights)}},
        {U't', U'h', {0.1, 0.4}, ErrorType::transposition, U"ht", {U, U}},
        {U'T', U'h', {0.1, 0.69}, ErrorType::transposition, U"hT", {U, U}},
        {U't', std::nullopt, {0.1, 0.5, 3}, ErrorType::substitution, U"r", {U, U, Choice(kTWeights)}},
        {U't', U'h', {0.1, 0.7, 4}, ErrorType::insertion, U"yt", {U, U, Choice(kTWeights)}},
        {U't', U'h', {0.1, 0.9}, ErrorType::omission, U"", {U, U}},
        {U' ', U'x', {0.1, 0.1}, ErrorType::none, U" ", {U, U}},
        {U' ', U'x', {0.1, 0.5}, ErrorType::transposition, U"x ", {U, U}},
        {U' ', U'x', {0.1, 0.8}, ErrorType::none, U" ", {U, U}},
        {U'?', std::nullopt, {0.1, 0.5}, ErrorType::none, U"?", {U, U}},
        {U'\u212a', std::nullopt, {0.1, 0.0, 0}, ErrorType::substitution, U"u",
         {U, U, Choice({kS2, 1.0, kS2, 1.0, 1.0, kS2, 1.0, kS2})}},
    };
    for (const Case& c : cases) {
        ScriptedDraws draws(c.script);
        const injector::Decision d = injector::decide(draws, 0.5, c.intended, c.next);
        EXPECT_EQ(d.type, c.type) << int(c.intended) << " " << c.script[c.script.size() > 1];
        EXPECT_EQ(std::u32string(d.keys.begin(), d.keys.begin() + static_cast<std::ptrdiff_t>(d.n_keys)), c.keys);
        EXPECT_EQ(d.intended, c.intended);
        EXPECT_EQ(draws.log, c.draws);
        EXPECT_TRUE(draws.used_up());
    }
}

TEST(Injector, RateAndTypeBounds) {
    EXPECT_FALSE(injector::makes_error(0.0, 0.0));
    EXPECT_FALSE(injector::makes_error(0.3, -1.0));
    EXPECT_FALSE(injector::makes_error(0.03, 0.03));
    EXPECT_TRUE(injector::makes_error(0.0299, 0.03));
    EXPECT_TRUE(injector::makes_error(0.5, kNaN));  // only u >= rate gives the no-error answer
    using injector::ErrorType;
    EXPECT_EQ(injector::pick_error_type(0.3999), ErrorType::substitution);
    EXPECT_EQ(injector::pick_error_type(0.4), ErrorType::transposition);
    EXPECT_EQ(injector::pick_error_type(0.7), ErrorType::insertion);
    EXPECT_EQ(injector::pick_error_type(0.9), ErrorType::omission);
    EXPECT_EQ(injector::pick_error_type(kNaN), ErrorType::omission);
    EXPECT_STREQ(injector::error_type_name(ErrorType::insertion), "insertion");
    EXPECT_EQ(injector::error_type_name(ErrorType::none), nullptr);
}

TEST(Correction, TimelineAndDraws) {
    for (std::size_t n : {1u, 2u, 3u})
        for (bool immediate : {true, false}) {
            std::vector<double> script = {100.0};
            for (std::size_t i = 0; i < n; ++i) script.insert(script.end(), {50.0, 40.0});
            script.insert(script.end(), {70.0, 90.0});
            ScriptedDraws draws(script);
            std::vector<Keystroke> out;
            const double t = correction::build_correction(draws, immediate, n, U'T', 1000.0, out);

            std::vector<Call> want = {immediate ? N(150.0, 40.0) : N(800.0, 200.0)};
            std::vector<Row> events;
            for (std::size_t i = 0; i < n; ++i) {
                want.insert(want.end(), {N(60.0, 15.0), N(80.0, 20.0)});
                events.emplace_back(kBackspace, 1100.0 + 90.0 * i, 1150.0 + 90.0 * i);
            }
            want.insert(want.end(), {N(80.0, 20.0), N(100.0, 25.0)});
            events.emplace_back(U'T', 1100.0 + 90.0 * n, 1170.0 + 90.0 * n);
            EXPECT_EQ(draws.log, want);
            EXPECT_EQ(rows(out), events);
            EXPECT_EQ(t, 1260.0 + 90.0 * n);
        }

    ScriptedDraws none({});
    std::vector<Keystroke> out;
    EXPECT_EQ(correction::build_correction(none, true, 0, U'a', 123.25, out), 123.25);
    EXPECT_TRUE(out.empty() && none.log.empty());

    ScriptedDraws low({-100.0, 1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(correction::build_correction(low, false, 1, U'x', 0.0, out), 50.0 + 80.0);
    EXPECT_EQ(rows(out), (std::vector<Row>{{kBackspace, 50.0, 70.0}, {U'x', 90.0, 110.0}}));

    EXPECT_TRUE(correction::is_immediate("immediate"));
    EXPECT_FALSE(correction::is_immediate("Immediate"));
    EXPECT_EQ(correction::after_key(0.1, {0.2, 0.3}), (0.1 + 0.2) + 0.3);
    EXPECT_NE(correction::after_key(0.1, {0.2, 0.3}), 0.1 + (0.2 + 0.3));
    EXPECT_EQ(correction::clip(5.0), 20.0);
    EXPECT_EQ(correction::clip(5.0, 50.0), 50.0);
    EXPECT_TRUE(std::isnan(correction::clip(kNaN)));
}

// --- the engine ---------------------------------------------------------------

TEST(Engine, WordSpans) {
    struct Case {
        std::u32string_view text;
        std::int64_t i, char_index, word_length;
        std::u32string_view word;
    };
    const Case cases[] = {
        {U"hello world", 5, 5, 11, U"hello world"}, {U"hello world", 0, 0, 5, U"hello"},
        {U"hello world", 6, 0, 5, U"world"},        {U" ab", 0, 0, 3, U" ab"},
        {U" ab", 1, 0, 2, U"ab"},                   {U"ab ", 2, 2, 3, U"ab "},
        {U"a  b", 1, 1, 2, U"a "},                  {U"a  b", 2, 0, 2, U" b"},
        {U"a  b", 3, 0, 1, U"b"},                   {U"a\nb c", 2, 2, 3, U"a\nb"},
        {U"x", 0, 0, 1, U"x"},                      {U"hello", 5, 5, 6, U"hello"},  // one past the end
        {U"hello", -3, 0, 8, U"llo"},  // negative positions count from the end, as the host's do
    };
    for (const Case& c : cases) {
        const WordContext ctx = word_context(c.text, c.i);
        EXPECT_EQ(ctx.char_index, c.char_index) << c.i;
        EXPECT_EQ(ctx.word_length, c.word_length) << c.i;
        EXPECT_EQ(current_word(c.text, c.i), c.word) << c.i;
    }
    EXPECT_THROW(word_context(U"hello", 7), std::out_of_range);
    EXPECT_THROW(word_context(U"hello", -7), std::out_of_range);
    EXPECT_THROW(current_word(U"", 1), std::out_of_range);
    EXPECT_EQ(word_context(U"", 0).word_length, 1);

    // The host's narrow storage scans the same as the code points.
    const unsigned char latin1[] = {'a', 0xe9, ' ', 'b'};
    const std::uint16_t wide[] = {'a', 0x2014, ' ', 'b'};
    for (std::int64_t i = -4; i < 4; ++i) {
        const WordContext c = word_context(U"a\u00e9 b", i), n = word_context(latin1, 4, i),
                          w = word_context(U"a\u2014 b", i), u = word_context(wide, 4, i);
        EXPECT_EQ(std::make_pair(n.char_index, n.word_length), std::make_pair(c.char_index, c.word_length)) << i;
        EXPECT_EQ(std::make_pair(u.char_index, u.word_length), std::make_pair(w.char_index, w.word_length)) << i;
    }
}

TEST(Engine, BranchByBranch) {
    struct Case {
        const char* name;
        std::u32string_view text;
        std::string correction_style;
        std::vector<double> script;
        std::vector<Call> draws;
        std::vector<Row> events;
    };
    const Call hes = N(60.0, 15.0), d = N(80.0, 20.0), same = N(150.0, 30.0);
    const Call reaction = N(150.0, 40.0), bk_d = N(60.0, 15.0), bk_f = N(80.0, 20.0), re_d = N(80.0, 20.0),
               re_f = N(100.0, 25.0);
    const std::vector<Case> cases = {
        {"no error", U"th", "immediate", {50, 70, 110, 0.9, 60, 90, 0.9},
         {hes, d, same, U, d, N(100.0, 22.0), U},
         {{U't', 50, 120}, {U'h', 230, 290}}},
        {"substitution", U"th", "immediate", {50, 70, 110, 0.1, 0.1, 3, 100, 50, 40, 70, 90, 60, 90, 0.9},
         {hes, d, same, U, U, Choice(kTWeights), reaction, bk_d, bk_f, re_d, re_f, d, N(100.0, 22.0), U},
         {{U'r', 50, 120}, {kBackspace, 330, 380}, {U't', 420, 490}, {U'h', 580, 640}}},
        {"transposition", U"th", "immediate", {50, 70, 110, 0.1, 0.5, 100, 50, 40, 50, 40, 70, 90, 60, 90, 0.9},
         {hes, d, same, U, U, reaction, bk_d, bk_f, bk_d, bk_f, re_d, re_f, d, N(100.0, 22.0), U},
         {{U'h', 50, 120}, {U't', 230, 300}, {kBackspace, 510, 560}, {kBackspace, 600, 650}, {U't', 690, 760},
          {U'h', 850, 910}}},
        {"transposition without a next key", U"t", "immediate", {50, 70, 110, 0.1, 0.5, 0, 100, 50, 40, 70, 90},
         {hes, d, same, U, U, Choice(kTWeights), reaction, bk_d, bk_f, re_d, re_f},
         {{U'3', 50, 120}, {kBackspace, 330, 380}, {U't', 420, 490}}},
        {"insertion", U"t", "immediate", {50, 70, 110, 0.1, 0.8, 7, 100, 50, 40, 50, 40, 70, 90},
         {hes, d, same, U, U, Choice(kTWeights), reaction, bk_d, bk_f, bk_d, bk_f, re_d, re_f},
         {{U'h', 50, 120}, {U't', 230, 300}, {kBackspace, 510, 560}, {kBackspace, 600, 650}, {U't', 690, 760}}},
        {"omission", U"t", "immediate", {50, 70, 110, 0.1, 0.95}, {hes, d, same, U, U}, {{U't', 50, 120}}},
        {"off the grid", U"!", "immediate", {50, 70, 110, 0.1, 0.1}, {hes, d, same, U, U}, {{U'!', 50, 120}}},
        {"delayed", U"t", "delayed", {50, 70, 110, 0.1, 0.1, 0, 300, 50, 40, 70, 90},
         {hes, d, same, U, U, Choice(kTWeights), N(800.0, 200.0), bk_d, bk_f, re_d, re_f},
         {{U'3', 50, 120}, {kBackspace, 530, 580}, {U't', 620, 690}}},
    };
    for (const Case& c : cases) {
        TypistFields profile = plain_profile();
        profile.correction_style = c.correction_style;
        const Typed r = type(c.text, profile, c.script);
        EXPECT_EQ(r.calls, c.draws) << c.name;
        EXPECT_EQ(rows(r.events), c.events) << c.name;
        EXPECT_EQ(r.keystroke_count, 2 * static_cast<std::int64_t>(c.text.size())) << c.name;
    }
}

TEST(Engine, ClockStartsAtTheCallersTimeAndAddsEachStepOnce) {
    TypistFields profile = plain_profile();
    profile.error_rate = 0.0;
    EXPECT_EQ(rows(type(U"t", profile, {50, 70, 110, 0.9}, 1000.5).events),
              (std::vector<Row>{{U't', 1050.5, 1120.5}}));
    const Typed r = type(U"ab", profile, {20.0, 20.1, 20.3, 0.5, 30.0, 30.0, 0.5}, 0.1);
    const double clock = 0.1 + 20.0;
    EXPECT_EQ(r.events[1].press_time_ms, clock + (20.1 + 20.3));  // dwell + flight formed first
    EXPECT_NE(r.events[1].press_time_ms, (clock + 20.1) + 20.3);

    const Typed empty = type(U"", profile, {});
    EXPECT_TRUE(empty.events.empty() && empty.calls.empty());
    EXPECT_EQ(empty.keystroke_count, 0);
}

TEST(Engine, PausesAfterCharactersAndTheExtraHesitation) {
    TypistFields profile = plain_profile();
    profile.error_rate = 0.0;
    profile.burst_pause_scale = 2.0;
    const Call hes = N(60.0, 15.0), d = N(80.0, 20.0), same = N(150.0, 30.0), alt = N(100.0, 25.0);
    // "a, b. C": three word starts, pauses after ",", " ", ".", " ".
    std::vector<double> s = {60, 80, 80, 0.5,       80, 80, 0.5, 100,  80, 80, 0.5, 100, 60, 80, 80, 0.5,
                             80, 80, 0.5, 100,      80, 80, 0.5, 100,  60, 80, 80, 0.5};
    const Typed r = type(U"a, b. C", profile, s);
    EXPECT_EQ(r.calls, (std::vector<Call>{hes, d, same, U,  d, alt, U, N(300.0, 50.0),  d, same, U, N(120.0, 20.0),
                                          hes, d, alt, U,  d, alt, U, N(800.0, 100.0),  d, same, U, N(120.0, 20.0),
                                          hes, d, alt, U}));

    TypistFields average = fields_of(kAverageTypist);
    average.error_rate = 0.0;
    // "because" is long, " x" (after the second space) and "x" are unlisted.
    std::vector<double> t;
    const std::u32string_view text = U"because the  x";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || text[i - 1] == U' ') t.push_back(60.0);
        if (i == 0 || i == 12 || i == 13) t.push_back(100.0);
        t.insert(t.end(), {80.0, 80.0, 0.5});
        if (text[i] == U' ') t.push_back(60.0);
    }
    const Typed h = type(text, average, t);
    std::vector<Call> hesitations;
    for (const Call& c : h.calls)
        if (c.name == "normal" && (c.args[1] == 15.0 || c.args[1] == 80.0)) hesitations.push_back(c);
    EXPECT_EQ(hesitations, (std::vector<Call>{hes, N((100.0 + 20.0 * 7) + 0.05 * 34, 80.0), hes, hes,
                                              N((100.0 + 20.0 * 2) + 0.05 * 999999, 80.0), hes,
                                              N((100.0 + 20.0 * 1) + 0.05 * 999999, 80.0)}));
}

TEST(Engine, CurveAndFatigueStretchDwellAndFlight) {
    TypistFields profile = plain_profile();
    profile.error_rate = 0.0;
    profile.intraword_curve_sharpness = 0.3;
    std::vector<double> script = {40.0};
    for (int k = 0; k < 5; ++k) script.insert(script.end(), {100.0, 100.0, 0.5});
    const Typed curved = type(U"abcde", profile, script);
    const double want[] = {100.0, 115.0, 130.0, 115.0, 100.0};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(curved.events[k].release_time_ms - curved.events[k].press_time_ms, want[k], 1e-9);
        if (k) {
            EXPECT_NEAR(curved.events[k].press_time_ms - curved.events[k - 1].release_time_ms, want[k - 1], 1e-9);
        }
    }

    profile.intraword_curve_sharpness = 0.0;
    profile.fatigue_coefficient = 0.01;
    const Typed tired = type(U"abcde", profile, script);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(tired.events[k].release_time_ms - tired.events[k].press_time_ms, 100.0 * (1 + 0.02 * k), 1e-9);
        if (k) {
            EXPECT_NEAR(tired.events[k].press_time_ms - tired.events[k - 1].release_time_ms,
                        100.0 * (1 + 0.02 * (k - 1) + 0.01), 1e-9);
        }
    }
    EXPECT_EQ(tired.events[0].release_time_ms - tired.events[0].press_time_ms, 100.0);
}

namespace {

// Answers every question with a fixed value and logs the questions in the
// order the engine asks them.
class Recorder final : public Typist {
public:
    explicit Recorder(std::size_t n_keys, bool error, bool omission)
        : n_keys_(n_keys), error_(error), omission_(omission) {}
    std::vector<std::string> log;

    double pause_before_word(std::u32string_view, std::size_t i) override { return note("word", i, 10.0); }
    Timing sample(char32_t a, char32_t b) override {
        note(std::string("sample ") + char(a) + char(b));
        return {30.0, 40.0};
    }
    double scale_factor(std::u32string_view, std::size_t i) override { return note("scale", i, 2.0); }
    double apply_fatigue(double base_ms) override { return note("fatigue", base_ms, base_ms + 1.0); }
    std::size_t decide(char32_t c, std::optional<char32_t> next) override {
        note(std::string("decide ") + char(c) + (next ? char(*next) : '-'));
        return n_keys_;
    }
    void press(std::size_t k, double press_ms, double release_ms) override {
        note("press " + std::to_string(k) + " " + std::to_string(press_ms) + " " + std::to_string(release_ms));
    }
    bool is_error() override { return note("is_error", 0, error_); }
    double build_correction(double now_ms) override { return note("correct", now_ms, now_ms + 7.0); }
    bool is_omission() override { return note("is_omission", 0, omission_); }
    void retype(char32_t c, double press_ms, double release_ms) override {
        note(std::string("retype ") + char(c) + " " + std::to_string(press_ms) + " " + std::to_string(release_ms));
    }
    double pause_after(char32_t c, std::optional<char32_t>) override {
        return note(std::string("pause ") + char(c), 0, 5.0);
    }

private:
    void note(std::string s) { log.push_back(std::move(s)); }
    template <class A, class R>
    R note(const std::string& what, A arg, R result) {
        log.push_back(what + " " + std::to_string(arg));
        return result;
    }
    std::size_t n_keys_;
    bool error_, omission_;
};

}  // namespace

TEST(Engine, AsksItsModelsInOrder) {
    Recorder clean(1, false, false);
    type_text(U"ab", 0.0, clean);
    EXPECT_EQ(clean.log, (std::vector<std::string>{
                             "word 0", "sample aa", "scale 0", "fatigue 60.000000", "fatigue 80.000000", "decide ab",
                             "press 0 10.000000 71.000000", "is_error 0", "pause a 0",
                             "sample ab", "scale 1", "fatigue 60.000000", "fatigue 80.000000", "decide b-",
                             "press 0 157.000000 218.000000", "is_error 0", "pause b 0"}));

    Recorder two(2, true, false);
    type_text(U"x", 0.0, two);
    EXPECT_EQ(two.log, (std::vector<std::string>{
                           "word 0", "sample xx", "scale 0", "fatigue 60.000000", "fatigue 80.000000", "decide x-",
                           "press 0 10.000000 71.000000", "press 1 152.000000 213.000000", "is_error 0",
                           "correct 294.000000", "is_omission 0", "pause x 0"}));

    Recorder omitted(0, true, true);
    type_text(U"x", 0.0, omitted);
    EXPECT_EQ(omitted.log, (std::vector<std::string>{
                               "word 0", "sample xx", "scale 0", "fatigue 60.000000", "fatigue 80.000000",
                               "decide x-", "is_error 0", "correct 10.000000", "is_omission 0",
                               "retype x 17.000000 78.000000", "pause x 0"}));
}

TEST(Engine, WordStartsAtEverySpace) {
    Recorder r(1, false, false);
    type_text(U" a  b\nc", 0.0, r);
    std::vector<std::string> words;
    for (const std::string& line : r.log)
        if (line.rfind("word", 0) == 0) words.push_back(line);
    EXPECT_EQ(words, (std::vector<std::string>{"word 0", "word 1", "word 3", "word 4"}));
}

TEST(Engine, SpansFoundOncePerWordAreTheScansSpans) {
    const std::u32string texts[] = {U"hello world", U" ab", U"ab ", U"a  b", U"  ", U"x", U"a\nb c\td  ",
                                    std::u32string(5000, U'w') + U" " + std::u32string(3, U'v')};
    for (const std::u32string& text : texts) {
        WordSpans spans;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(text.size()); ++i) {
            const WordSpan got = spans.at(text, i), want = word_span(text, i);
            EXPECT_EQ(std::make_pair(got.start, got.end), std::make_pair(want.start, want.end)) << i;
        }
    }
}

TEST(Engine, AWalkPausedAtCheckpointsEndsAsOneWalk) {
    // Pausing before every third character and resuming from where the walk
    // stood asks the same questions, in the same order, as one walk.
    struct EveryThird final : Checkpoint {
        int asked = 0;
        bool proceed(const Walk&) override { return ++asked % 3 != 0; }
    };
    Recorder whole(1, true, false), paused(1, true, false);
    const std::u32string_view text = U"ab cd, ef.";
    type_text(text, 2.5, whole);
    Walk walk{0, 2.5};
    EveryThird checkpoint;
    int walks = 0;
    while (walk.next < text.size()) {
        type_text(text, walk, paused, checkpoint);
        ++walks;
    }
    EXPECT_EQ(paused.log, whole.log);
    EXPECT_GT(walks, 2);
}
