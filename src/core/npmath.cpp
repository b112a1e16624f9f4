#include "npmath.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velmora::np {

std::vector<double> linspace(double start, double stop, std::int64_t num) {
    if (num < 0)
        throw std::invalid_argument("Number of samples, " + std::to_string(num) +
                                    ", must be non-negative.");
    std::vector<double> y(static_cast<std::size_t>(num));
    const double delta = stop - start;
    const std::int64_t div = num - 1;
    if (div > 0) {
        const double step = delta / static_cast<double>(div);
        if (step == 0.0) {
            for (std::size_t k = 0; k < y.size(); ++k)
                y[k] = static_cast<double>(k) / static_cast<double>(div) * delta;
        } else {
            for (std::size_t k = 0; k < y.size(); ++k) y[k] = static_cast<double>(k) * step;
        }
    } else {
        for (std::size_t k = 0; k < y.size(); ++k) y[k] = static_cast<double>(k) * delta;
    }
    for (double& v : y) v += start;
    if (num > 1) y.back() = stop;
    return y;
}

std::vector<double> diff(std::span<const double> a) {
    if (a.size() < 2) return {};
    std::vector<double> d(a.size() - 1);
    for (std::size_t i = 0; i + 1 < a.size(); ++i) d[i] = a[i + 1] - a[i];
    return d;
}

Gradient::Gradient(std::span<const double> x) : dx_(diff(x)) {
    // Constant spacing is reduced to numpy's scalar case, which uses the
    // plain central difference.
    if (std::all_of(dx_.begin(), dx_.end(), [&](double d) { return d == dx_[0]; })) {
        dx_.resize(1);
        return;
    }
    const std::size_t m = dx_.size() - 1;
    a_.resize(m);
    b_.resize(m);
    c_.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double dx1 = dx_[i], dx2 = dx_[i + 1];
        a_[i] = -dx2 / (dx1 * (dx1 + dx2));
        b_[i] = (dx2 - dx1) / (dx1 * dx2);
        c_[i] = dx1 / (dx2 * (dx1 + dx2));
    }
}

std::vector<double> Gradient::operator()(std::span<const double> f) const {
    const std::size_t n = f.size();
    std::vector<double> out(n);
    if (dx_.size() == 1) {
        const double h = dx_[0];
        for (std::size_t i = 1; i + 1 < n; ++i) out[i] = (f[i + 1] - f[i - 1]) / (2.0 * h);
        out[0] = (f[1] - f[0]) / h;
        out[n - 1] = (f[n - 1] - f[n - 2]) / h;
    } else {
        for (std::size_t i = 1; i + 1 < n; ++i)
            out[i] = a_[i - 1] * f[i - 1] + b_[i - 1] * f[i] + c_[i - 1] * f[i + 1];
        out[0] = (f[1] - f[0]) / dx_.front();
        out[n - 1] = (f[n - 1] - f[n - 2]) / dx_.back();
    }
    return out;
}

std::vector<double> convolve_same(std::span<const double> a, std::span<const double> v) {
    if (a.empty()) throw std::invalid_argument("a cannot be empty");
    if (v.empty()) throw std::invalid_argument("v cannot be empty");
    if (v.size() > a.size()) std::swap(a, v);
    // numpy correlates `a` with the reversed `v`: output j takes
    // a[j - left + k] * rev[k] over the k where both exist, k rising.
    const std::size_t n1 = a.size(), n2 = v.size();
    std::vector<double> rev(v.rbegin(), v.rend());
    const std::size_t left = n2 / 2;
    std::vector<double> out(n1, 0.0);
    auto edge = [&](std::size_t j) {
        const std::size_t lo = j < left ? left - j : 0;
        const std::size_t hi = std::min(n2, n1 - j + left);
        double s = 0.0;
        for (std::size_t k = lo; k < hi; ++k) s += a[j - left + k] * rev[k];
        out[j] = s;
    };
    const std::size_t full_lo = left, full_hi = left + (n1 - n2 + 1);  // complete overlap
    for (std::size_t j = 0; j < full_lo; ++j) edge(j);
    // Complete overlaps: k outermost keeps each output's additions in
    // order while neighbouring outputs proceed side by side.
    for (std::size_t k = 0; k < n2; ++k) {
        const double w = rev[k];
        const double* src = a.data() + k;
        double* dst = out.data() + full_lo;
        for (std::size_t i = 0; i < full_hi - full_lo; ++i) dst[i] += src[i] * w;
    }
    for (std::size_t j = full_hi; j < n1; ++j) edge(j);
    return out;
}

std::vector<double> running_mean_same(std::span<const double> a, std::size_t window) {
    if (a.empty()) throw std::invalid_argument("a cannot be empty");
    const std::size_t n = a.size();
    const auto left = static_cast<std::ptrdiff_t>(window / 2);
    const double k = 1.0 / static_cast<double>(window);
    // Neumaier's compensated sum of the samples in the window.
    double s = 0.0, c = 0.0;
    auto add = [&](double x) {
        const double t = s + x;
        c += std::fabs(s) >= std::fabs(x) ? (s - t) + x : (x - t) + s;
        s = t;
    };
    std::vector<double> out(n);
    // Output j covers a[j - left .. j - left + window - 1] within bounds.
    const auto last = static_cast<std::ptrdiff_t>(n) - 1;
    for (std::ptrdiff_t i = 0; i <= std::min(last, static_cast<std::ptrdiff_t>(window) - 1 - left); ++i)
        add(a[static_cast<std::size_t>(i)]);
    for (std::size_t j = 0; j < n; ++j) {
        out[j] = (s + c) * k;
        const std::ptrdiff_t enter = static_cast<std::ptrdiff_t>(j) + 1 - left + static_cast<std::ptrdiff_t>(window) - 1;
        const std::ptrdiff_t leave = static_cast<std::ptrdiff_t>(j) - left;
        if (enter <= last) add(a[static_cast<std::size_t>(enter)]);
        if (leave >= 0) add(-a[static_cast<std::size_t>(leave)]);
    }
    return out;
}

void broadcast_error(std::size_t a, std::size_t b) {
    throw std::invalid_argument("operands could not be broadcast together with shapes (" +
                                std::to_string(a) + ",) (" + std::to_string(b) + ",) ");
}

void index_error(std::int64_t i, std::size_t size) {
    throw std::out_of_range("index " + std::to_string(i) + " is out of bounds for axis 0 with size " +
                            std::to_string(size));
}

}  // namespace velmora::np
