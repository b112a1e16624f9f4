// The draw interface over a numpy Generator, or anything with its methods:
// each draw is a call of the object's own method, looked up when the draw is
// made, so numpy's stream and numpy's errors (a negative scale, say) come
// out unchanged and a caller's look-alike or patched method is obeyed.
#pragma once

#include <nanobind/nanobind.h>

#include <functional>

#include "core/draws.hpp"

namespace velmora::binding {

namespace nb = nanobind;

class GeneratorDraws final : public Draws {
public:
    // Draws on `generator` itself.
    explicit GeneratorDraws(nb::handle generator) : gen_(nb::borrow(generator)) {}
    // Draws on the object `fetch` returns, fetched when a draw first needs
    // it and kept for the rest of the call (a call that draws nothing never
    // asks).
    explicit GeneratorDraws(std::function<nb::object()> fetch) : fetch_(std::move(fetch)) {}

    // The generator drawn on, fetched now if not yet.
    nb::handle generator();

    double normal(double loc, double scale) override;
    void normal(double loc, double scale, std::span<double> out) override;
    double uniform(double low, double high) override;
    double random() override;
    double choice(std::span<const double> options) override;
    std::int64_t choice(std::int64_t n, std::span<const double> p) override;
    void standard_normal(std::span<double> out) override;

private:
    nb::object gen_;
    std::function<nb::object()> fetch_;
};

// numpy's process-wide generator, as the typing side draws from it: each
// draw calls the numpy.random function of that name, looked up on the
// numpy.random module when the draw is made, so numpy.random.seed() and a
// caller's replacement of those functions are obeyed.
GeneratorDraws module_draws();

}  // namespace velmora::binding
