"""What every module of the package is to the import system."""

import importlib
import importlib.util
import sys


def check_import_attributes(name, is_package):
    """The module is found, named and reloaded as one the import system
    loaded: its spec, loader, package and search locations agree, and a
    reload returns it with every name bound as before."""
    module = sys.modules[name]
    spec = module.__spec__
    assert importlib.util.find_spec(name) is spec and spec.name == name
    assert module.__loader__ is spec.loader is not None
    assert module.__package__ == spec.parent == (name if is_package else name.rpartition(".")[0])
    assert (spec.submodule_search_locations is not None) == is_package == hasattr(module, "__path__")
    if is_package:
        assert module.__path__ is spec.submodule_search_locations
    if name != "velmora":
        assert (spec.origin, spec.has_location) == (sys.modules["velmora"].__spec__.origin, False)
    before = dict(vars(module))
    assert importlib.reload(module) is module and sys.modules[name] is module
    assert module.__spec__ is spec and module.__loader__ is spec.loader
    if is_package:
        assert module.__path__ is spec.submodule_search_locations
    after = vars(module)
    assert list(after) == list(before)
    # The import system rebinds the names it sets, with equal values.
    assert all(after[k] is before[k] or (k.startswith("__") and after[k] == before[k]) for k in before)
