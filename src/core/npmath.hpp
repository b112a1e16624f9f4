// numpy's array kernels over float64 vectors, reproduced with numpy's own
// order of operations, edge handling and tie rules: linspace, diff, gradient,
// convolve "same", std, trapezoid, max and argmax.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velmora::num {

// numpy's pairwise summation (as num::np_sum) over value(i) for i < n, for
// sums of values computed on the fly rather than stored.
template <typename Value>
double pairwise_sum(std::size_t n, const Value& value, std::size_t first = 0) {
    if (n < 8) {
        double res = -0.0;
        for (std::size_t i = 0; i < n; ++i) res += value(first + i);
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t k = 0; k < 8; ++k) r[k] = value(first + k);
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (std::size_t k = 0; k < 8; ++k) r[k] += value(first + i + k);
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += value(first + i);
        return res;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(n2, value, first) + pairwise_sum(n - n2, value, first + n2);
}

// numpy.sum over computed values: the identity first, then the pairwise sum.
template <typename Value>
double np_sum_of(std::size_t n, const Value& value) {
    return 0.0 + pairwise_sum(n, value);
}

// numpy.linspace(start, stop, n): start + i * ((stop - start) / (n - 1)),
// the last value exactly `stop`.
std::vector<double> linspace(double start, double stop, std::size_t n);

// numpy.diff: the n - 1 successive differences a[i + 1] - a[i].
std::vector<double> diff(std::span<const double> a);

// numpy.gradient(f, x) with sample coordinates x, first-order ends, for two
// functions sampled at the same x at once; emit(i, gradient of fx at i,
// gradient of fy at i) is called for every sample. When all steps of x
// compare equal to the first one, numpy switches to the scalar spacing
// formulas, and so does this. Needs fx, fy and x of one length >= 2.
template <typename Emit>
void gradient2(std::span<const double> fx, std::span<const double> fy, std::span<const double> x,
               const Emit& emit) {
    const std::size_t n = x.size();
    const double h = x[1] - x[0];
    bool uniform = true;
    for (std::size_t i = 1; i + 1 < n; ++i) uniform = uniform && (x[i + 1] - x[i]) == h;
    const double h0 = h, hn = x[n - 1] - x[n - 2];
    emit(std::size_t{0}, (fx[1] - fx[0]) / h0, (fy[1] - fy[0]) / h0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (uniform) {
            emit(i, (fx[i + 1] - fx[i - 1]) / (2.0 * h), (fy[i + 1] - fy[i - 1]) / (2.0 * h));
            continue;
        }
        const double p = x[i] - x[i - 1], q = x[i + 1] - x[i];
        const double a = -q / (p * (p + q));
        const double b = (q - p) / (p * q);
        const double c = p / (q * (p + q));
        emit(i, a * fx[i - 1] + b * fx[i] + c * fx[i + 1], a * fy[i - 1] + b * fy[i] + c * fy[i + 1]);
    }
    emit(n - 1, (fx[n - 1] - fx[n - 2]) / (uniform ? h : hn), (fy[n - 1] - fy[n - 2]) / (uniform ? h : hn));
}

// numpy.gradient(f, x), as above for one function.
std::vector<double> gradient(std::span<const double> f, std::span<const double> x);

// numpy.convolve(a, v, mode="same"): max(len) values, centred on the full
// convolution, each a left-to-right sum of the overlapping products (the
// shorter operand is the kernel, as numpy swaps them).
std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v);

// numpy.convolve(a, numpy.full(m, c), mode="same") in time linear in len(a)
// for any m. Kernels shorter than 16 are summed as numpy sums them; longer
// ones (where numpy's BLAS dot products reorder the additions too) slide one
// running double-double sum along, which gives each window's sum correctly
// rounded whenever it fits in 106 bits, so equal windows give equal values.
std::vector<double> convolve_same_uniform(std::span<const double> a, std::size_t m, double c);

// numpy.mean and numpy.std(a, ddof=ddof): the square root of the pairwise sum
// of squared deviations from the pairwise mean, over max(n - ddof, 0).
double np_std(std::span<const double> a, int ddof = 0);

// numpy.trapezoid(y, x): the pairwise sum of diff(x) * (y[1:] + y[:-1]) / 2.0.
double trapezoid(std::span<const double> y, std::span<const double> x);

// numpy.trapezoid(y, numpy.linspace(0, 1, len(y))) without the abscissae.
double trapezoid_unit(std::span<const double> y);

// numpy.max: NaN wins wherever it stands. Needs a non-empty run.
double np_max(std::span<const double> a);

// numpy.argmax: the first maximum, or the first NaN. Needs a non-empty run.
std::size_t argmax(std::span<const double> a);

}  // namespace velmora::num
