/*
 * Measures whether flight times change with a character's relative place inside its word. The
 * session's intra-word positions are grouped by word length and then by position, each in
 * first-appearance order through Groups. Each (length, position) group becomes one point: position
 * / max(length - 1, 1), paired with the group's mean flight time, which is formed here or left to
 * a HostCurve. With at least three points a quadratic is fitted, and the sd across the means
 * decides the flat flags and the score.
 */
#include "intraword_curve.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "../../../npmath.hpp"
#include "../../../numeric.hpp"

namespace velmora::typing::detection {

namespace {

// An insertion-ordered grouping, as defaultdict(list) keeps its keys. Word
// lengths and positions are small: those below kDirect find their group by
// index, any other through a map.
template <class Value>
class Groups {
public:
    std::vector<Value>& operator[](std::int64_t key) {
        std::size_t* slot;  // the group's index + 1, 0 while it has none
        if (key >= 0 && key < kDirect) {
            slot = &direct_[static_cast<std::size_t>(key)];
        } else {
            // Negative keys and keys of kDirect or more go through the map, whose operator[]
            // inserts a 0 slot for an unseen key; slots in direct_ start at 0 from its
            // value-initialisation.
            slot = &index_[key];
        }
        // A new key appends its empty group and stores its index + 1, so that 0 keeps meaning "no
        // group yet"; groups_ therefore lists keys in first-use order.
        if (*slot == 0) {
            groups_.push_back({key, {}});
            *slot = groups_.size();
        }
        // The reference points into groups_, and a later call with a new key may reallocate that
        // vector, so it must not be held across such a call.
        return groups_[*slot - 1].second;
    }
    const std::vector<std::pair<std::int64_t, std::vector<Value>>>& items() const { return groups_; }

private:
    static constexpr std::int64_t kDirect = 64;
    std::array<std::size_t, kDirect> direct_{};
    std::unordered_map<std::int64_t, std::size_t> index_;
    std::vector<std::pair<std::int64_t, std::vector<Value>>> groups_;
};

}  // namespace

FeatureResult<IntraWordCurve> intraword_curve(SessionSeries& session, double min_samples) {
    // Too few when n, compared as a double, is below min_samples; with the default 10, nine
    // positions leave the result unmeasured.
    return intraword_curve(session, [min_samples](std::int64_t n) { return static_cast<double>(n) < min_samples; });
}

void fit_curve(std::span<const double> pos_frac, std::span<const double> mean_ft, IntraWordCurve& d) {
    constexpr int kDegree = 2;
    const num::PolyFit fit = num::polyfit(pos_frac, mean_ft, kDegree);
    d.quadratic_a = fit.coefficients[0];
    d.quadratic_b = fit.coefficients[1];
    d.quadratic_c = fit.coefficients[2];
    d.rank = fit.rank;
    // The ddof-1 sd needs at least two means, so a single mean gives 0.0 rather than a division by
    // zero.
    d.sd_across_positions_ms = mean_ft.size() > 1 ? num::np_std(mean_ft, 1) : 0.0;
}

FeatureResult<IntraWordCurve> intraword_curve(SessionSeries& session, const TooFewPositions& too_few,
                                              HostCurve* host) {
    const std::span<const IntraWordPosition> positions = session.intraword_positions();
    FeatureResult<IntraWordCurve> result;
    IntraWordCurve& d = result.details;
    d.n_samples = static_cast<std::int64_t>(positions.size());
    // An early return leaves `measured` false, with only n_samples filled in.
    if (too_few(d.n_samples)) return result;

    struct Entry {
        std::int64_t position;
        std::size_t index;  // into the positions
    };
    Groups<Entry> by_wordlen;
    // While every position is Held::real, each mean is a plain sum divided by the count; otherwise
    // it goes through num::py_sum_held with each member's held value.
    bool all_real = true;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const IntraWordPosition& p = positions[i];
        by_wordlen[p.word_length].push_back({p.position, i});
        all_real = all_real && p.held == Held::real;
    }
    std::vector<double> all_pos_frac, all_mean_ft;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<double> values;
    for (const auto& [word_len, entries] : by_wordlen.items()) {
        Groups<std::size_t> per_pos;
        for (const Entry& e : entries) per_pos[e.position].push_back(e.index);
        // Clamping to 1 keeps one-character words from dividing by zero; for example, length 5 at
        // position 2 gives 2 / 4 = 0.5, and length 1 at position 0 gives 0 / 1 = 0.
        const double denominator = static_cast<double>(std::max<std::int64_t>(word_len - 1, 1));
        for (const auto& [ci, members] : per_pos.items()) {
            all_pos_frac.push_back(static_cast<double>(ci) / denominator);
            // With a host, only each group's indices are kept, all_mean_ft stays empty, and the
            // host forms the means itself in the same point order.
            if (host) {
                groups.push_back(members);
                continue;
            }
            // sum(fts) / len(fts): only the value goes on, into numpy's array.
            values.clear();
            for (std::size_t k : members) values.push_back(positions[k].flight);
            all_mean_ft.push_back(
                all_real ? num::py_sum(values) / static_cast<double>(values.size())
                         : num::mean_of(num::py_sum_held(values.size(), [&](std::size_t k) { return values[k]; },
                                                         [&](std::size_t k) { return positions[members[k]].held; }),
                                        values.size())
                               .value);
        }
    }
    // Fewer than three points cannot determine a quadratic, so the result stays unmeasured, even
    // though the positions passed too_few.
    if (all_pos_frac.size() < 3) return result;

    constexpr int kDegree = 2;
    d.measured = true;
    if (host) host->fit(all_pos_frac, groups, d);
    else fit_curve(all_pos_frac, all_mean_ft, d);
    // A rank below 3, the number of quadratic coefficients, marks the fit as poorly conditioned.
    d.poorly_conditioned = d.rank < kDegree + 1;
    d.n_position_means = static_cast<std::int64_t>(all_pos_frac.size());
    // An sd below 5 ms is flat (score 0.7), and from 5 to below 10 ms it is nearly flat (score
    // 0.4); for example, 7.2 ms raises kNearlyFlatIntrawordCurve, while 10 ms or more raises no
    // flag and keeps the default score.
    if (d.sd_across_positions_ms < 5.0) {
        result.flags.push_back(kFlatIntrawordCurve);
        result.score = 0.7;
    } else if (d.sd_across_positions_ms < 10.0) {
        result.flags.push_back(kNearlyFlatIntrawordCurve);
        result.score = 0.4;
    }
    return result;
}

}  // namespace velmora::typing::detection
