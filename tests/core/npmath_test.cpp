// Expected values are numpy 2.x's own results for the same inputs.
#include "core/npmath.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "core/numeric.hpp"

using namespace velmora::num;
using V = std::vector<double>;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

void expect_same(const V& got, const V& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
        else
            EXPECT_EQ(got[i], want[i]) << "at " << i;
    }
}
}  // namespace

TEST(Linspace, MatchesNumpy) {
    expect_same(linspace(0.0, 1.0, 7), {0.0, 0.16666666666666666, 0.3333333333333333, 0.5,
                                        0.6666666666666666, 0.8333333333333333, 1.0});
    expect_same(linspace(2.0, -3.0, 4), {2.0, 0.33333333333333326, -1.3333333333333335, -3.0});
    expect_same(linspace(0.0, 1.0, 1), {0.0});
    EXPECT_TRUE(linspace(0.0, 1.0, 0).empty());
}

TEST(Gradient, UnevenStepsUseTheSecondOrderInteriorFormula) {
    V t{0.0, 0.02, 0.05, 0.08, 0.11, 0.13, 0.16};
    V f{0.0, 4, 25, 55, 64, 68, 84};
    expect_same(Gradient(t)(f), {200.0, 400.0, 850.0, 650.0, 240.0, 333.33333333333326, 533.3333333333334});
}

TEST(Gradient, EvenStepsAndTwoSamples) {
    expect_same(Gradient(V{0.0, 0.25, 0.5, 0.75})(V{1, 3, 2, 7}), {8.0, 2.0, 8.0, 20.0});
    expect_same(Gradient(V{0.5, 0.75})(V{1, 4}), {12.0, 12.0});
}

TEST(Gradient, RepeatedOrMissingTimesGiveWhatTheFormulasGive) {
    // A zero step makes the uneven formula divide by zero; a NaN step is
    // never equal to the first one, so the uneven formula is used.
    V g = Gradient(V{0.0, 0.0, 1.0})(V{0, 1, 2});
    EXPECT_EQ(g[0], kInf);
    EXPECT_TRUE(std::isnan(g[1]));
    EXPECT_EQ(g[2], 1.0);
    V h = Gradient(V{0.0, kNaN, 1.0})(V{0, 1, 2});
    EXPECT_TRUE(std::isnan(h[0]) && std::isnan(h[1]) && std::isnan(h[2]));
    // All steps zero: the even formulas divide by that zero.
    V z = Gradient(V{2.0, 2.0, 2.0})(V{0, 1, 1});
    EXPECT_EQ(z[0], kInf);
    EXPECT_EQ(z[1], kInf);
    EXPECT_TRUE(std::isnan(z[2]));
}

TEST(ConvolveSame, CentresOnTheFullConvolution) {
    V a{0.3, 1.7, 2.2, -0.4, 5.5, 3.1, 0.9};
    expect_same(convolve_same(a, V{0.2, 0.5, 0.3}), {0.49, 1.38, 1.53, 1.56, 3.25, 3.3800000000000003, 1.38});
    expect_same(convolve_same(a, V(4, 0.25)), {0.5, 1.05, 0.9500000000000001, 2.25, 2.6, 2.275, 2.375});
    expect_same(convolve_same(V{1, 2, 3, 4, 5}, V{1, 1, 1, 1}), {3, 6, 10, 14, 12});
    // The longer operand is the signal, as numpy swaps them.
    expect_same(convolve_same(V{1, 2}, V{1, 2, 3, 4}), {1, 4, 7, 10});
}

TEST(ConvolveSameUniform, ShortKernelsSumAsNumpyDoes) {
    V a;
    for (int i = 0; i < 50; ++i) a.push_back(std::sin(i * 0.7) * 100 + i);
    for (std::size_t m : {1, 3, 4, 5, 15}) {
        const double c = 1.0 / static_cast<double>(m);
        expect_same(convolve_same_uniform(a, m, c), convolve_same(a, V(m, c)));
    }
}

TEST(ConvolveSameUniform, ShortKernelsOnSignalsBarelyLongerThanThem) {
    // Few or no outputs see a whole window.
    for (std::size_t n : {1, 2, 3, 5, 6, 16, 17}) {
        V a;
        for (std::size_t i = 0; i < n; ++i) a.push_back(std::cos(i * 1.3) * 7 - i);
        for (std::size_t m : {1, 2, 5, 6, 15})
            if (m <= n) expect_same(convolve_same_uniform(a, m, 1.0 / m), convolve_same(a, V(m, 1.0 / m)));
    }
}

TEST(ConvolveSameUniform, LongKernelsAgreeToRounding) {
    V a;
    for (int i = 0; i < 3000; ++i) a.push_back(std::fabs(std::sin(i * 0.013)) * 700 + 1e-3 * i);
    for (std::size_t m : {16, 66, 200, 3000}) {
        const double c = 1.0 / static_cast<double>(m);
        V fast = convolve_same_uniform(a, m, c), direct = convolve_same(a, V(m, c));
        for (std::size_t j = 0; j < a.size(); ++j)
            EXPECT_NEAR(fast[j], direct[j], 1e-12 * std::fabs(direct[j])) << m << " at " << j;
    }
}

TEST(ConvolveSameUniform, EqualWindowsGiveEqualValues) {
    // A plateau must stay flat, or it would count as a row of peaks.
    V a(500, 123.456789);
    V s = convolve_same_uniform(a, 33, 1.0 / 33.0);
    for (std::size_t j = 17; j + 17 < a.size(); ++j) EXPECT_EQ(s[j], s[16]);
}

TEST(ConvolveSameUniform, NonFiniteValuesStayInTheirWindows) {
    V a(100, 1.0);
    a[10] = kInf;
    a[50] = kNaN;
    V s = convolve_same_uniform(a, 20, 0.05);
    V direct = convolve_same(a, V(20, 0.05));
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (std::isnan(direct[j]))
            EXPECT_TRUE(std::isnan(s[j])) << j;
        else if (std::isinf(direct[j]))
            EXPECT_EQ(s[j], direct[j]) << j;
        else
            EXPECT_NEAR(s[j], direct[j], 1e-12) << j;
    }
    EXPECT_NEAR(s[99], 0.55, 1e-12);  // far from both, the sum is finite again
}

TEST(NumpyStd, DivisorAndMean) {
    V x{1.0, 1.05, 1.1};
    EXPECT_EQ(np_std(x), 0.04082482904638634);
    EXPECT_EQ(np_std(x, 1), 0.050000000000000044);
    EXPECT_TRUE(std::isnan(np_std(V{})));
    EXPECT_TRUE(std::isnan(np_std(V{2.0}, 1)));
}

// numpy.trapezoid(y, x): the pairwise sum of diff(x) * (y[1:] + y[:-1]) / 2.0.
double trapezoid(const V& y, const V& x) {
    V terms;
    for (std::size_t i = 0; i + 1 < y.size(); ++i) terms.push_back((x[i + 1] - x[i]) * (y[i + 1] + y[i]) / 2.0);
    return np_sum(terms);
}

TEST(Trapezoid, MatchesNumpyOverTheUnitInterval) {
    V y{0, 1, 3, 2, 2.5};
    EXPECT_EQ(trapezoid(y, linspace(0.0, 1.0, 5)), 1.8125);
    EXPECT_EQ(trapezoid_unit(y), 1.8125);
    V w;
    for (int i = 0; i < 301; ++i) w.push_back(std::cos(i * 0.1) + 2);
    EXPECT_EQ(trapezoid_unit(w), trapezoid(w, linspace(0.0, 1.0, w.size())));
}

TEST(MaxAndArgmax, FirstMaximumAndNaN) {
    EXPECT_EQ(np_max(V{1, 3, 3, 2}), 3.0);
    EXPECT_TRUE(std::isnan(np_max(V{1, kNaN, 3, 2, 7, 1})));
    EXPECT_EQ(np_max(V{-kInf, -5, 2, 9, 4, 9, 1, 0, 8}), 9.0);
    EXPECT_EQ(argmax(V{1, 3, 3, 2}), 1u);
    EXPECT_EQ(argmax(V{1, kNaN, 3, kNaN}), 1u);
    EXPECT_EQ(argmax(V{5}), 0u);
}

TEST(PairwiseSumOf, EqualsNumpySum) {
    for (std::size_t n : {0, 1, 7, 8, 9, 128, 129, 300, 1000}) {
        V a;
        for (std::size_t i = 0; i < n; ++i) a.push_back(1.0 / (i + 1.0) * (i % 3 ? 1e8 : -1.0));
        EXPECT_EQ(np_sum_of(n, [&](std::size_t i) { return a[i]; }), np_sum(a)) << n;
    }
}

TEST(Linspace, LastElementAndCountErrors) {
    // numpy.linspace(0.0, 1.1, 4): k * (1.1 / 3), the last element exactly 1.1.
    const std::vector<double> y = linspace(0.0, 1.1, 4);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_EQ(y[1], 1.1 / 3);
    EXPECT_EQ(y[2], 2 * (1.1 / 3));
    EXPECT_EQ(y[3], 1.1);
    // Here 4 * ((0.1 - 1.0) / 4) + 1.0 is 0.09999999999999998: numpy ends on
    // stop itself.
    EXPECT_EQ(linspace(1.0, 0.1, 5).back(), 0.1);
    EXPECT_EQ(linspace(0.1, 0.3, 49).back(), 0.3);
    EXPECT_EQ(linspace(2.0, 5.0, 1), std::vector<double>{2.0});
    EXPECT_TRUE(linspace(0.0, 1.0, 0).empty());
    EXPECT_THROW(linspace(0.0, 1.0, -1), std::invalid_argument);
}

TEST(Gradient, UniformAndNonUniformSpacing) {
    const std::vector<double> f{0.0, 1.0, 4.0, 9.0};
    // Constant spacing: central differences over 2h, one-sided at the ends.
    EXPECT_EQ(Gradient(std::vector<double>{0.0, 0.5, 1.0, 1.5})(f),
              (std::vector<double>{2.0, 4.0, 8.0, 10.0}));
    // numpy.gradient([0, 1, 4, 9], [0, 1, 3, 4]), to the last bit.
    EXPECT_EQ(Gradient(std::vector<double>{0.0, 1.0, 3.0, 4.0})(f),
              (std::vector<double>{1.0, 1.1666666666666665, 3.8333333333333335, 5.0}));
}

TEST(ConvolveSame, EdgesSwappedOperandsAndEmptyInput) {
    const std::vector<double> k3(3, 1.0 / 3);
    const std::vector<double> s{1.0, 2.0, 3.0, 4.0};
    const std::vector<double> out = convolve_same(s, k3);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[3], 7.0 / 3);
    // A kernel longer than the signal: numpy swaps them, output as long as the kernel.
    const std::vector<double> k5(5, 0.2);
    const std::vector<double> swapped = convolve_same(std::vector<double>{1.0, 2.0, 3.0}, k5);
    ASSERT_EQ(swapped.size(), 5u);
    EXPECT_DOUBLE_EQ(swapped[0], 0.6);
    EXPECT_DOUBLE_EQ(swapped[4], 1.0);
    EXPECT_THROW(convolve_same(std::vector<double>{}, k3), std::invalid_argument);
}

TEST(ConvolveSameUniform, WideWindowsAgreeWithTheDirectSum) {
    std::vector<double> a(3000);
    double x = 0.3;
    for (double& v : a) {
        x = std::fmod(x * 7919.0 + 0.123, 17.0) - 8.5;  // a deterministic wiggle
        v = x;
    }
    for (std::size_t w : {33u, 100u, 257u, 3000u}) {
        const std::vector<double> direct = convolve_same(a, std::vector<double>(w, 1.0 / double(w)));
        const std::vector<double> running = convolve_same_uniform(a, w, 1.0 / double(w));
        ASSERT_EQ(running.size(), direct.size());
        for (std::size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(running[j], direct[j], 1e-13) << w << " " << j;
    }
}

TEST(BroadcastLength, SingleElementsStandAgainstAnyLength) {
    EXPECT_EQ(broadcast_length(4, 4), 4u);
    EXPECT_EQ(broadcast_length(1, 5), 5u);
    EXPECT_EQ(broadcast_length(5, 1), 5u);
    EXPECT_EQ(broadcast_length(1, 0), 0u);
    EXPECT_EQ(broadcast_length(0, 1), 0u);
    EXPECT_THROW(broadcast_length(3, 2), std::invalid_argument);
    EXPECT_THROW(broadcast_length(0, 2), std::invalid_argument);
}

TEST(NpMin, NaNWinsAnywhere) {
    EXPECT_EQ(np_min(V{3.0}), 3.0);
    EXPECT_EQ(np_min(V{5.0, -1.0, 2.0, 7.0, 0.5, -4.0, 9.0}), -4.0);
    EXPECT_EQ(np_min(V{kInf, 1.0, -kInf}), -kInf);
    for (std::size_t at = 0; at < 7; ++at) {
        V a{5.0, -1.0, 2.0, 7.0, 0.5, -4.0, 9.0};
        a[at] = kNaN;
        EXPECT_TRUE(std::isnan(np_min(a))) << at;
    }
}

// numpy.polyfit's results for the same inputs on this machine. The
// factorisation is not LAPACK's, so agreement is to rounding: a few units in
// the last place of the largest coefficient on well-conditioned systems, the
// conditioning itself on ill-conditioned ones.
TEST(Polyfit, AgreesWithNumpyToRounding) {
    struct Case {
        V x, y;
        int deg;
        V numpy;
        std::int64_t rank;
        double tolerance;  // relative to the largest coefficient
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {101.5, 103.25, 102.0, 106.75, 107.0, 110.5, 109.25, 113.0, 114.5, 115.75},
         1, {1.6545454545454574, 100.9045454545454}, 2, 1e-15},
        {{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}, {100, 130, 130, 100}, 2,
         {-135.0000000000002, 135.00000000000023, 99.99999999999993}, 3, 1e-15},
        {{0.0, 0.25, 0.5, 0.75, 1.0, 0.2, 0.4, 0.6, 0.8},
         {151.0, 120.5, 133.25, 140.0, 118.0, 99.5, 160.25, 171.0, 109.75},
         2, {-62.80505067663218, 53.74444461602604, 128.28061445094747}, 3, 1e-15},
        // Ill-conditioned: numpy's answer is 1.8 off the exact one (-999999999.0,
        // 1000000002.0, 0.99999999966...), ours much closer.
        {{0, 1e-9, 2e-9, 1}, {1, 2, 3, 4}, 2,
         {-999999997.1840907, 1000000000.1840903, 0.9999999741473644}, 3, 3e-9},
        // Rank-deficient: the minimum-norm solution, and the rank numpy warns on.
        {{1, 1, 1}, {1, 2, 3}, 1, {0.9999999999999998, 1.0000000000000002}, 1, 1e-15},
        {{1, 1, 1}, {1, 2, 3}, 2, {0.6666666666666666, 0.6666666666666667, 0.6666666666666666}, 1, 1e-15},
        {{2, 2, 2, 2}, {1, 2, 3, 5}, 2, {0.22916666666666663, 0.45833333333333315, 0.9166666666666665}, 1, 1e-15},
        {{0, 1}, {1, 2}, 2, {0.5, 0.4999999999999998, 0.9999999999999997}, 2, 1e-15},
    };
    for (const Case& c : cases) {
        const PolyFit fit = polyfit(c.x, c.y, c.deg);
        EXPECT_EQ(fit.rank, c.rank);
        ASSERT_EQ(fit.coefficients.size(), c.numpy.size());
        double largest = 0.0;
        for (double v : c.numpy) largest = std::max(largest, std::fabs(v));
        for (std::size_t k = 0; k < c.numpy.size(); ++k)
            EXPECT_NEAR(fit.coefficients[k], c.numpy[k], c.tolerance * largest * 4) << k;
    }
}

TEST(Polyfit, NonFiniteValuesGiveNaNAndBadMatricesFail) {
    // A NaN or infinity in y: every coefficient NaN, the rank from x alone.
    for (const auto& [y, deg, rank] : {std::tuple{V{1, 2, kInf}, 1, 2}, std::tuple{V{1, 2, kNaN}, 1, 2},
                                       std::tuple{V{1, 2, -kInf}, 2, 3}}) {
        const PolyFit fit = polyfit(V{0, 1, 2}, y, deg);
        EXPECT_EQ(fit.rank, rank);
        for (double c : fit.coefficients) EXPECT_TRUE(std::isnan(c));
    }
    const PolyFit short_fit = polyfit(V{0, 1}, V{1, kNaN}, 2);
    EXPECT_EQ(short_fit.rank, 2);
    EXPECT_TRUE(std::isnan(short_fit.coefficients[0]));
    // numpy cannot factor a scaled matrix holding NaN: from x itself, from a
    // zero column (0 / 0) or from squares that overflow or underflow.
    for (const V& x : {V{0, 1, kNaN}, V{0, 1, kInf}, V{0, 0, 0}, V{1e200, 2e200, 3e200}, V{1e-200, 2e-200, 3e-200}})
        EXPECT_THROW(polyfit(x, V{1, 2, 3}, 2), LinAlgError);
    EXPECT_THROW(polyfit(V{0}, V{1}, 1), LinAlgError);
    try {
        polyfit(V{0, 0, 0}, V{1, 2, 3}, 1);
    } catch (const LinAlgError& e) {
        EXPECT_STREQ(e.what(), "SVD did not converge in Linear Least Squares");
    }
    EXPECT_THROW(polyfit(V{}, V{}, 1), std::invalid_argument);
    EXPECT_THROW(polyfit(V{1, 2}, V{1}, 1), std::invalid_argument);
    EXPECT_THROW(polyfit(V{1, 2}, V{1, 2}, -1), std::invalid_argument);
}
