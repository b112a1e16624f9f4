// Expected values are numpy 2.x's own results for the same inputs.
#include "core/npmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
    expect_same(gradient(f, t), {200.0, 400.0, 850.0, 650.0, 240.0, 333.33333333333326, 533.3333333333334});
}

TEST(Gradient, EvenStepsAndTwoSamples) {
    expect_same(gradient(V{1, 3, 2, 7}, V{0.0, 0.25, 0.5, 0.75}), {8.0, 2.0, 8.0, 20.0});
    expect_same(gradient(V{1, 4}, V{0.5, 0.75}), {12.0, 12.0});
}

TEST(Gradient, RepeatedOrMissingTimesGiveWhatTheFormulasGive) {
    // A zero step makes the uneven formula divide by zero; a NaN step is
    // never equal to the first one, so the uneven formula is used.
    V g = gradient(V{0, 1, 2}, V{0.0, 0.0, 1.0});
    EXPECT_EQ(g[0], kInf);
    EXPECT_TRUE(std::isnan(g[1]));
    EXPECT_EQ(g[2], 1.0);
    V h = gradient(V{0, 1, 2}, V{0.0, kNaN, 1.0});
    EXPECT_TRUE(std::isnan(h[0]) && std::isnan(h[1]) && std::isnan(h[2]));
    // All steps zero: the even formulas divide by that zero.
    V z = gradient(V{0, 1, 1}, V{2.0, 2.0, 2.0});
    EXPECT_EQ(z[0], kInf);
    EXPECT_EQ(z[1], kInf);
    EXPECT_TRUE(std::isnan(z[2]));
}

TEST(Gradient, PairMatchesSingle) {
    V t{0.0, 0.01, 0.03, 0.031, 0.05};
    V x{1, 2.5, 2.25, 9, -4}, y{0, -1, 3.5, 3.5, 2};
    V gx(5), gy(5);
    gradient2(x, y, t, [&](std::size_t i, double a, double b) {
        gx[i] = a;
        gy[i] = b;
    });
    expect_same(gx, gradient(x, t));
    expect_same(gy, gradient(y, t));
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

TEST(Trapezoid, MatchesNumpy) {
    V y{0, 1, 3, 2, 2.5};
    EXPECT_EQ(trapezoid(y, V{0, 0.5, 1.5, 1.75, 3}), 5.6875);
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
