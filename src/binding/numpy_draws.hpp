// The draw interface over a numpy Generator, or anything with its methods.
//
// An exact numpy.random.Generator is drawn from in C, on its bit generator
// through numpy's own distribution functions and under its lock, so each
// draw is the very number (and leaves the very state) the Generator method
// would, without a call into Python. Anything else (a subclass, a recording
// fake, a RandomState, numpy.random itself) has each draw made by calling
// the object's own method, looked up when the draw is made, so numpy's
// stream and errors come out unchanged and a caller's look-alike or patched
// method is obeyed.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <functional>
#include <memory>

#include "core/draws.hpp"

namespace velmora::binding {

namespace nb = nanobind;

class GeneratorDraws final : public Draws {
public:
    // Draws on `generator` itself.
    explicit GeneratorDraws(nb::handle generator);
    // Draws on the object `fetch` returns, fetched when a draw first needs
    // it and kept for the rest of the call (a call that draws nothing never
    // asks).
    explicit GeneratorDraws(std::function<nb::object()> fetch);
    ~GeneratorDraws();
    GeneratorDraws(GeneratorDraws&&) noexcept;

    // The generator drawn on, fetched now if not yet.
    nb::handle generator();
    // Lets go of the generator's lock before control passes to a caller's
    // code (a replaced stage); the next draw takes it again.
    void unlock() noexcept;
    // For a long run of draws from numpy's process-wide generator during
    // which no code of a caller's runs: its normals are made in C too, and
    // numpy.random's functions are looked at once.
    void draw_normals_in_c() { native_normals_ = true; }

    double normal(double loc, double scale) override;
    void normal(double loc, double scale, std::span<double> out) override;
    double uniform(double low, double high) override;
    double random() override;
    double choice(std::span<const double> options) override;
    std::int64_t choice(std::int64_t n, std::span<const double> p) override;
    void standard_normal(std::span<double> out) override;

    // The bit generator of an exact numpy Generator, drawn from in C; and
    // numpy's process-wide RandomState, drawn from in C with its legacy
    // algorithms.
    struct Native;
    struct Legacy;

private:
    friend GeneratorDraws module_draws();
    Native* native();
    // The RandomState, while numpy.random.<function> is still its method `own`.
    Legacy* legacy(nb::handle function, nb::handle own);

    nb::object gen_;
    std::function<nb::object()> fetch_;
    bool looked_ = false;  // whether the generator's kind was settled
    bool module_ = false;  // drawing through numpy.random's functions
    bool native_normals_ = false;
    std::array<PyObject*, 3> genuine_{};  // numpy.random's own methods, found so
    std::unique_ptr<Native> native_;
    std::unique_ptr<Legacy> legacy_;
};

// numpy's process-wide generator, as the typing side draws from it: each
// draw calls the numpy.random function of that name, looked up on the
// numpy.random module when the draw is made, so numpy.random.seed() and a
// caller's replacement of those functions are obeyed.
GeneratorDraws module_draws();

}  // namespace velmora::binding
