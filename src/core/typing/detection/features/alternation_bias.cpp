/*
 * Sorts a session's two-letter digraphs into alternating-hand and same-hand groups, asking a
 * HandQuery about each pair in order. It then compares the mean flight times of the two groups and
 * flags a small or reversed gap. The means come either from the core's own doubles or from a
 * HostMeans that forms them over the digraph indices gathered for each side. A TooFewPairs check
 * runs once, after sorting, and can end the analysis with only the counts.
 */
#include "alternation_bias.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "../../../numeric.hpp"
#include "../../utils/hand_map.hpp"

namespace velmora::typing::detection {

namespace {

// The hand of a one-character key, 0 when the table has none; the 26
// letters, which every counted pair is made of, are looked up once.
char hand_of(char key) {
    // Filled on the first call and kept afterwards, so each later letter lookup is an array read
    // instead of a table search.
    static const auto letters = [] {
        std::array<char, 26> hands{};
        for (char c = 'a'; c <= 'z'; ++c) {
            const KeyEntry* e = find_key(std::string_view(&c, 1));
            hands[static_cast<std::size_t>(c - 'a')] = e ? e->hand : 0;
        }
        return hands;
    }();
    if (key >= 'a' && key <= 'z') return letters[static_cast<std::size_t>(key - 'a')];
    // Non-letters are looked up on every call without caching.
    const KeyEntry* e = find_key(std::string_view(&key, 1));
    return e ? e->hand : 0;
}

}  // namespace

std::optional<bool> HandQuery::is_alternating(std::size_t, const Digraph& pair) {
    const char a = hand_of(pair.first), b = hand_of(pair.second);
    // Gives true only when both keys have a known hand and the hands differ; it never gives an
    // empty answer.
    return a != 0 && b != 0 && a != b;
}

FeatureResult<AlternationBias> alternation_bias(SessionSeries& session, HandQuery& hands, double min_sample) {
    return alternation_bias(session, hands, [min_sample](std::int64_t n_alt, std::int64_t n_same) {
        // Compares in double so a fractional minimum works. For example, 5 alternating and 4
        // same-hand pairs with a minimum of 5 are too few.
        return static_cast<double>(n_alt) < min_sample || static_cast<double>(n_same) < min_sample;
    });
}

FeatureResult<AlternationBias> alternation_bias(SessionSeries& session, HandQuery& hands,
                                                const TooFewPairs& too_few, HostMeans* host) {
    const std::span<const Digraph> pairs = session.digraphs();
    std::vector<double> alternating, same_hand;
    std::vector<Held> alternating_held, same_hand_held;
    std::vector<std::size_t> alternating_at, same_hand_at;
    bool all_real = true;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Digraph& pair = pairs[i];
        // A zero character means the pair lacks a key, so the hand query is never asked about it.
        if (pair.first == 0 || pair.second == 0) continue;
        const std::optional<bool> is_alt = hands.is_alternating(i, pair);
        // An empty answer skips the pair entirely, so it counts toward neither side.
        if (!is_alt) continue;
        (*is_alt ? alternating : same_hand).push_back(pair.flight);
        (*is_alt ? alternating_held : same_hand_held).push_back(pair.held);
        (*is_alt ? alternating_at : same_hand_at).push_back(i);
        // Stays true only if every kept pair on both sides is Held::real, which lets the means
        // below use plain division.
        all_real = all_real && pair.held == Held::real;
    }
    FeatureResult<AlternationBias> result;
    AlternationBias& d = result.details;
    d.n_alternating = static_cast<std::int64_t>(alternating.size());
    d.n_same_hand = static_cast<std::int64_t>(same_hand.size());
    // Returning here leaves `measured` false, no flags and the default score of 0.0.
    if (too_few(d.n_alternating, d.n_same_hand)) return result;

    // Only a lowered minimum lets an empty side through; its mean then divides
    // the host's integer zero by zero.
    if (alternating.empty() || same_hand.empty()) throw ZeroDivision("division by zero");
    d.measured = true;
    // The flags, from the difference's comparisons in the analysis's order.
    const auto judge = [&](auto below) {
        if (below(-10.0)) {
            result.flags.push_back(kReversedAlternationBias);
            result.score = 0.8;
        } else if (below(10.0)) {
            result.flags.push_back(kNoAlternationBias);
            result.score = 0.5;
        } else if (below(25.0)) {
            result.flags.push_back(kWeakAlternationBias);
        }
    };
    if (host) {
        // The host gets the indices of the kept digraphs, not their flight times, so the mean
        // fields in the details stay at their defaults.
        host->form(alternating_at, same_hand_at);
        judge([host](double bound) { return host->difference_below(bound); });
        return result;
    }
    // sum(values) / len(values), held as the host's sum leaves it.
    auto mean = [all_real](const std::vector<double>& values, const std::vector<Held>& held) {
        if (all_real) return num::HeldNumber{num::py_sum(values) / static_cast<double>(values.size()), Held::real};
        // Otherwise the sum is built by the host's held arithmetic, and the mean carries that Held
        // state.
        return num::mean_of(num::py_sum_held(values.size(), [&](std::size_t k) { return values[k]; },
                                             [&](std::size_t k) { return held[k]; }),
                            values.size());
    };
    const num::HeldNumber alt = mean(alternating, alternating_held), same = mean(same_hand, same_hand_held);
    d.alternating_mean_ms = alt.value;
    d.alternating_held = alt.held;
    d.same_hand_mean_ms = same.value;
    d.same_hand_held = same.held;
    // A positive difference means alternating pairs were faster; for example, same-hand 140 and
    // alternating 120 give 20.
    d.difference_ms = d.same_hand_mean_ms - d.alternating_mean_ms;
    d.difference_held = num::combined(same.held, alt.held);
    judge([&d](double bound) { return d.difference_ms < bound; });
    return result;
}

}  // namespace velmora::typing::detection
