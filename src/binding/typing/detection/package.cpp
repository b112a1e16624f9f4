// velmora.typing.detection: the keystroke bot detection's public names.
#include "binding/registry.hpp"

namespace velmora::binding {

// Each name is re-exported from the module that defines it and listed in __all__. Importing this
// package therefore imports the analyzer and classifier modules.
void init::typing_detection(nb::module_ m) {
    m.attr("__doc__") = nb::str(
        "Keystroke bot detection: SessionAnalyzer derives the timing series of a keystroke list, "
        "six feature analyzers judge them and BotClassifier combines their scores into a verdict.");
    m.attr("SessionAnalyzer") = import_from("velmora.typing.detection.analyzer", "SessionAnalyzer");
    // BotClassifier and DetectionResult both come from the classifier module.
    for (const char* name : {"BotClassifier", "DetectionResult"})
        m.attr(name) = import_from("velmora.typing.detection.classifier", name);
    set_all(m, {"BotClassifier", "DetectionResult", "SessionAnalyzer"});
}

}  // namespace velmora::binding
