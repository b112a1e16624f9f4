// velmora.typing.utils: the typing utilities' public names.
#include "binding/registry.hpp"

namespace velmora::binding {

void init::typing_utils(nb::module_ m) {
    for (const char* name : {"bernoulli", "coefficient_of_variation", "fit_gaussian", "ks_test_uniformity",
                             "sample_dwell", "sample_flight", "truncated_gaussian"})
        m.attr(name) = import_from("velmora.typing.utils.distributions", name);
    m.attr("HandMap") = import_from("velmora.typing.utils.hand_map", "HandMap");
    m.attr("word_frequency_rank") = import_from("velmora.typing.utils.text_metrics", "word_frequency_rank");
    set_all(m, {"HandMap", "truncated_gaussian", "sample_dwell", "sample_flight", "bernoulli",
                "fit_gaussian", "coefficient_of_variation", "ks_test_uniformity", "word_frequency_rank"});
}

}  // namespace velmora::binding
