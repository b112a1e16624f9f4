// velmora.typing.detection.features.alternation_bias: AlternationBiasFeature.
//
// The hand map is asked for every letter pair through self._hand_map, as the
// analysis asks it, unless it is the library's own, untouched, map: then the
// built-in table answers. MIN_SAMPLE is read through the instance.
#include "binding/typing/detection/features/alternation_bias.hpp"

#include <optional>
#include <span>
#include <vector>

#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/registry.hpp"
#include "binding/state.hpp"
#include "binding/typing/detection/features/common.hpp"
#include "binding/typing/utils/hand_map.hpp"
#include "core/typing/detection/features/alternation_bias.hpp"

namespace velmora::binding {

using namespace nb::literals;
namespace det = typing::detection;

namespace {

ModuleState<FeatureModule> state("velmora.typing.detection.features.alternation_bias");

// self._hand_map.is_alternating(key_a, key_b), a lookup or missing-attribute
// error from any part of it skipping the pair; the answer's truth is asked
// outside that guard.
class Hands final : public det::HandQuery {
public:
    Hands(nb::handle self, Series& in, Run& run, bool table) : self_(self), in_(in), run_(run), table_(table) {}

    std::optional<bool> is_alternating(std::size_t index, const det::Digraph& pair) override {
        // A pair whose keys are not plain str letters is put to the map itself.
        if (table_ && pair.first != '?' && pair.second != '?') return det::HandQuery::is_alternating(index, pair);
        run_.caller_code = true;
        nb::object answer;
        try {
            nb::object hand_map = host::get(self_, name<"_hand_map">());
            auto [key_a, key_b] = in_.digraph_keys(index);
            answer = hand_map_answer(hand_map, key_a, key_b);
        } catch (nb::python_error& e) {
            if (e.matches(PyExc_KeyError) || e.matches(PyExc_AttributeError)) return std::nullopt;
            throw;
        }
        return host::truth(answer);
    }

private:
    nb::handle self_;
    Series& in_;
    Run& run_;
    bool table_;
};

// The means of flight times whose arithmetic is the host's, formed by it
// with its sum, division and subtraction, compared by it.
class ObjectMeans final : public det::HostMeans {
public:
    ObjectMeans(const std::vector<nb::object>& flights, Run& run) : flights_(flights), run_(run) {}

    void form(std::span<const std::size_t> alternating, std::span<const std::size_t> same_hand) override {
        alternating_mean = mean(alternating);
        same_hand_mean = mean(same_hand);
        difference = nb::steal(PyNumber_Subtract(same_hand_mean.ptr(), alternating_mean.ptr()));
        if (!difference) throw nb::python_error();
    }
    bool difference_below(double bound) override {
        if (PyFloat_CheckExact(difference.ptr())) return PyFloat_AS_DOUBLE(difference.ptr()) < bound;
        return host::test(difference, nb::float_(bound), Py_LT);
    }

    nb::object alternating_mean, same_hand_mean, difference;

private:
    nb::object mean(std::span<const std::size_t> side) {
        std::vector<nb::handle> values;
        values.reserve(side.size());
        for (std::size_t i : side) values.push_back(flights_[i]);
        return host_mean(values, run_);
    }

    const std::vector<nb::object>& flights_;
    Run& run_;
};

// Whether the built-in table may answer for self._hand_map: reading the
// attribute runs nothing of a caller's and finds an untouched HandMap, whose
// class's lookups run nothing of a caller's either.
bool table_answers(nb::handle self) {
    nb::object hand_map = host::quiet_attr(self, name<"_hand_map">());
    return hand_map && host::quiet_type(Py_TYPE(hand_map.ptr())) && hand_map_answers_from_table(hand_map);
}

}  // namespace

nb::object analyze_alternation_bias(nb::handle self, Series& in, Run& run) {
    Hands hands(self, in, run, table_answers(self));
    // n_alt < self.MIN_SAMPLE or n_same < self.MIN_SAMPLE, the attribute
    // read for each comparison made; a bad pair that ended the loop over the
    // digraphs is raised before that.
    const auto too_few = [&](std::int64_t n_alt, std::int64_t n_same) {
        in.digraphs_done();
        return count_below(n_alt, read(self, name<"MIN_SAMPLE">(), run), run) ||
               count_below(n_same, read(self, name<"MIN_SAMPLE">(), run), run);
    };
    // The digraphs are read first: their flight times tell whose arithmetic
    // forms the means.
    in.digraphs();
    const std::vector<nb::object>* flights = in.digraph_flights();
    std::optional<ObjectMeans> objects;
    if (flights) objects.emplace(*flights, run);
    const auto r = det::alternation_bias(in, hands, too_few, objects ? &*objects : nullptr);
    const det::AlternationBias& d = r.details;
    Details details;
    details.count(name<"n_alternating">(), d.n_alternating).count(name<"n_same_hand">(), d.n_same_hand);
    if (d.measured && objects) {
        details.set(name<"alternating_mean_ms">(), objects->alternating_mean)
            .set(name<"same_hand_mean_ms">(), objects->same_hand_mean)
            .set(name<"difference_ms">(), objects->difference);
    } else if (d.measured) {
        details.number(name<"alternating_mean_ms">(), d.alternating_mean_ms, d.alternating_held)
            .number(name<"same_hand_mean_ms">(), d.same_hand_mean_ms, d.same_hand_held)
            .number(name<"difference_ms">(), d.difference_ms, d.difference_held);
    }
    details.set(name<"confidence">(), d.measured ? name<"high">() : name<"low">());
    return feature_result(state->module, nb::float_(r.score), flag_list(r.flags), details.take(), run);
}

bool own_alternation_bias(nb::handle feature) { return own_feature(feature, *state); }

void init::typing_detection_alternation_bias(nb::module_ m) {
    FeatureModule& S = state.start(m);
    import_analyzer_and_result(m);
    m.attr("HandMap") = import_from("velmora.typing.utils.hand_map", "HandMap");

    ClassBuilder members(m, "AlternationBiasFeature",
                         "Judges whether letter pairs typed by alternating hands come faster than pairs typed by\n"
                         "one hand, as a person's do.");
    members.attr("MIN_SAMPLE", nb::int_(det::kMinSample))
        .method("__init__", [](nb::handle self, nb::handle hand_map) { host::set(self, name<"_hand_map">(), hand_map); },
                "def __init__(self, hand_map: HandMap)", nullptr, "self"_a.none(), "hand_map"_a.none());
    add_analyze(members, analyze_alternation_bias,
                "Compare the mean flight times of same-hand and alternating letter pairs.\n"
                "Returns a new FeatureResult: score 0.8 when same-hand pairs are more than 10 ms faster,\n"
                "else 0.5 when they are less than 10 ms slower, else 0.0; and 0.0 with confidence \"low\"\n"
                "under MIN_SAMPLE pairs of either kind.");
    finish_feature_class(S, members);
}

}  // namespace velmora::binding
