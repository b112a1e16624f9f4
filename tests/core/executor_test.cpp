#include "core/mouse/executor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numeric.hpp"

using namespace velmora::mouse;

TEST(ReplaySchedule, DueTimesFromOneOrigin) {
    // Stamps need not start at 0; the speed divides the offset only.
    EXPECT_EQ(due_time(100.0, 5.0, 5.0, 1.0), 100.0);
    EXPECT_EQ(due_time(100.0, 5.5, 5.0, 1.0), 100.5);
    EXPECT_EQ(due_time(100.0, 6.0, 5.0, 2.0), 100.5);
    EXPECT_EQ(due_time(100.0, 6.0, 5.0, 0.5), 102.0);
    // A stamp before the first one is due before the start.
    EXPECT_EQ(due_time(100.0, 4.0, 5.0, 1.0), 99.0);
    // The host's order: subtract, divide, add.
    EXPECT_EQ(due_time(0.1, 0.7, 0.3, 3.0), 0.1 + (0.7 - 0.3) / 3.0);
    EXPECT_THROW(due_time(0.0, 1.0, 0.0, 0.0), velmora::ZeroDivision);
    EXPECT_THROW(due_time(0.0, 1.0, 0.0, -0.0), velmora::ZeroDivision);
}

TEST(ReplaySchedule, WaitOnlyForPointsStillAhead) {
    EXPECT_EQ(wait_before(1.5, 1.0), 0.5);
    EXPECT_EQ(wait_before(1.0, 1.0), 0.0);
    EXPECT_EQ(wait_before(0.5, 1.0), 0.0);
    EXPECT_EQ(wait_before(std::nan(""), 1.0), 0.0);
    double next = std::nextafter(1.0, 2.0);
    EXPECT_GT(wait_before(next, 1.0), 0.0);
}

TEST(ReplaySchedule, PixelsRoundHalfToEven) {
    EXPECT_EQ(screen_pixel(10.5), 10);
    EXPECT_EQ(screen_pixel(11.5), 12);
    EXPECT_EQ(screen_pixel(-0.5), 0);
    EXPECT_EQ(screen_pixel(2.4999), 2);
    EXPECT_EQ(screen_pixel(-2.5), -2);
    EXPECT_EQ(screen_pixel(-2.6), -3);
    EXPECT_EQ(screen_pixel(4503599627370497.0), 4503599627370497);
    // Left to the host: no machine pixel for these.
    EXPECT_EQ(screen_pixel(std::nan("")), std::nullopt);
    EXPECT_EQ(screen_pixel(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(screen_pixel(-9007199254740992.0), std::nullopt);
    EXPECT_EQ(screen_pixel(1e300), std::nullopt);
}
