#include "npmath.hpp"

#include <cmath>
#include <utility>

#include "numeric.hpp"

namespace velmora::num {

std::vector<double> linspace(double start, double stop, std::size_t n) {
    std::vector<double> out(n);
    if (n == 0) return out;
    const double delta = stop - start;
    if (n == 1) {
        out[0] = 0.0 * delta + start;
        return out;
    }
    const double div = static_cast<double>(n - 1);
    const double step = delta / div;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        // A zero step (an underflowed delta) scales after dividing, as numpy does.
        out[i] = (step == 0.0 ? (k / div) * delta : k * step) + start;
    }
    out[n - 1] = stop;
    return out;
}

std::vector<double> diff(std::span<const double> a) {
    std::vector<double> out(a.size() < 2 ? 0 : a.size() - 1);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i + 1] - a[i];
    return out;
}

std::vector<double> gradient(std::span<const double> f, std::span<const double> x) {
    const std::size_t n = f.size();
    std::vector<double> out(n);
    const std::vector<double> dx = diff(x);
    bool uniform = true;
    for (double d : dx) uniform = uniform && d == dx[0];
    if (uniform) {
        const double h = dx[0];
        for (std::size_t i = 1; i + 1 < n; ++i) out[i] = (f[i + 1] - f[i - 1]) / (2.0 * h);
        out[0] = (f[1] - f[0]) / h;
        out[n - 1] = (f[n - 1] - f[n - 2]) / h;
        return out;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double p = dx[i - 1], q = dx[i];
        const double a = -q / (p * (p + q));
        const double b = (q - p) / (p * q);
        const double c = p / (q * (p + q));
        out[i] = a * f[i - 1] + b * f[i] + c * f[i + 1];
    }
    out[0] = (f[1] - f[0]) / dx[0];
    out[n - 1] = (f[n - 1] - f[n - 2]) / dx[n - 2];
    return out;
}

std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v) {
    if (v.size() > a.size()) std::swap(a, v);
    const std::size_t n = a.size(), m = v.size();
    std::vector<double> out(n);
    if (m == 0) return out;
    // Output j is the full convolution at j + (m - 1) / 2.
    const std::size_t shift = (m - 1) / 2;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t full = j + shift;
        const std::size_t lo = full + 1 >= m ? full + 1 - m : 0;
        const std::size_t hi = full < n - 1 ? full : n - 1;
        double s = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) s += a[k] * v[full - k];
        out[j] = s;
    }
    return out;
}

double np_std(std::span<const double> a, int ddof) {
    const double mean = np_mean(a);
    std::vector<double> sq(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - mean;
        sq[i] = d * d;
    }
    const double count = std::fmax(static_cast<double>(a.size()) - ddof, 0.0);
    return std::sqrt(np_sum(sq) / count);
}

double trapezoid(std::span<const double> y, std::span<const double> x) {
    std::vector<double> parts(y.size() < 2 ? 0 : y.size() - 1);
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i] = (x[i + 1] - x[i]) * (y[i + 1] + y[i]) / 2.0;
    return np_sum(parts);
}

double np_max(std::span<const double> a) {
    double best = a[0];
    for (double v : a) {
        if (std::isnan(v)) return v;
        if (v > best) best = v;
    }
    return best;
}

std::size_t argmax(std::span<const double> a) {
    std::size_t best = 0;
    if (std::isnan(a[0])) return 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (std::isnan(a[i])) return i;
        if (a[i] > a[best]) best = i;
    }
    return best;
}

}  // namespace velmora::num
