// numpy's array kernels over float64 vectors, reproduced with numpy's own
// order of operations, edge handling and tie rules: linspace, diff, gradient,
// convolve "same", std, trapezoid, max and argmax.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velmora::num {

// numpy.linspace(start, stop, n): start + i * ((stop - start) / (n - 1)),
// the last value exactly `stop`.
std::vector<double> linspace(double start, double stop, std::size_t n);

// numpy.diff: the n - 1 successive differences a[i + 1] - a[i].
std::vector<double> diff(std::span<const double> a);

// numpy.gradient(f, x) with sample coordinates x, first-order ends. When all
// steps of x compare equal to the first one, numpy switches to the scalar
// spacing formulas, and so does this. Needs f.size() == x.size() >= 2.
std::vector<double> gradient(std::span<const double> f, std::span<const double> x);

// numpy.convolve(a, v, mode="same"): max(len) values, centred on the full
// convolution, each a left-to-right sum of the overlapping products (the
// shorter operand is the kernel, as numpy swaps them).
std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v);

// numpy.std(a, ddof=ddof): the square root of the pairwise sum of squared
// deviations from the pairwise mean, over max(n - ddof, 0).
double np_std(std::span<const double> a, int ddof = 0);

// numpy.trapezoid(y, x): the pairwise sum of diff(x) * (y[1:] + y[:-1]) / 2.0.
double trapezoid(std::span<const double> y, std::span<const double> x);

// numpy.max: NaN wins wherever it stands. Needs a non-empty run.
double np_max(std::span<const double> a);

// numpy.argmax: the first maximum, or the first NaN. Needs a non-empty run.
std::size_t argmax(std::span<const double> a);

}  // namespace velmora::num
