// The draw interface over a numpy Generator, or anything with its methods:
// each draw is a call of the object's own method, so numpy's stream and
// numpy's errors (a negative scale, say) come out unchanged.
#pragma once

#include <nanobind/nanobind.h>

#include "../core/draws.hpp"

namespace velmora::binding {

namespace nb = nanobind;

class GeneratorDraws final : public Draws {
public:
    explicit GeneratorDraws(nb::handle generator) : gen_(generator) {}

    double normal(double loc, double scale) override;
    void normal(double loc, double scale, std::span<double> out) override;
    double uniform(double low, double high) override;
    double random() override;
    double choice(std::span<const double> options) override;
    std::int64_t choice(std::int64_t n, std::span<const double> p) override;
    void standard_normal(std::span<double> out) override;

private:
    nb::handle gen_;
};

// numpy's process-wide generator, as the typing side draws from it: each
// draw is a call of the numpy.random function of that name, looked up on
// the numpy.random module when the draw is made, so numpy.random.seed() and
// a caller's replacement of those functions are obeyed.
class ModuleDraws final : public Draws {
public:
    ModuleDraws();

    double normal(double loc, double scale) override { return gen_.normal(loc, scale); }
    void normal(double loc, double scale, std::span<double> out) override {
        gen_.normal(loc, scale, out);
    }
    double uniform(double low, double high) override { return gen_.uniform(low, high); }
    double random() override { return gen_.random(); }
    double choice(std::span<const double> options) override { return gen_.choice(options); }
    std::int64_t choice(std::int64_t n, std::span<const double> p) override { return gen_.choice(n, p); }
    void standard_normal(std::span<double> out) override { gen_.standard_normal(out); }

private:
    // A module's functions are called like a generator's methods: the
    // attribute is fetched on every call.
    GeneratorDraws gen_;
};

// Copies a float sequence returned by a draw (a float64 array, or any
// sequence of numbers from a look-alike generator) into `out`; the lengths
// must agree.
void copy_doubles(nb::handle values, std::span<double> out);

// A float as a new reference, failing like the host.
PyObject* new_float(double v);
double to_double(nb::handle v);

}  // namespace velmora::binding
