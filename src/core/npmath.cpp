#include "npmath.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "numeric.hpp"

namespace velmora::num {

std::vector<double> linspace(double start, double stop, std::int64_t num, Poll poll) {
    if (num < 0)
        throw std::invalid_argument("Number of samples, " + std::to_string(num) +
                                    ", must be non-negative.");
    std::vector<double> y(static_cast<std::size_t>(num));
    const double delta = stop - start;
    const std::int64_t div = num - 1;
    if (div > 0) {
        const double step = delta / static_cast<double>(div);
        if (step == 0.0) {
            polled_for(y.size(), poll, [&](std::size_t k) {
                y[k] = static_cast<double>(k) / static_cast<double>(div) * delta;
            });
        } else {
            polled_for(y.size(), poll, [&](std::size_t k) { y[k] = static_cast<double>(k) * step; });
        }
    } else {
        for (std::size_t k = 0; k < y.size(); ++k) y[k] = static_cast<double>(k) * delta;
    }
    polled_for(y.size(), poll, [&](std::size_t k) { y[k] += start; });
    if (num > 1) y.back() = stop;
    return y;
}

std::vector<double> diff(std::span<const double> a, Poll poll) {
    std::vector<double> out(a.size() < 2 ? 0 : a.size() - 1);
    polled_for(out.size(), poll, [&](std::size_t i) { out[i] = a[i + 1] - a[i]; });
    return out;
}

Gradient::Gradient(std::span<const double> x, Poll poll) : poll_(poll), dx_(diff(x, poll)) {
    // Constant spacing is reduced to numpy's scalar case, which uses the
    // plain central difference.
    bool uniform = true;
    PollMeter meter(poll);
    for (std::size_t i = 0; uniform && i < dx_.size(); ++i) {
        meter.step();
        uniform = dx_[i] == dx_[0];
    }
    if (uniform) {
        dx_.resize(1);
        return;
    }
    const std::size_t m = dx_.size() - 1;
    a_.resize(m);
    b_.resize(m);
    c_.resize(m);
    polled_for(m, poll, [&](std::size_t i) {
        const double dx1 = dx_[i], dx2 = dx_[i + 1];
        a_[i] = -dx2 / (dx1 * (dx1 + dx2));
        b_[i] = (dx2 - dx1) / (dx1 * dx2);
        c_[i] = dx1 / (dx2 * (dx1 + dx2));
    });
}

std::vector<double> Gradient::operator()(std::span<const double> f) const {
    const std::size_t n = f.size();
    std::vector<double> out(n);
    // The interior: samples 1 to n - 2.
    const std::size_t inner = n < 2 ? 0 : n - 2;
    if (dx_.size() == 1) {
        const double h = dx_[0];
        polled_for(inner, poll_, [&](std::size_t k) {
            const std::size_t i = k + 1;
            out[i] = (f[i + 1] - f[i - 1]) / (2.0 * h);
        });
        out[0] = (f[1] - f[0]) / h;
        out[n - 1] = (f[n - 1] - f[n - 2]) / h;
    } else {
        polled_for(inner, poll_, [&](std::size_t k) {
            const std::size_t i = k + 1;
            out[i] = a_[k] * f[k] + b_[k] * f[i] + c_[k] * f[i + 1];
        });
        out[0] = (f[1] - f[0]) / dx_.front();
        out[n - 1] = (f[n - 1] - f[n - 2]) / dx_.back();
    }
    return out;
}

std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v, Poll poll) {
    if (a.empty()) throw std::invalid_argument("a cannot be empty");
    if (v.empty()) throw std::invalid_argument("v cannot be empty");
    if (v.size() > a.size()) std::swap(a, v);
    // numpy correlates `a` with the reversed `v`: output j takes
    // a[j - left + k] * rev[k] over the k where both exist, k rising.
    const std::size_t n1 = a.size(), n2 = v.size();
    std::vector<double> rev(v.rbegin(), v.rend());
    const std::size_t left = n2 / 2;
    std::vector<double> out(n1, 0.0);
    // Both kernel and signal are the caller's: the steps are counted over
    // outputs and passes of any length.
    PollMeter meter(poll);
    auto edge = [&](std::size_t j) {
        const std::size_t lo = j < left ? left - j : 0;
        const std::size_t hi = std::min(n2, n1 - j + left);
        double s = 0.0;
        for (std::size_t k = lo; k < hi; ++k) s += a[j - left + k] * rev[k];
        out[j] = s;
        meter.step(hi - lo);
    };
    const std::size_t full_lo = left, full_hi = left + (n1 - n2 + 1);  // complete overlap
    for (std::size_t j = 0; j < full_lo; ++j) edge(j);
    // Complete overlaps: k outermost keeps each output's additions in
    // order while neighbouring outputs proceed side by side.
    for (std::size_t k = 0; k < n2; ++k) {
        const double w = rev[k];
        const double* src = a.data() + k;
        double* dst = out.data() + full_lo;
        polled_for(full_hi - full_lo, poll, [&](std::size_t i) { dst[i] += src[i] * w; });
        meter.step(full_hi - full_lo);
    }
    for (std::size_t j = full_hi; j < n1; ++j) edge(j);
    return out;
}

std::vector<double> convolve_same_uniform(std::span<const double> a, std::size_t m, double c,
                                          Poll poll) {
    const std::size_t n = a.size();
    if (m > n || m == 0) return convolve_same(a, std::vector<double>(m, c), poll);
    if (m < 16) {
        // convolve_same's sums, with the kernel's one value in place of v[].
        // Each product serves up to m outputs, so it is made once.
        std::vector<double> p(n);
        polled_for(n, poll, [&](std::size_t k) { p[k] = a[k] * c; });
        std::vector<double> out(n, 0.0);
        const std::size_t shift = (m - 1) / 2;
        // Output j sums p[j + shift + 1 - m .. j + shift], clipped to p.
        auto edge = [&](std::size_t j) {
            const std::size_t full = j + shift;
            const std::size_t lo = full + 1 >= m ? full + 1 - m : 0;
            const std::size_t hi = full < n - 1 ? full : n - 1;
            double s = 0.0;
            for (std::size_t k = lo; k <= hi; ++k) s += p[k];
            out[j] = s;
        };
        const std::size_t full_lo = m - 1 - shift, full_hi = n - shift;  // whole windows
        for (std::size_t j = 0; j < full_lo; ++j) edge(j);
        // As in convolve_same: k outermost keeps each output's additions in
        // order while neighbouring outputs proceed side by side.
        for (std::size_t k = 0; k < m; ++k) {
            const double* src = p.data() + k;
            double* dst = out.data() + full_lo;
            polled_for(full_hi - full_lo, poll, [&](std::size_t i) { dst[i] += src[i]; });
        }
        for (std::size_t j = full_hi; j < n; ++j) edge(j);
        return out;
    }
    std::vector<double> out(n);
    // Non-finite products are counted apart so that one of them leaves the
    // running sum again with its window; products so large that a window sum
    // could overflow are summed directly instead.
    double largest = 0.0;
    polled_for(n, poll, [&](std::size_t k) {
        const double p = a[k] * c;
        if (std::isfinite(p)) largest = std::fmax(largest, std::fabs(p));
    });
    if (largest > 0x1p1000 / static_cast<double>(m))
        return convolve_same(a, std::vector<double>(m, c), poll);

    double hi = 0.0, lo = 0.0;
    std::size_t nans = 0, pos_inf = 0, neg_inf = 0;
    auto update = [&](double p, int sign) {
        if (std::isnan(p)) {
            nans += sign;
        } else if (std::isinf(p)) {
            (p > 0 ? pos_inf : neg_inf) += sign;
        } else {
            if (sign < 0) p = -p;
            const double s = hi + p;  // two-sum of hi and p, then renormalise
            const double bb = s - hi;
            const double err = (hi - (s - bb)) + (p - bb);
            lo += err;
            hi = s + lo;
            lo -= hi - s;
        }
    };
    // Output j covers a[j + shift - m + 1 .. j + shift], clipped to a.
    const std::size_t shift = (m - 1) / 2;
    // The first output takes in half a window at once, each later one a
    // single new index at most.
    const std::size_t warm = std::min(shift, n - 1) + 1;
    polled_for(warm, poll, [&](std::size_t k) { update(a[k] * c, +1); });
    std::size_t next = warm;  // first index not yet added
    std::size_t first = 0;    // first index still inside
    polled_for(n, poll, [&](std::size_t j) {
        const std::size_t last = std::min(j + shift, n - 1);
        for (; next <= last; ++next) update(a[next] * c, +1);
        const std::size_t lo_idx = j + shift + 1 >= m ? j + shift + 1 - m : 0;
        for (; first < lo_idx; ++first) update(a[first] * c, -1);
        if (nans > 0 || (pos_inf > 0 && neg_inf > 0))
            out[j] = std::numeric_limits<double>::quiet_NaN();
        else if (pos_inf > 0)
            out[j] = std::numeric_limits<double>::infinity();
        else if (neg_inf > 0)
            out[j] = -std::numeric_limits<double>::infinity();
        else
            out[j] = hi + 0.0;
    });
    return out;
}

double np_std(std::span<const double> a, int ddof) {
    const double mean = np_mean(a);
    const double squares = np_sum_of(a.size(), [&](std::size_t i) {
        const double d = a[i] - mean;
        return d * d;
    });
    const double count = std::fmax(static_cast<double>(a.size()) - ddof, 0.0);
    return std::sqrt(squares / count);
}

double trapezoid_unit(std::span<const double> y) {
    const std::size_t n = y.size();
    if (n < 2) return 0.0;
    // linspace(0, 1, n): i * step, with the last abscissa exactly 1.0.
    const double step = 1.0 / static_cast<double>(n - 1);
    auto u = [&](std::size_t i) { return i == n - 1 ? 1.0 : static_cast<double>(i) * step + 0.0; };
    return np_sum_of(n - 1, [&](std::size_t i) { return (u(i + 1) - u(i)) * (y[i + 1] + y[i]) / 2.0; });
}

namespace {

// numpy's max or min reduction: four running extremes (without NaN the order
// does not change the value), and NaN wherever it stands wins.
template <class Better>
double np_extreme(std::span<const double> a, Better better) {
    double best[4] = {a[0], a[0], a[0], a[0]};
    bool nan = false;
    std::size_t i = 0;
    for (; i + 4 <= a.size(); i += 4)
        for (std::size_t k = 0; k < 4; ++k) {
            const double v = a[i + k];
            nan |= v != v;
            best[k] = better(v, best[k]) ? v : best[k];
        }
    for (; i < a.size(); ++i) {
        nan |= a[i] != a[i];
        best[0] = better(a[i], best[0]) ? a[i] : best[0];
    }
    if (nan) return std::numeric_limits<double>::quiet_NaN();
    auto pick = [&](double x, double y) { return better(y, x) ? y : x; };
    return pick(pick(best[0], best[1]), pick(best[2], best[3]));
}

}  // namespace

double np_max(std::span<const double> a) { return np_extreme(a, std::greater<>()); }

std::size_t argmax(std::span<const double> a) {
    std::size_t best = 0;
    if (std::isnan(a[0])) return 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (std::isnan(a[i])) return i;
        if (a[i] > a[best]) best = i;
    }
    return best;
}

void broadcast_error(std::size_t a, std::size_t b) {
    throw std::invalid_argument("operands could not be broadcast together with shapes (" +
                                std::to_string(a) + ",) (" + std::to_string(b) + ",) ");
}

void index_error(std::int64_t i, std::size_t size) {
    throw std::out_of_range("index " + std::to_string(i) + " is out of bounds for axis 0 with size " +
                            std::to_string(size));
}

}  // namespace velmora::num

namespace velmora::num {

double np_min(std::span<const double> a) { return np_extreme(a, std::less<>()); }

namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Rotates columns p and q of `g` (and of `v`) until they are orthogonal:
// Hestenes' one-sided Jacobi method. It needs no bidiagonal form, is exact
// to working precision for the small singular values that decide the rank,
// and for the two or three columns of a low-degree fit converges in a few
// sweeps.
void jacobi_orthogonalise(std::vector<std::vector<double>>& g, std::vector<std::vector<double>>& v) {
    const double eps = std::numeric_limits<double>::epsilon();
    const std::size_t n = g.size();
    constexpr int kMaxSweeps = 60;  // far beyond what a finite matrix needs
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) {
                const double alpha = dot(g[p], g[p]);
                const double beta = dot(g[q], g[q]);
                const double gamma = dot(g[p], g[q]);
                if (!(std::fabs(gamma) > eps * std::sqrt(alpha) * std::sqrt(beta))) continue;
                rotated = true;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = std::fabs(zeta) > 1e150
                                     ? 0.5 / zeta
                                     : std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = c * t;
                auto rotate = [&](std::vector<double>& a, std::vector<double>& b) {
                    for (std::size_t i = 0; i < a.size(); ++i) {
                        const double x = a[i], y = b[i];
                        a[i] = c * x - s * y;
                        b[i] = s * x + c * y;
                    }
                };
                rotate(g[p], g[q]);
                rotate(v[p], v[q]);
            }
        if (!rotated) return;
    }
}

}  // namespace

PolyFit polyfit(std::span<const double> x, std::span<const double> y, int deg) {
    if (deg < 0) throw std::invalid_argument("expected deg >= 0");
    if (x.empty()) throw std::invalid_argument("expected non-empty vector for x");
    if (x.size() != y.size()) throw std::invalid_argument("expected x and y to have same length");
    const std::size_t m = x.size();
    const std::size_t n = static_cast<std::size_t>(deg) + 1;

    // numpy.vander(x, deg + 1), one vector per column: the last column is 1,
    // the one before it x, and each earlier one the running product by x.
    std::vector<std::vector<double>> lhs(n, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i) {
        const double xi = x[i] + 0.0;
        lhs[n - 1][i] = 1.0;
        double p = xi;
        for (std::size_t j = n - 1; j-- > 0;) {
            lhs[j][i] = p;
            if (j > 0) p *= xi;
        }
    }
    // (lhs * lhs).sum(axis=0) runs down each column row by row.
    std::vector<double> scale(n);
    for (std::size_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (double v : lhs[j]) s += v * v;
        scale[j] = std::sqrt(s);
        for (double& v : lhs[j]) v /= scale[j];
    }
    for (const auto& column : lhs)
        for (double v : column)
            if (!std::isfinite(v)) throw LinAlgError("SVD did not converge in Linear Least Squares");

    std::vector<std::vector<double>> vt(n, std::vector<double>(n, 0.0));  // columns of V
    for (std::size_t j = 0; j < n; ++j) vt[j][j] = 1.0;
    jacobi_orthogonalise(lhs, vt);

    // The orthogonalised columns are U * sigma.
    std::vector<double> sigma(n);
    double largest = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        sigma[j] = std::sqrt(dot(lhs[j], lhs[j]));
        largest = std::max(largest, sigma[j]);
    }
    const double cut = static_cast<double>(m) * std::numeric_limits<double>::epsilon() * largest;
    PolyFit fit{std::vector<double>(n, 0.0), 0};
    for (double s : sigma) fit.rank += s > cut;

    if (!std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); })) {
        std::fill(fit.coefficients.begin(), fit.coefficients.end(), std::numeric_limits<double>::quiet_NaN());
        return fit;
    }
    const std::vector<double> rhs(y.begin(), y.end());
    for (std::size_t j = 0; j < n; ++j) {
        if (!(sigma[j] > cut)) continue;
        const double w = dot(lhs[j], rhs) / sigma[j] / sigma[j];
        for (std::size_t k = 0; k < n; ++k) fit.coefficients[k] += vt[j][k] * w;
    }
    for (std::size_t k = 0; k < n; ++k) fit.coefficients[k] /= scale[k];
    return fit;
}

}  // namespace velmora::num
