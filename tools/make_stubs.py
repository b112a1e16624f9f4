"""Writes the type stubs of the package from the modules the extension makes.

The extension is one shared object, so type checkers and editors can read
nothing of it. This script imports it and writes one stub per module into
stubs/velmora/ (a package's as its __init__.pyi), from what the objects
carry at run time: each function's inspect.signature with its annotation
texts and simple defaults (and the return types of RETURN_TYPES where a
function declares none), each record's dataclass fields, each class's
methods, classmethods, staticmethods and properties in definition order,
the public tables with their annotated or evident types, the aliases,
__all__ and the help texts. Private functions and methods are written too,
each with its header; private tables, and the root's names other than its
surface, are not. The annotation texts are copied as they stand; each name
they use is imported from where the module got it, as its source would.

    python tools/make_stubs.py           writes stubs/velmora/
    python tools/make_stubs.py --check   exits 1 when they differ from what
                                         the imported module gives

The test suite regenerates them and compares, so the stubs cannot drift
from the headers.
"""

import argparse
import ast
import builtins
import dataclasses
import inspect
import math
import sys
import types
import typing
from pathlib import Path

STUBS = Path(__file__).resolve().parents[1] / "stubs"

# The root's own surface; the rest of its namespace is the extension's
# machinery and the test suite's hooks.
ROOT_NAMES = ("__version__", "mouse", "typing")

# Public instance attributes, which a class's __init__ sets and so no header
# shows, with their types as annotation texts in the class's module.
INSTANCE_ATTRIBUTES = {
    "velmora.mouse.detector.MovementDetector": {"threshold": "float"},
    "velmora.mouse.executor.MouseExecutor": {"speed_multiplier": "float"},
    "velmora.typing.simulation.engine.SimulationEngine": {
        "profile": "TypistProfile",
        "hand_map": "HandMap",
        "layout": "KeyboardLayout",
        "digraph_model": "DigraphTimingModel",
        "curve": "IntraWordCurve",
        "hesitation": "HesitationModel",
        "fatigue": "FatigueModel",
        "burst_pause_model": "BurstPauseModel",
        "error_injector": "ErrorInjector",
        "correction_model": "CorrectionModel",
    },
    "velmora.typing.simulation.timing.digraph.DigraphTimingModel": {
        "table": "dict[tuple[str, str], tuple[float, float, float, float]]",
    },
    "velmora.typing.simulation.timing.fatigue.FatigueModel": {
        "coefficient": "float",
        "keystroke_count": "int",
    },
    "velmora.typing.simulation.errors.injector.ErrorInjector": {
        "profile": "TypistProfile",
        "layout": "KeyboardLayout",
    },
    "velmora.typing.simulation.errors.correction.CorrectionModel": {"profile": "TypistProfile"},
}

# Return types, as annotation texts in the function's module, that the stubs
# give functions declared without one, so that a strict checker types their
# calls; at run time these stay unannotated.
RETURN_TYPES = {
    # It only sets the fatigue model's counter back to zero.
    "velmora.typing.simulation.engine.SimulationEngine.reset_session": "None",
    # The dwell of the second key and the flight after its release.
    "velmora.typing.simulation.timing.digraph.DigraphTimingModel.sample": "tuple[float, float]",
    # One neighbouring key, or None for a key with no neighbour on the grid.
    "velmora.typing.simulation.errors.keyboard_layout.KeyboardLayout.random_adjacent": "str | None",
    # The correction's events and the time at which the next key can be pressed.
    "velmora.typing.simulation.errors.correction.CorrectionModel.build_correction":
        "tuple[list[KeystrokeEvent], float]",
}

# What a record's class namespace holds that the dataclass machinery made.
_RECORD_MADE = {"__init__", "__repr__", "__eq__", "__hash__", "__setattr__", "__delattr__",
                "__match_args__", "__dataclass_fields__", "__dataclass_params__", "__getstate__",
                "__setstate__", "__replace__", "__annotate__", "__annotations__"}
# What any class namespace holds that is no member of the class's own.
_CLASS_MADE = {"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__",
               "__firstlineno__", "__static_attributes__", "__annotations__"}


def library_modules():
    """The package's modules, in the order they finished loading."""
    import velmora  # noqa: F401  (builds the whole tree)

    return [(name, module) for name, module in sys.modules.items()
            if name == "velmora" or name.startswith("velmora.")]


def is_alias(value):
    """A subscripted typing form bound to a name: an alias for annotations."""
    return (typing.get_origin(value) is not None and bool(typing.get_args(value))
            and not isinstance(value, type))


def infer(value):
    """The type a checker infers for a constant of this value, as text; None
    where no one type fits its elements."""
    for kind in (bool, int, float, str):
        if type(value) is kind:
            return kind.__name__
    if type(value) is tuple:
        parts = [infer(v) for v in value]
        return None if not parts or None in parts else f"tuple[{', '.join(parts)}]"
    if type(value) in (list, set, frozenset):
        parts = {infer(v) for v in value}
        return f"{type(value).__name__}[{parts.pop()}]" if len(parts) == 1 and None not in parts else None
    if type(value) is dict:
        keys, values = {infer(k) for k in value}, {infer(v) for v in value.values()}
        if len(keys) == len(values) == 1 and None not in keys | values:
            return f"dict[{keys.pop()}, {values.pop()}]"
    return None


def default_text(value):
    if value is None or type(value) in (bool, int, str) or (type(value) is float and math.isfinite(value)):
        return repr(value)
    return "..."


def docstring(doc, indent):
    """A help text as the docstring of a stub, indented under its header."""
    if not doc:
        return []
    text = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if text.endswith('"'):
        text = text[:-1] + '\\"'
    lines = f'"""{text}"""'.split("\n")
    return [indent + line if line else "" for line in lines]


class _Text:
    """Shows as the text given: an annotation text or a default in a header."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


class ModuleStub:
    """The stub of one module: its imports, then its names in the order its
    namespace binds them."""

    def __init__(self, name, modules):
        self.name, self.module = name, modules[name]
        self.ns = vars(self.module)
        self.modules = modules  # name -> module, in load order
        self.imports = {}  # module -> names taken from it
        self.module_imports = {}  # name -> module bound under it
        self.blocks = []  # (lines, is one line)

    # Where a name the stub uses comes from.

    def home_of_alias(self, attr, value):
        """The module that made an alias: the first loaded that binds it, as
        every other takes it from there."""
        return next(name for name, module in self.modules.items() if vars(module).get(attr) is value)

    def take(self, module, attr):
        self.imports.setdefault(module, set()).add(attr)

    def need(self, attr):
        """Makes the name `attr`, as the module's namespace binds it, usable
        in the stub."""
        if attr not in self.ns:
            if hasattr(builtins, attr):
                return
            raise LookupError(f"{self.name}: {attr!r} is not bound in the module")
        value = self.ns[attr]
        if isinstance(value, types.ModuleType):
            self.module_imports[attr] = value.__name__
        elif is_alias(value):
            if (home := self.home_of_alias(attr, value)) != self.name:
                self.take(home, attr)
        elif (home := getattr(value, "__module__", None)) == self.name:
            pass  # defined here
        elif home is not None and getattr(sys.modules.get(home), attr, None) is value:
            self.take(home, attr)
        elif getattr(typing, attr, None) is value:  # List, Optional, Literal, ...
            self.take("typing", attr)
        else:
            raise LookupError(f"{self.name}: cannot tell where {attr!r} comes from")

    def annotation(self, text):
        """An annotation text as it stands, its names imported."""
        for node in ast.walk(ast.parse(text, mode="eval")):
            if isinstance(node, ast.Name):
                self.need(node.id)
        return text

    # What the stub says.

    def header(self, fn, name, indent):
        signature = inspect.signature(fn)
        parameters = [p.replace(
            annotation=p.empty if p.annotation is p.empty else _Text(self.annotation(p.annotation)),
            default=p.empty if p.default is p.empty else _Text(default_text(p.default)))
            for p in signature.parameters.values()]
        returned = signature.return_annotation
        if (added := RETURN_TYPES.get(f"{self.name}.{fn.__qualname__}")) is not None:
            if returned is not signature.empty:
                raise LookupError(f"{self.name}.{fn.__qualname__} declares its own return type")
            returned = added
        returned = signature.empty if returned is signature.empty else _Text(self.annotation(returned))
        text = str(signature.replace(parameters=parameters, return_annotation=returned))
        doc = docstring(fn.__doc__, indent + "    ")
        return [f"{indent}def {name}{text}:" + ("" if doc else " ...")] + doc

    def alias_text(self, value):
        if isinstance(value, type):
            if hasattr(builtins, value.__name__) and getattr(builtins, value.__name__) is value:
                return value.__name__
            attr = next(attr for attr, bound in self.ns.items() if bound is value)
            self.need(attr)
            return attr
        name = getattr(value, "_name", None) or typing.get_origin(value).__name__
        if not hasattr(builtins, name):
            self.take("typing", name)
        return f"{name}[{', '.join(self.alias_text(a) for a in typing.get_args(value))}]"

    def constant_type(self, value, annotations):
        """A table's type: the annotation of a public name that binds it,
        else what its value shows."""
        for attr, text in annotations.items():
            if self.ns.get(attr) is value and not attr.startswith("_"):
                return self.annotation(text)
        return infer(value)

    def members(self, cls, skip):
        lines = []
        for key, member in vars(cls).items():
            if key in skip or key in _CLASS_MADE or (key.startswith("__") and key != "__init__"):
                continue
            for kind in (classmethod, staticmethod, property):
                if isinstance(member, kind):
                    fn = member.fget if kind is property else member.__func__
                    lines += ["", f"    @{kind.__name__}"] + self.header(fn, key, "    ")
                    break
            else:
                if callable(member):
                    lines += [""] + self.header(member, key, "    ")
                elif not key.startswith("_") and (kind := self.constant_type(
                        member, self.ns.get("__annotations__") or {})) is not None:
                    lines.append(f"    {key}: {kind}")
        return lines

    def record(self, name, cls):
        self.take("dataclasses", "dataclass")
        params, usual = cls.__dataclass_params__, dataclasses.make_dataclass("_", []).__dataclass_params__
        options = [f"{key}={getattr(params, key)!r}" for key in
                   ("init", "repr", "eq", "order", "unsafe_hash", "frozen", "match_args", "kw_only", "slots")
                   if getattr(params, key) != getattr(usual, key)]
        lines = ["@dataclass" + (f"({', '.join(options)})" if options else ""), f"class {name}:"]
        # The help text the dataclass machinery writes for a record without one.
        made_doc = cls.__name__ + str(inspect.signature(cls)).replace(" -> None", "")
        lines += docstring(None if cls.__doc__ == made_doc else cls.__doc__, "    ")
        for f in dataclasses.fields(cls):
            line = f"    {f.name}: {self.annotation(f.type)}"
            if f.default is not dataclasses.MISSING:
                line += f" = {default_text(f.default)}"
            elif f.default_factory is not dataclasses.MISSING:
                line += " = ..."
            lines.append(line)
        lines += self.members(cls, skip=_RECORD_MADE | {f.name for f in dataclasses.fields(cls)})
        return lines

    def plain_class(self, name, cls):
        bases = [b for b in cls.__bases__ if b is not object]
        for base in bases:
            self.need(base.__name__)
        lines = [f"class {name}" + (f"({', '.join(b.__name__ for b in bases)})" if bases else "") + ":"]
        lines += docstring(cls.__doc__, "    ")
        attributes = INSTANCE_ATTRIBUTES.get(f"{self.name}.{name}", {})
        lines += [f"    {attr}: {self.annotation(text)}" for attr, text in attributes.items()]
        lines += self.members(cls, skip=set())
        if len(lines) == 1:
            lines[0] += " ..."
        elif lines[1] == "":
            del lines[1]
        return lines

    def private_alias_used(self, attr):
        """Whether a public annotation of the module uses the private alias."""
        texts = [t for a, t in (self.ns.get("__annotations__") or {}).items() if not a.startswith("_")]
        return any(isinstance(node, ast.Name) and node.id == attr
                   for text in texts for node in ast.walk(ast.parse(text, mode="eval")))

    def stub_of(self, attr, value, exported):
        """The lines that stub the name `attr`, or None; imports what they use."""
        annotations = self.ns.get("__annotations__") or {}
        own = getattr(value, "__module__", None) == self.name
        if isinstance(value, types.ModuleType):
            if exported:
                self.take(self.name, attr)
        elif is_alias(value):
            if self.home_of_alias(attr, value) == self.name:
                if not attr.startswith("_") or self.private_alias_used(attr):
                    return [f"{attr} = {self.alias_text(value)}"]
            elif exported:
                self.need(attr)
        elif isinstance(value, type) and own:
            return self.record(attr, value) if dataclasses.is_dataclass(value) else self.plain_class(attr, value)
        elif callable(value) and own:
            return self.header(value, attr, "")
        elif exported:
            if (home := next((n for n, m in self.modules.items()
                              if n != self.name and vars(m).get(attr) is value), None)):
                self.take(home, attr)
            else:
                self.need(attr)
        elif not callable(value) and not attr.startswith("_") or attr in _PUBLIC_DUNDERS:
            kind = self.annotation(annotations[attr]) if attr in annotations else infer(value)
            if kind is not None:
                return [f"{attr}: {kind}"]
        return None

    def text(self):
        exported = list(self.ns.get("__all__", []))
        body = []
        for attr, value in self.ns.items():
            if attr in _MODULE_MADE or (self.name == "velmora" and attr not in ROOT_NAMES):
                continue
            lines = self.stub_of(attr, value, attr in exported)
            if lines:
                # A blank line around every class and function.
                small = ":" in lines[0].split("=")[0] and not lines[0].startswith(("def ", "class ", "@"))
                small = small or " = " in lines[0] and len(lines) == 1
                if body and not (small and body[-1][1]):
                    body.append(([""], True))
                body.append((lines, small))
        out = docstring(self.module.__doc__, "")
        if out:
            out.append("")
        out += [f"import {m}" if m == a else f"import {m} as {a}" for a, m in sorted(self.module_imports.items())]
        out += [f"from {home} import {', '.join(sorted(names))}" for home, names in sorted(self.imports.items())]
        if exported:
            out += ["", "__all__ = [" + ", ".join(f'"{n}"' for n in exported) + "]"]
        if body:
            out += [""] if out else []
            out += [line for lines, _ in body for line in lines]
        while out and out[0] == "":
            del out[0]
        return "\n".join(out) + "\n" if out else ""


# What the import system and the host put into a module's namespace.
_MODULE_MADE = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__path__", "__file__",
                "__cached__", "__builtins__", "__all__", "__annotations__"}
_PUBLIC_DUNDERS = {"__version__"}


def generate():
    """{path under stubs/: text} for every module of the package."""
    modules = dict(library_modules())
    out = {}
    for name, module in modules.items():
        path = name.replace(".", "/") + ("/__init__.pyi" if hasattr(module, "__path__") else ".pyi")
        out[path] = ModuleStub(name, modules).text()
    out["velmora/py.typed"] = ""
    return dict(sorted(out.items()))


def committed(root=STUBS):
    """{path under stubs/: text} of the stubs as they stand."""
    return {p.relative_to(root).as_posix(): p.read_text(encoding="utf-8")
            for p in sorted(root.rglob("*")) if p.is_file()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    made = generate()
    if args.check:
        standing = committed()
        differ = sorted(p for p in set(made) | set(standing) if made.get(p) != standing.get(p))
        for path in differ:
            print(f"differs from the module: stubs/{path}", file=sys.stderr)
        return 1 if differ else 0
    for path in set(committed()) - set(made):
        (STUBS / path).unlink()
    for path, text in made.items():
        (STUBS / path).parent.mkdir(parents=True, exist_ok=True)
        (STUBS / path).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
