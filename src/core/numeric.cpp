/*
 * Implements math.hypot and fixed-point formatting. py_hypot takes absolute values, finds the
 * largest and checks for NaN, then calls vector_norm. vector_norm handles infinity, NaN and zero
 * first. Otherwise it scales by a power of two so each value falls below 1, sums the exact squares
 * with their errors carried, and corrects the root once.
 */
#include "numeric.hpp"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <limits>

namespace velmora::num {

namespace {

struct DoubleLength {
    double hi, lo;
};

// The product and its exact rounding error.
DoubleLength dl_mul(double x, double y) {
    double z = x * y;
    return {z, std::fma(x, y, -z)};
}

// The sum and its exact rounding error, for |a| >= |b|.
DoubleLength dl_fast_sum(double a, double b) {
    double x = a + b;
    double z = x - a;
    return {x, b - z};
}

// Example, hypot(3, 4): max 4 gives max_e 3 and scale 1/8, so the squares are 0.140625 and 0.25.
// Because csum starts at 1.0, dl_fast_sum's |a| >= |b| holds for every square below 1. h =
// sqrt(0.390625) = 0.625, the residual is zero, and 0.625 * 8 = 5.
double vector_norm(double (&vec)[2], double max, bool found_nan) {
    // An infinity is returned even when the other value is NaN, since this check comes first.
    if (std::isinf(max)) return max;
    if (found_nan) return std::numeric_limits<double>::quiet_NaN();
    if (max == 0.0) return max;
    int max_e;
    std::frexp(max, &max_e);
    if (max_e < -1023) {
        // ldexp(1.0, -max_e) would overflow: bring subnormals up first.
        for (double& v : vec) v /= DBL_MIN;
        return DBL_MIN * vector_norm(vec, max / DBL_MIN, found_nan);
    }
    const double scale = std::ldexp(1.0, -max_e);
    double csum = 1.0, frac1 = 0.0, frac2 = 0.0;
    for (double v : vec) {
        double x = v * scale;  // lossless
        DoubleLength pr = dl_mul(x, x);
        DoubleLength sm = dl_fast_sum(csum, pr.hi);
        csum = sm.hi;
        frac1 += pr.lo;
        frac2 += sm.lo;
    }
    double h = std::sqrt(csum - 1.0 + (frac1 + frac2));
    // Subtracting h*h exactly from the carried sum leaves the first root's error, which one Newton
    // step folds back in.
    DoubleLength pr = dl_mul(-h, h);
    DoubleLength sm = dl_fast_sum(csum, pr.hi);
    csum = sm.hi;
    frac1 += pr.lo;
    frac2 += sm.lo;
    double x = csum - 1.0 + (frac1 + frac2);
    h += x / (2.0 * h);
    return h / scale;
}

}  // namespace

double py_hypot(double x, double y) {
    double vec[2] = {std::fabs(x), std::fabs(y)};
    bool found_nan = std::isnan(vec[0]) || std::isnan(vec[1]);
    double max = 0.0;
    for (double v : vec)
        if (v > max) max = v;
    return vector_norm(vec, max, found_nan);
}

std::string format_fixed(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // 309 integer digits at most, plus sign, point and the decimals.
    char small[352];
    // Up to 22 decimals fit the stack buffer; otherwise the heap string is used, and it stays
    // empty when not needed.
    const std::size_t need = 330 + static_cast<std::size_t>(decimals);
    std::string large(need > sizeof small ? need : 0, '\0');
    char* buf = need > sizeof small ? large.data() : small;
    auto res = std::to_chars(buf, buf + need, x, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string format_percent(double x, int decimals) {
    // The product is rounded to a double before formatting, so the digits are those of x * 100,
    // not of the exact percentage.
    return format_fixed(x * 100.0, decimals) + "%";
}

}  // namespace velmora::num
