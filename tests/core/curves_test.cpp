#include "core/mouse/curves.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora::mouse;

TEST(PathMeasures, LengthAndDeviations) {
    std::vector<double> xs{0, 3, 6}, ys{0, 4, 8};
    EXPECT_EQ(path_length(xs, ys), 10.0);
    EXPECT_EQ(path_length(std::vector<double>{5}, std::vector<double>{5}), 0.0);
    EXPECT_EQ(perpendicular_deviations(xs, ys), (std::vector<double>{0, 0, 0}));

    // Travel to the right; a sample above the chord (smaller y) lies to the left.
    std::vector<double> bx{0, 5, 10}, by{0, -2, 0};
    EXPECT_EQ(perpendicular_deviations(bx, by), (std::vector<double>{0, 2, 0}));

    // Coinciding ends: all zeros however far the path wanders.
    std::vector<double> lx{1, 50, 1}, ly{1, 70, 1};
    EXPECT_EQ(perpendicular_deviations(lx, ly), (std::vector<double>{0, 0, 0}));
}
