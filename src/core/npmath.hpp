// numpy's array kernels over float64 vectors, reproduced with numpy's own
// order of operations, edge handling, tie rules and error texts: linspace,
// diff, gradient, convolve "same", std, trapezoid over [0, 1], max, argmax, min
// and polyfit. The kernels that take a Poll poll with it as they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "numeric.hpp"
#include "poll.hpp"

namespace velmora::num {

// numpy.linspace(start, stop, num): element k is k * step + start with
// step = (stop - start) / (num - 1), the last element exactly `stop`. A zero
// step (a denormal span) takes numpy's (k / div) * delta form. A negative
// count fails with numpy's ValueError text (std::invalid_argument).
std::vector<double> linspace(double start, double stop, std::int64_t num, Poll poll = nullptr);

// numpy.diff: the n - 1 successive differences a[i + 1] - a[i].
std::vector<double> diff(std::span<const double> a, Poll poll = nullptr);

// The coefficients numpy.gradient(f, x) uses for coordinates `x`, computed
// once and applied to any f of the same length (the x and y of a path share
// one time grid). Needs at least two coordinates. Every application polls
// with the `poll` given here.
class Gradient {
public:
    explicit Gradient(std::span<const double> x, Poll poll = nullptr);
    std::vector<double> operator()(std::span<const double> f) const;

private:
    Poll poll_;
    std::vector<double> dx_;  // one value when the spacing is uniform
    std::vector<double> a_, b_, c_;
};

// numpy.convolve(a, v, mode="same"): output length max(len a, len v), each
// output the dot product of the overlapping samples, summed in the order
// numpy's own correlation loops take them, starting from 0.0. numpy hands
// some of these dot products to BLAS, whose summation order and use of fused
// multiply-add depend on the CPU; there results may differ in the last bit.
std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v,
                                  Poll poll = nullptr);

// numpy.convolve(a, numpy.full(m, c), mode="same") in time linear in len(a)
// for any m. Kernels shorter than 16 are summed as numpy sums them; longer
// ones (where numpy's BLAS dot products reorder the additions too) slide one
// running double-double sum along, which gives each window's sum correctly
// rounded whenever it fits in 106 bits, so equal windows give equal values.
std::vector<double> convolve_same_uniform(std::span<const double> a, std::size_t m, double c,
                                          Poll poll = nullptr);

// numpy.mean and numpy.std(a, ddof=ddof): the square root of the pairwise sum
// of squared deviations from the pairwise mean, over max(n - ddof, 0).
double np_std(std::span<const double> a, int ddof = 0);

// numpy.trapezoid(y, numpy.linspace(0, 1, len(y))) without the abscissae.
double trapezoid_unit(std::span<const double> y);

// numpy.max: NaN wins wherever it stands. Needs a non-empty run.
double np_max(std::span<const double> a);

// numpy.argmax: the first maximum, or the first NaN. Needs a non-empty run.
std::size_t argmax(std::span<const double> a);

// Throws numpy's error for two one-dimensional operands of different lengths
// combined element by element.
[[noreturn]] void broadcast_error(std::size_t a, std::size_t b);

// The length of two one-dimensional operands combined element by element:
// equal lengths, or a single element standing against any length (numpy's
// broadcasting); other pairs throw numpy's shape error.
inline std::size_t broadcast_length(std::size_t a, std::size_t b) {
    if (a == b || b == 1) return a;
    if (a == 1) return b;
    broadcast_error(a, b);
}

// Throws numpy's IndexError text for index `i` of an axis of length `size`.
[[noreturn]] void index_error(std::int64_t i, std::size_t size);

// numpy.min: NaN wins wherever it stands. Needs a non-empty run.
double np_min(std::span<const double> a);

// numpy.linalg.LinAlgError: the least-squares solver met a matrix it cannot
// factor (a NaN or infinity in it).
struct LinAlgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PolyFit {
    std::vector<double> coefficients;  // highest power first, deg + 1 of them
    std::int64_t rank;                 // numpy warns "Polyfit may be poorly conditioned" below deg + 1
};

// numpy.polyfit(x, y, deg): the Vandermonde matrix built as numpy builds it,
// each column scaled by the square root of its (sequential) sum of squares,
// the least-squares problem solved through a one-sided Jacobi singular value
// decomposition with numpy's cut-off rcond = len(x) * eps, and the solution
// unscaled. A rank-deficient system gives the minimum-norm solution, as
// numpy's lstsq does. The factorisation differs from LAPACK's, so the
// coefficients agree with numpy's to rounding, not bit for bit; the rank
// decisions are numpy's.
//
// A NaN or infinity in y gives all-NaN coefficients (the rank still counts
// the matrix alone). A scaled matrix with a NaN or infinity in it (from x,
// or from a column whose squares sum to zero or overflow) throws LinAlgError
// with numpy's text. A negative degree, an empty x or lengths that differ
// throw std::invalid_argument with numpy's texts.
PolyFit polyfit(std::span<const double> x, std::span<const double> y, int deg);

}  // namespace velmora::num
