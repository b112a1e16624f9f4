// The host's and numpy's arithmetic, reproduced where results must agree to
// the last bit: numpy's pairwise summation, Python's compensated float sum,
// the NaN behaviour of Python's max/min, round-half-even and int() truncation.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

// Failures that the host reports with its own exception types; the binding
// maps each to the Python exception a pure-Python implementation would raise.
struct ZeroDivision : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace num {

// numpy's pairwise summation (DOUBLE_pairwise_sum) over value(first + i)
// for i < n: blocks of at most 128 elements are summed with eight
// interleaved accumulators, larger runs split in halves rounded down to a
// multiple of eight. The values may be stored or computed on the fly.
template <typename Value>
double pairwise_sum(std::size_t n, const Value& value, std::size_t first = 0) {
    if (n < 8) {
        double res = -0.0;  // keeps the sign of an all negative-zero sum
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

// numpy.sum over computed values: the reduction starts from the additive
// identity and adds the pairwise sum of the whole run to it.
template <typename Value>
double np_sum_of(std::size_t n, const Value& value) {
    return 0.0 + pairwise_sum(n, value);
}

// numpy.sum of a float64 vector.
inline double np_sum(std::span<const double> a) {
    return np_sum_of(a.size(), [a](std::size_t i) { return a[i]; });
}

// numpy.mean of a float64 vector: the sum divided by the count (NaN when
// empty, as numpy gives after its warning).
inline double np_mean(std::span<const double> a) {
    return np_sum(a) / static_cast<double>(a.size());
}

// One step of Neumaier's compensated summation: s += x, its rounding error
// gathered in c.
inline void neumaier_add(double& s, double& c, double x) {
    const double t = s + x;
    if (std::fabs(s) >= std::fabs(x))
        c += (s - t) + x;
    else
        c += (x - t) + s;
    s = t;
}

// The compensation added at the end: left out when it is zero (keeps -0.0)
// or not finite (an overflowed sum must stay infinite, not turn into NaN).
inline double compensated(double s, double c) { return c != 0.0 && std::isfinite(c) ? s + c : s; }

// Python's built-in sum() over floats (3.12+): Neumaier's compensated
// summation, starting from the integer 0.
inline double py_sum(std::span<const double> a) {
    if (a.empty()) return 0.0;
    double s = 0.0 + a[0];
    double c = 0.0;
    for (std::size_t i = 1; i < a.size(); ++i) neumaier_add(s, c, a[i]);
    return compensated(s, c);
}

// How the host holds a number that Python's sum() adds up: a float, an int
// (exact in a double: at most 2**53 in magnitude), a numpy float64, whose
// operations are plain IEEE ones and whose type wins over a float's or an
// int's (a - b and a + b are float64 when either is), or one of numpy's
// integer scalars, all of the one dtype, whose values and every sum and
// difference formed of them stay within that dtype and 2**53: with an int it
// stays of its dtype, with a float or a float64 it makes a float64.
enum class Held : std::uint8_t { real, integer, float64, np_integer };

// The kind of a - b or a + b.
constexpr Held combined(Held a, Held b) {
    if (a == Held::float64 || b == Held::float64) return Held::float64;
    if (a == Held::np_integer || b == Held::np_integer)
        return a == Held::real || b == Held::real ? Held::float64 : Held::np_integer;
    if (a == Held::real || b == Held::real) return Held::real;
    return Held::integer;
}

constexpr bool whole_number(Held h) { return h == Held::integer || h == Held::np_integer; }

struct HeldNumber {
    double value;
    Held held;
};

// Python's built-in sum() (3.12+) over value(i), held as held(i), for i < n,
// starting from the integer 0: ints add exactly while only ints have come;
// the first float makes the total a float, which adds floats with
// Neumaier's compensation and ints without it; the first numpy integer
// makes it one of its dtype, which adds ints and numpy integers exactly; the
// first numpy float64, or a float after a numpy integer, makes it (a float
// total's compensation added first) a float64, which adds anything plainly.
// A whole-number total must stay within 2**53.
template <class Value, class Kind>
HeldNumber py_sum_held(std::size_t n, const Value& value, const Kind& held) {
    std::size_t i = 0;
    std::int64_t whole = 0;
    for (; i < n && held(i) == Held::integer; ++i) whole += static_cast<std::int64_t>(value(i));
    if (i == n) return {static_cast<double>(whole), Held::integer};
    double s;
    if (held(i) == Held::np_integer) {
        for (; i < n && whole_number(held(i)); ++i) whole += static_cast<std::int64_t>(value(i));
        if (i == n) return {static_cast<double>(whole), Held::np_integer};
        s = static_cast<double>(whole) + value(i++);
    } else {
        s = static_cast<double>(whole) + value(i);
        if (held(i++) == Held::real) {
            double c = 0.0;
            for (; i < n && (held(i) == Held::real || held(i) == Held::integer); ++i) {
                if (held(i) == Held::integer)
                    s += value(i);
                else
                    neumaier_add(s, c, value(i));
            }
            s = compensated(s, c);
            if (i == n) return {s, Held::real};
            s += value(i++);
        }
    }
    for (; i < n; ++i) s += value(i);
    return {s, Held::float64};
}

// total / count, as Python divides a sum by len(): an int total gives the
// correctly rounded float (exact operands), a float a float, a float64 or a
// numpy integer (which divides as doubles) a float64.
inline HeldNumber mean_of(HeldNumber total, std::size_t count) {
    const double q = total.value / static_cast<double>(count);
    return {q, total.held == Held::float64 || total.held == Held::np_integer ? Held::float64 : Held::real};
}

// Python's max(a, b) and min(a, b): the first argument wins unless the second
// compares strictly greater (less), so a NaN first argument always wins and a
// NaN second argument never does.
inline double py_max(double a, double b) { return b > a ? b : a; }
inline double py_min(double a, double b) { return b < a ? b : a; }

// numpy.maximum / numpy.minimum: NaN in either argument propagates.
inline double np_maximum(double a, double b) {
    return std::isnan(a) || std::isnan(b) ? a + b : (a >= b ? a : b);
}
inline double np_minimum(double a, double b) {
    return std::isnan(a) || std::isnan(b) ? a + b : (a <= b ? a : b);
}

// numpy.clip(x, lo, hi) for scalar bounds: minimum(maximum(x, lo), hi).
inline double np_clip(double x, double lo, double hi) {
    return np_minimum(np_maximum(x, lo), hi);
}

// math.hypot(x, y): CPython's own algorithm (its vector_norm), not the C
// library's hypot, which may differ in the last bit. The squares are formed
// exactly and summed with their rounding errors carried, then one Newton
// step corrects the square root.
double py_hypot(double x, double y);

// Python's float / float, which refuses a zero divisor.
inline double py_div(double a, double b) {
    if (b == 0.0) throw ZeroDivision("float division by zero");
    return a / b;
}

// Round half to even, as Python's round() and numpy.round() do.
inline double round_half_even(double x) { return std::nearbyint(x); }

// Python's int(x) for a float: truncation toward zero. NaN and infinities
// are refused with the host's messages.
inline std::int64_t py_int(double x) {
    if (std::isnan(x)) throw std::invalid_argument("cannot convert float NaN to integer");
    if (std::isinf(x)) throw std::overflow_error("cannot convert float infinity to integer");
    double t = std::trunc(x);
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw std::overflow_error("Python int too large to convert to C long");
    return static_cast<std::int64_t>(t);
}

// Python's round(x) to an integer: half to even, with int()'s refusals.
inline std::int64_t py_round(double x) {
    if (std::isnan(x)) throw std::invalid_argument("cannot convert float NaN to integer");
    if (std::isinf(x)) throw std::overflow_error("cannot convert float infinity to integer");
    return py_int(round_half_even(x));
}

// format(x, ".Nf"): fixed-point, correctly rounded from the exact double,
// "nan", "inf", "-inf", and "-" kept on negative zero.
std::string format_fixed(double x, int decimals);

// format(x, ".N%"): x * 100 in double precision, written ".Nf" plus "%".
std::string format_percent(double x, int decimals);

}  // namespace num
}  // namespace velmora
