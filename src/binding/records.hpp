// Records are the host's own dataclasses, made from C++ at import time, so
// fields(), replace(), asdict(), equality, printing and frozen behaviour are
// exactly Python's. This header also holds the cheap ways in and out of them.
#pragma once

#include <nanobind/nanobind.h>

#include "binding/host.hpp"

#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace velmora::binding {

namespace nb = nanobind;

// One field of a record: its name, its annotation as text, and its default.
struct Field {
    const char* name;
    const char* type;
    enum { required, value, factory } kind = required;
    nb::object default_ = {};  // the value, or the factory to call

    static Field of(const char* name, const char* type) { return {name, type}; }
    static Field with_default(const char* name, const char* type, nb::object v) {
        return {name, type, value, std::move(v)};
    }
    static Field with_factory(const char* name, const char* type, nb::object f) {
        return {name, type, factory, std::move(f)};
    }
};

struct RecordOptions {
    bool frozen = false;
    nb::dict namespace_ = host::new_dict();  // methods and properties to add
};

// Makes a dataclass with dataclasses.make_dataclass, binds it in `m` and
// returns it. `doc` null leaves the dataclass's generated help text.
nb::object make_record(nb::module_& m, const char* name, const char* doc,
                       const std::vector<Field>& fields, RecordOptions options = {});

// Builds instances of a record class without running its Python __init__:
// the fields are stored straight into the instance, as __init__ would store
// them, at a fraction of the cost. For the library's own records only.
class RecordMaker {
public:
    RecordMaker() = default;
    // For a record class made by make_record; its fields are read from it.
    explicit RecordMaker(nb::handle cls);

    // Takes ownership of the values, one per field in order (a null value
    // stands for a failed conversion: its error is raised).
    nb::object operator()(std::initializer_list<PyObject*> values) const;

    // Whether the class's namespace still holds, where building and reading
    // an instance look, what it was made with: then
    // building an instance here is what calling the class does (no
    // replaced __init__ or __setattr__, no property over a field), and
    // reading its fields runs nothing of a caller's. Otherwise a caller
    // builds it by calling the class, as its Python does.
    bool stands() const { return namespace_ && namespace_->as_made(); }

    // Whether calling `cls` is what building an instance here does: `cls`
    // is this maker's class, and the class stands.
    bool builds(nb::handle cls) const { return cls.is(cls_) && stands(); }

    // cls(<field>=value, ...), one value per field in order: built here
    // where builds(cls), otherwise by calling `cls` with the values by
    // keyword, as the library's functions call their records.
    nb::object call(nb::handle cls, std::initializer_list<nb::handle> values) const;

private:
    static constexpr std::size_t kMostFields = 8;  // the most fields a record built by call() has
    // Takes ownership of the values, as operator() does.
    nb::object build(std::span<PyObject* const> values) const;

    nb::object cls_;
    std::vector<nb::object> names_;
    nb::object keywords_;  // the field names as a tuple, for a call by keyword
    std::shared_ptr<host::WatchedTable> namespace_;  // shared by copies: it is watched where it lies
};

// <name>(<field>=value, ...) as a function of `module` calls it: the global
// looked up now (the host's NameError when there is none), and built by
// `own` while it is still own's class, standing as made.
inline nb::object build_through(nb::handle module, nb::handle name, const RecordMaker& own,
                                std::initializer_list<nb::handle> values) {
    return own.call(host::global(module, name), values);
}

}  // namespace velmora::binding
