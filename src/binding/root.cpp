// velmora and velmora._version.
#include "binding/function.hpp"
#include "binding/host.hpp"
#include "binding/numpy_draws.hpp"
#include "binding/registry.hpp"
#include "binding/roads.hpp"

#include "core/npmath.hpp"
#include "core/numeric.hpp"

namespace velmora::binding {

namespace {

constexpr const char* kRootDoc =
    "velmora \u2014 behaviourally realistic simulation of human input, with bot detection.\n"
    "\n"
    "Two domains, one consistent API:\n"
    "\n"
    "    velmora.mouse   \u2014 human-like mouse trajectory generation (HumanMouse),\n"
    "                      replay (MouseExecutor) and detection (MovementDetector).\n"
    "    velmora.typing  \u2014 human-like keystroke simulation (SimulationEngine) and\n"
    "                      keystroke-based bot detection (BotClassifier).\n"
    "\n"
    "Both subpackages are data generators: they produce timed event data\n"
    "(trajectories / keystroke events) and never touch the OS by default. Cursor\n"
    "replay is opt-in via velmora.mouse.MouseExecutor (requires the `mouse-control`\n"
    "extra).\n"
    "\n"
    "Quick start:\n"
    "\n"
    "    from velmora.mouse import HumanMouse, MovementDetector\n"
    "    from velmora.typing import SimulationEngine, BotClassifier, TypistProfile\n";

}  // namespace

// The build passes the package's version.
void init::version(nb::module_ m) { m.attr("__version__") = host::str(VELMORA_VERSION); }

// The order matters: the root goes into sys.modules and gets its spec before any submodule is
// made, the subpackages and test hooks follow, and the finder goes on sys.meta_path last, once
// every module it answers for is made.
void load_root(nb::module_ root) {
    // The core's few failures surface as the host's own exceptions; the
    // translator is registered once for the process, however often the root
    // is made.
    static const bool translating = (nb::register_exception_translator([](const std::exception_ptr& p, void*) {
        // Rethrowing sorts the core's exceptions by type; any other type leaves this lambda
        // uncaught, for the other translators.
        try {
            std::rethrow_exception(p);
        } catch (const ZeroDivision& e) {
            PyErr_SetString(PyExc_ZeroDivisionError, e.what());
        } catch (const num::LinAlgError& e) {
            // numpy's own class, found once and kept for the process.
            static PyObject* linalg_error = nullptr;
            // If numpy.linalg cannot be imported, or lacks the class, the error that step set is
            // the one raised, and the lookup is tried again on the next failure.
            if (!linalg_error) {
                PyObject* linalg = PyImport_ImportModule("numpy.linalg");
                if (!linalg) return;
                linalg_error = PyObject_GetAttrString(linalg, "LinAlgError");
                Py_DECREF(linalg);
                if (!linalg_error) return;
            }
            PyErr_SetString(linalg_error, e.what());
        }
    }), true);
    // The registration returns nothing; the comma operator makes `true` the static's value, so the
    // call runs only on the first load_root, and this cast only silences the unused variable.
    static_cast<void>(translating);

    // The import system files the extension under its name only after this
    // returns; the subpackages must find their parent while loading.
    nb::object modules = nb::module_::import_("sys").attr("modules");
    // import() of a child first imports its parent, and looks for "velmora" in sys.modules; filing
    // the root here ends that recursion at this object.
    modules["velmora"] = root;
    // This comes before any module is made, because set_module_attrs takes each module's origin
    // from the root's spec.
    set_root_spec(root);
    root.attr("__package__") = host::str("velmora");
    set_builtins(root);

    root.attr("__doc__") = host::str(kRootDoc);
    // import() makes velmora._version and also binds it on the root as `_version`.
    root.attr("__version__") = import_from("velmora._version", "__version__");
    root.attr("mouse") = import("velmora.mouse");
    root.attr("typing") = import("velmora.typing");
    set_all(root, {"__version__", "mouse", "typing"});
    def(root, "_roads",
        [] {
            nb::dict counts = host::new_dict();
// One entry per road, e.g. counts["drawn in C"] = road_counts[2], keyed by the name the tests
// read.
#define VELMORA_ROAD(road, name) counts[name] = road_counts[static_cast<std::size_t>(Road::road)];
            VELMORA_ROADS(VELMORA_ROAD)
#undef VELMORA_ROAD
            return counts;
        },
        "def _roads() -> dict",
        "For the test suite: how often each of the library's roads was taken in this process.");
    def(root, "_draws_in_c",
        [](nb::str built, nb::str running) { return distributions_match(host::utf8(built), host::utf8(running)); },
        "def _draws_in_c(built: str, running: str) -> bool",
        "For the test suite: whether draws on a numpy Generator are made in C by the module built against "
        "numpy `built` where numpy `running` runs it.",
        nb::arg("built"), nb::arg("running"));
    root.attr("_built_with_numpy") = host::str(VELMORA_NUMPY_VERSION);
    def_member_loader(root);
    // Modules already loaded above come straight from sys.modules; only the rest are made here.
    import_rest();
    install_finder();
}

}  // namespace velmora::binding

// The extension's init entry point; each fresh import of the extension runs load_root on a new
// module object.
NB_MODULE(velmora, m) { velmora::binding::load_root(m); }
