#include "core/npmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace velmora;

TEST(Linspace, MatchesNumpy) {
    // numpy.linspace(0.0, 1.1, 4): k * (1.1 / 3), the last element exactly 1.1.
    const std::vector<double> y = np::linspace(0.0, 1.1, 4);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_EQ(y[1], 1.1 / 3);
    EXPECT_EQ(y[2], 2 * (1.1 / 3));
    EXPECT_EQ(y[3], 1.1);
    EXPECT_EQ(np::linspace(2.0, 5.0, 1), std::vector<double>{2.0});
    EXPECT_TRUE(np::linspace(0.0, 1.0, 0).empty());
    EXPECT_THROW(np::linspace(0.0, 1.0, -1), std::invalid_argument);
}

TEST(Gradient, UniformAndNonUniformSpacing) {
    const std::vector<double> f{0.0, 1.0, 4.0, 9.0};
    // Constant spacing: central differences over 2h, one-sided at the ends.
    EXPECT_EQ(np::Gradient(std::vector<double>{0.0, 0.5, 1.0, 1.5})(f),
              (std::vector<double>{2.0, 4.0, 8.0, 10.0}));
    // numpy.gradient([0, 1, 4, 9], [0, 1, 3, 4]), to the last bit.
    EXPECT_EQ(np::Gradient(std::vector<double>{0.0, 1.0, 3.0, 4.0})(f),
              (std::vector<double>{1.0, 1.1666666666666665, 3.8333333333333335, 5.0}));
}

TEST(ConvolveSame, EdgesAndSwappedOperands) {
    const std::vector<double> k3(3, 1.0 / 3);
    const std::vector<double> s{1.0, 2.0, 3.0, 4.0};
    const std::vector<double> out = np::convolve_same(s, k3);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[3], 7.0 / 3);
    // A kernel longer than the signal: numpy swaps them, output as long as the kernel.
    const std::vector<double> k5(5, 0.2);
    const std::vector<double> swapped = np::convolve_same(std::vector<double>{1.0, 2.0, 3.0}, k5);
    ASSERT_EQ(swapped.size(), 5u);
    EXPECT_DOUBLE_EQ(swapped[0], 0.6);
    EXPECT_DOUBLE_EQ(swapped[4], 1.0);
    EXPECT_THROW(np::convolve_same(std::vector<double>{}, k3), std::invalid_argument);
}

TEST(RunningMeanSame, AgreesWithTheDirectSumToRounding) {
    std::vector<double> a(3000);
    double x = 0.3;
    for (double& v : a) {
        x = std::fmod(x * 7919.0 + 0.123, 17.0) - 8.5;  // a deterministic wiggle
        v = x;
    }
    for (std::size_t w : {33u, 100u, 257u, 3000u}) {
        const std::vector<double> direct = np::convolve_same(a, std::vector<double>(w, 1.0 / double(w)));
        const std::vector<double> running = np::running_mean_same(a, w);
        ASSERT_EQ(running.size(), direct.size());
        for (std::size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(running[j], direct[j], 1e-13) << w << " " << j;
    }
}
