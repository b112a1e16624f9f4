// numpy's array routines, reproduced where results must agree with a numpy
// program: the same elements, the same order of operations, the same errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::np {

// numpy.linspace(start, stop, num): element k is k * step + start with
// step = (stop - start) / (num - 1), the last element exactly `stop`. A zero
// step (a denormal span) takes numpy's (k / div) * delta form. A negative
// count fails with numpy's ValueError text (std::invalid_argument).
std::vector<double> linspace(double start, double stop, std::int64_t num);

// numpy.diff of a vector.
std::vector<double> diff(std::span<const double> a);

// The coefficients numpy.gradient(f, x) uses for coordinates `x`, computed
// once and applied to any f of the same length (the x and y of a path share
// one time grid). Needs at least two coordinates.
class Gradient {
public:
    explicit Gradient(std::span<const double> x);
    std::vector<double> operator()(std::span<const double> f) const;

private:
    std::vector<double> dx_;  // one value when the spacing is uniform
    std::vector<double> a_, b_, c_;
};

// numpy.convolve(a, v, mode="same"): output length max(len a, len v), each
// output the dot product of the overlapping samples, summed in the order
// numpy's own correlation loops take them, starting from 0.0. numpy hands
// some of these dot products to BLAS, whose summation order and use of fused
// multiply-add depend on the CPU; there results may differ in the last bit.
std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v);

// numpy.convolve(a, ones(window) / window, mode="same") for a window no
// longer than `a`, in time independent of the window: a running sum kept
// with compensation, so it agrees with the direct sum to rounding.
std::vector<double> running_mean_same(std::span<const double> a, std::size_t window);

// Throws numpy's error for two one-dimensional operands of different lengths
// combined element by element.
[[noreturn]] void broadcast_error(std::size_t a, std::size_t b);

// Throws numpy's IndexError text for index `i` of an axis of length `size`.
[[noreturn]] void index_error(std::int64_t i, std::size_t size);

}  // namespace velmora::np
