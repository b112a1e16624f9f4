#include "core/numeric.hpp"
#include "core/npmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace velmora::num;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}

TEST(PairwiseSum, DiffersFromNaiveWhereNumpyDoes) {
    // Naive left-to-right addition loses the 1.0s against 1e16; numpy's eight
    // interleaved accumulators keep some of them.
    std::vector<double> a(16, 1.0);
    a[0] = 1e16;
    double naive = 0.0;
    for (double v : a) naive += v;
    EXPECT_EQ(naive, 1e16);
    EXPECT_EQ(np_sum(a), 1e16 + 14.0);  // numpy.sum gives the same
}

TEST(PairwiseSum, BlockEdgeAt128Elements) {
    // One 1e16 among ones, first or last: up to 128 elements form one block
    // of eight accumulators, from 129 on the run is split. numpy.sum's values.
    struct Case {
        std::size_t n;
        double first, last;
    };
    for (const Case& c : {Case{127, 1.0000000000000108e+16, 1.0000000000000126e+16},
                          Case{128, 1.0000000000000112e+16, 1.0000000000000128e+16},
                          Case{129, 1.000000000000012e+16, 1.0000000000000128e+16},
                          Case{136, 1.0000000000000128e+16, 1.0000000000000134e+16}}) {
        std::vector<double> a(c.n, 1.0);
        a.front() = 1e16;
        EXPECT_EQ(np_sum(a), c.first) << c.n;
        std::swap(a.front(), a.back());
        EXPECT_EQ(np_sum(a), c.last) << c.n;
    }
}

TEST(PairwiseSum, SplitsLongRunsAtMultiplesOfEight) {
    // 200 values: halves of 96 and 104 elements, each blocked by eight.
    std::vector<double> a(200);
    for (int i = 0; i < 200; ++i) a[i] = 1.0 / (i + 1);
    double expect = 0.0;
    {
        auto block = [](const double* p, std::size_t n) {
            double r[8];
            for (int k = 0; k < 8; ++k) r[k] = p[k];
            std::size_t i = 8;
            for (; i < n - n % 8; i += 8)
                for (int k = 0; k < 8; ++k) r[k] += p[i + k];
            double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
            for (; i < n; ++i) s += p[i];
            return s;
        };
        expect = 0.0 + (block(a.data(), 96) + block(a.data() + 96, 104));
    }
    EXPECT_EQ(np_sum(a), expect);
}

TEST(PairwiseSum, EdgeValues) {
    EXPECT_EQ(np_sum({}), 0.0);
    std::vector<double> negzero{-0.0};
    EXPECT_FALSE(std::signbit(np_sum(negzero)));  // the identity 0.0 comes first
    EXPECT_TRUE(std::isnan(np_mean({})));
    std::vector<double> three{1.0, 2.0, 4.0};
    EXPECT_EQ(np_mean(three), 7.0 / 3.0);
}

TEST(CompensatedSum, MatchesPythonSum) {
    std::vector<double> cancel{1e100, 1.0, -1e100};
    EXPECT_EQ(py_sum(cancel), 1.0);  // sum([1e100, 1.0, -1e100]) == 1.0
    std::vector<double> tenths(10, 0.1);
    EXPECT_EQ(py_sum(tenths), 1.0);  // naive addition gives 0.9999999999999999
    std::vector<double> overflow{1e308, 1e308, -1e308};
    EXPECT_EQ(py_sum(overflow), kInf);  // stays infinite, no NaN from the compensation
    std::vector<double> negzero{-0.0, -0.0};
    EXPECT_FALSE(std::signbit(py_sum(negzero)));  // starts from the integer 0
    EXPECT_EQ(py_sum({}), 0.0);
}

TEST(HeldSum, MatchesPythonSumOverIntsFloatsAndFloat64s) {
    // sum() over values of mixed kinds, with Python's results (numpy.float64
    // for F, numpy.int64 for N): ints add exactly, a float's total
    // compensates floats only, a float64 ends the compensation and adds
    // plainly from there; a numpy integer keeps an int total exact in its
    // dtype, until a float makes it a float64.
    constexpr Held I = Held::integer, R = Held::real, F = Held::float64, N = Held::np_integer;
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<Held> held;
        double sum;
        Held kind;
    };
    const std::vector<Case> cases = {
        {"ints exactly", {3, 4, 0x1p52}, {I, I, I}, 4503599627370503.0, I},
        {"ints after a float, uncompensated", {1e16, 1, 1, 1, 1}, {R, I, I, I, I}, 1e16, R},
        {"floats compensated", {1e16, 1, 1, 1, 1}, {R, R, R, R, R}, 1.0000000000000004e16, R},
        {"ints then a float", {0x1p53 - 1, 1, 0.5}, {I, I, R}, 9007199254740992.0, R},
        {"a float64 ends the compensation", {1e16, 1, 1, 1, 1, 1}, {R, R, R, F, R, R}, 1.0000000000000004e16, F},
        {"a float64 first adds plainly", {1e16, 1, 1, 1, 1, 1}, {F, R, R, R, R, I}, 1e16, F},
        {"tenths, one a float64", std::vector<double>(10, 0.1), {R, R, R, R, R, F, R, R, R, R}, 0.9999999999999999, F},
        {"a numpy integer among ints, exactly", {3, 4, 0x1p52}, {I, N, I}, 4503599627370503.0, N},
        {"a float after a numpy integer makes a float64", {0x1p53 - 1, 1, 0.5}, {N, I, R}, 9007199254740992.0, F},
        {"a numpy integer ends the compensation", {1e16, 1, 1, 1, 1}, {R, N, R, R, R}, 1e16, F},
    };
    for (const Case& c : cases) {
        const HeldNumber got = py_sum_held(c.values.size(), [&](std::size_t i) { return c.values[i]; },
                                           [&](std::size_t i) { return c.held[i]; });
        EXPECT_EQ(got.value, c.sum) << c.name;
        EXPECT_EQ(got.held, c.kind) << c.name;
    }
    // A mean takes the float64 on, and makes an int total a float.
    EXPECT_EQ(mean_of({7.0, I}, 2).held, R);
    EXPECT_EQ(mean_of({7.0, F}, 2).held, F);
    EXPECT_EQ(mean_of({7.0, N}, 2).held, F);
    EXPECT_EQ(mean_of({7.0, I}, 2).value, 3.5);
}

TEST(MaxMin, FirstArgumentWinsUnlessStrictlyBeaten) {
    struct Case { double a, b, max, min; };
    const Case cases[] = {
        {0.06, kNaN, 0.06, 0.06},
        {1.0, 2.0, 2.0, 1.0},
        {2.0, 2.0, 2.0, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(py_max(c.a, c.b), c.max);
        EXPECT_EQ(py_min(c.a, c.b), c.min);
    }
    EXPECT_TRUE(std::isnan(py_max(kNaN, 0.5)));
    EXPECT_TRUE(std::isnan(py_min(kNaN, 0.5)));
    // max(0.0, -0.0) keeps 0.0; max(-0.0, 0.0) keeps -0.0.
    EXPECT_FALSE(std::signbit(py_max(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(py_max(-0.0, 0.0)));
    // numpy's maximum propagates NaN from either side.
    EXPECT_TRUE(std::isnan(np_maximum(0.06, kNaN)));
    EXPECT_TRUE(std::isnan(np_clip(kNaN, 0.0, 1.0)));
    EXPECT_EQ(np_clip(0.9, 0.15, 0.6), 0.6);
}

TEST(Rounding, HalfToEvenAndTruncation) {
    struct Case { double x; std::int64_t round, trunc; };
    const Case cases[] = {
        {2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -2}, {0.5, 0, 0}, {-0.7, -1, 0}, {1.9999, 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(py_round(c.x), c.round) << c.x;
        EXPECT_EQ(py_int(c.x), c.trunc) << c.x;
    }
    EXPECT_THROW(py_int(kNaN), std::invalid_argument);
    EXPECT_THROW(py_round(kInf), std::overflow_error);
    EXPECT_THROW(py_div(1.0, 0.0), velmora::ZeroDivision);
    EXPECT_THROW(py_div(1.0, -0.0), velmora::ZeroDivision);
}

TEST(Format, FixedAndPercentAsPythonWrites) {
    struct Case { double x; int decimals; const char* text; };
    const Case cases[] = {
        {0.125, 2, "0.12"},     // exact tie goes to the even digit
        {0.375, 2, "0.38"},
        {2.675, 2, "2.67"},     // the double lies below 2.675
        {-0.0, 3, "-0.000"},
        {-0.0001, 3, "-0.000"},
        {kNaN, 4, "nan"},
        {kInf, 1, "inf"},
        {-kInf, 1, "-inf"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed(c.x, c.decimals), c.text) << c.x;
    EXPECT_EQ(format_percent(0.1234, 1), "12.3%");
    EXPECT_EQ(format_percent(kNaN, 1), "nan%");
}

TEST(Deviation, NumpyStdWithDivisorNMinusDdof) {
    std::vector<double> v{1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(np_std(v, 1), std::sqrt(5.0 / 3.0));
    EXPECT_EQ(np_std(v, 0), std::sqrt(1.25));
    std::vector<double> one{4.0};
    EXPECT_TRUE(std::isnan(np_std(one, 1)));  // divisor 0, as numpy warns
    std::vector<double> withnan{1.0, kNaN, 3.0};
    EXPECT_TRUE(std::isnan(np_max(withnan)));
    std::vector<double> plain{1.0, 5.0, 3.0};
    EXPECT_EQ(np_max(plain), 5.0);
}

TEST(Hypot, AsPythonsMathHypot) {
    EXPECT_EQ(py_hypot(3.0, 4.0), 5.0);
    EXPECT_EQ(py_hypot(-0.25, -1.0), 1.0307764064044151);
    EXPECT_EQ(py_hypot(0.75, 2.0), 2.1360009363293826);
    EXPECT_EQ(py_hypot(1e308, 1e308), 1.4142135623730951e308);  // no overflow
    EXPECT_EQ(py_hypot(5e-324, 5e-324), 5e-324);                // subnormals scaled up
    EXPECT_EQ(py_hypot(kInf, kNaN), kInf);                      // infinity beats NaN
    EXPECT_TRUE(std::isnan(py_hypot(kNaN, 1.0)));
    EXPECT_EQ(py_hypot(0.0, -0.0), 0.0);
    // Pairs where sqrt(x*x + y*y) is off by one unit: math.hypot's values.
    struct Case {
        double x, y, hypot;
    };
    for (const Case& c : {Case{4.954350870919409, 4.494910647887381, 6.689530199100028},
                          Case{7.2148440758326835, 7.111917696952796, 10.130811831576398},
                          Case{9.364405867994597, 4.221069999614152, 10.27178315591671},
                          Case{0.34525830151341586, 2.4273997354306767, 2.45183049380108},
                          Case{1e-300, 1e-300, 1.414213562373095e-300},      // tiny
                          Case{1e308, 1e-308, 1e308},                        // far apart
                          Case{3e-310, 4e-310, 5e-310},                      // subnormal
                          Case{0.7, 0.7000000000000001, 0.9899494936611666}})  // near-equal
        EXPECT_EQ(py_hypot(c.x, c.y), c.hypot) << c.x << ", " << c.y;
}
