// velmora._shared.rng: make_rng.
#include "binding/function.hpp"
#include "binding/registry.hpp"

namespace velmora::binding {

using namespace nb::literals;

// numpy is bound as `np`, the name the signature's annotation uses.
void init::shared_rng(nb::module_ m) {
    m.attr("np") = nb::module_::import_("numpy");
    nb::module_ random = nb::module_::import_("numpy.random");
    // numpy.random is looked up once and captured; the seed goes to default_rng as given, so None
    // makes an unseeded Generator.
    def(m, "make_rng",
        [random](nb::handle seed) { return random.attr("default_rng")(seed); },
        "def make_rng(seed: int | None = None) -> np.random.Generator",
        "Return a seeded Generator. None = non-deterministic.", "seed"_a = nb::none());
}

}  // namespace velmora::binding
