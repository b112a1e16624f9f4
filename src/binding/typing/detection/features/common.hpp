// What the six feature analyzers' modules share in the binding: their
// result record, their tables read through the Python objects, and the
// details maps they build.
//
// Each analyzer module offers the classifier two functions: whether a
// feature object is the library's own, untouched (so the classifier may run
// it over its own snapshot), and its analysis over any Series.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "binding/function.hpp"
#include "binding/number.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/analyzer.hpp"
#include "core/typing/detection/features/interval_stats.hpp"

namespace velmora::binding {

using typing::detection::Flag;

// Makes FeatureResult in `m` (the interval_stats module, which defines it)
// and keeps what the analyzers share; the module's init calls it first.
void init_feature_common(nb::module_ m);

// A flag name as a str, made once per flag.
nb::handle flag_name(Flag flag);

// A new list of flag names.
nb::object flag_list(std::span<const Flag> flags);

// FeatureResult(score=score, flags=flags, details=details), the record as
// the analyzer's module names it at the call: the library's own, while its
// class stands as made, without running its __init__; a caller's (or a
// changed one) by calling it, noted in `run`.
nb::object feature_result(nb::handle module, nb::handle score, nb::handle flags, nb::handle details, Run& run);

// What a feature analyzer's module keeps: its class and the class's own
// analyze, against which the classifier recognises an untouched analyzer.
struct FeatureModule : ModuleBase {
    nb::object cls, analyze;
};

// An analysis of the series of `in` by the feature analyzer `self`.
using Analysis = nb::object (*)(nb::handle self, Series& in, Run& run);

// Adds analyze(self, analyzer): `analysis` over the analyzer object's series,
// with the help text `doc`.
ClassBuilder& add_analyze(ClassBuilder& members, Analysis analysis, const char* doc);

// Builds the class and keeps it and its analyze in the module's state.
void finish_feature_class(FeatureModule& module, ClassBuilder& members);

// A class table of flag values, in its order.
nb::dict flag_table(std::span<const typing::detection::FlagValue> rows);

// The two names every feature module imports, in this order: SessionAnalyzer
// and FeatureResult.
void import_analyzer_and_result(nb::module_ m);

// True while `feature` is an exact instance of the module's class whose
// analyze is the class's own, neither replaced nor shadowed, and whose
// attributes are read the ordinary way, with nothing of a caller's in the
// lookups. Asking runs nothing of a caller's.
bool own_feature(nb::handle feature, const FeatureModule& module);

// self.<table>.get(flag, 0.0) for each flag the core asks about, the
// attribute read afresh each time as a generator over the flags reads it;
// a read or lookup that may run code of a caller's is noted in the run.
// Floats go to the core as they are; any other value is kept, and the
// score is then the host's own from the values read.
class ObjectTable final : public typing::detection::FlagTable {
public:
    ObjectTable(nb::handle owner, nb::handle table, Run& run) : owner_(owner), table_(table), run_(run) {}

    double get(Flag flag) override;

    // The analyzer's score: the core's when every value read was a float;
    // otherwise the weighted flag score (min(1.0, max(0.0, sum(values)))) or,
    // when `largest`, the running max from 0.0, in the host's arithmetic.
    nb::object score(double core, bool largest);

private:
    nb::object value(Flag flag);

    nb::handle owner_, table_;
    Run& run_;
    std::vector<nb::object> values_;
    // The flags asked for after a value with arithmetic of its own: read only
    // as the score is made, after that value has been added or compared.
    std::vector<Flag> pending_;
    bool plain_ = true, deferring_ = false;
};

// min(1.0, max(0.0, x)) as the host picks, the winner returned itself.
Number unit_clamp(const Number& x);

// sum(<item(0), ..., item(n - 1)>) as the host's sum takes a generator: each
// item is made only when the sum asks for it, so that code of a caller's run
// by adding one item comes before the next is made, as in the expression.
nb::object lazy_sum(std::size_t n, const std::function<nb::object(std::size_t)>& item);

// Whether `keys` is an exact set or frozenset of exact str names only: a str
// looked up in it then compares with nothing of a caller's. Asking runs
// nothing (the set's own iterator).
bool str_set(nb::handle keys);

// n < bound, as the host compares an integer count with a caller's bound.
bool count_below(std::int64_t n, nb::handle bound, Run& run);

// numpy.polyfit's warning for a fit of lower rank than its order.
void warn_poorly_conditioned(Run& run);

// sum(values) / len(values) over a new list of `values`, with the host's
// sum and division, as a mean of flight times whose arithmetic is the
// host's own is formed; noted in `run` (numpy's warnings go to the
// caller's filters).
nb::object host_mean(std::span<const nb::handle> values, Run& run);

// numpy.std(values, ddof=ddof) and numpy.polyfit(x, y, degree), numpy's own
// functions as the library found them when it was imported, for values of
// a dtype the core does not compute in; noted in `run`.
nb::object numpy_std(nb::handle values, int ddof, Run& run);
nb::object numpy_polyfit(nb::handle x, nb::handle y, int degree, Run& run);

// A details map, filled in key order.
class Details {
public:
    Details();
    Details& set(nb::handle key, nb::handle value);
    Details& real(nb::handle key, double value);
    Details& number(nb::handle key, double value, num::Held held);
    Details& count(nb::handle key, std::int64_t value);
    nb::object take() { return std::move(dict_); }

private:
    nb::object dict_;
};

}  // namespace velmora::binding
