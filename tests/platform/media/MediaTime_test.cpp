#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::media::MediaTime;
using platform::media::MediaTimeRange;

TEST(MediaTime, ArithmeticIsExactAcrossTimescales)
{
    struct Case {
        MediaTime a, b, sum, difference;
    };
    const Case cases[] = {
        { { 1, 30 }, { 1, 30 }, { 2, 30 }, { 0, 30 } },
        { { 1, 600 }, { 1, 48000 }, { 81, 48000 }, { 79, 48000 } },
        { { 1001, 30000 }, { 1, 25 }, { 2201, 30000 }, { -199, 30000 } },
        { { -3, 2 }, { 1, 3 }, { -7, 6 }, { -11, 6 } },
        // Timescales whose common multiple does not fit: the larger one, rounded.
        { { 1, 2147483647 }, { 1, 2147483646 }, { 2, 2147483647 }, { 0, 2147483647 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.a.value << "/" << c.a.timescale << " and " << c.b.value << "/" << c.b.timescale);
        EXPECT_TRUE((c.a + c.b).identical(c.sum));
        EXPECT_TRUE((c.a - c.b).identical(c.difference));
    }
}

TEST(MediaTime, ComparesByValueWithInvalidLast)
{
    EXPECT_EQ(MediaTime(1, 2), MediaTime(2, 4));
    EXPECT_FALSE(MediaTime(1, 2).identical(MediaTime(2, 4)));
    EXPECT_LT(MediaTime(1, 3), MediaTime(333334, 1000000));
    EXPECT_GT(MediaTime(1, 3), MediaTime(333333, 1000000));
    // Values near the 64-bit limit compare without overflow.
    const int64_t big = std::numeric_limits<int64_t>::max();
    EXPECT_LT(MediaTime(big - 1, 1000000000), MediaTime(big, 1000000000));
    EXPECT_GT(MediaTime(big, 1), MediaTime(big, 2));

    EXPECT_EQ(MediaTime::invalid(), MediaTime());
    EXPECT_GT(MediaTime::invalid(), MediaTime(big, 1));
    EXPECT_NE(MediaTime::invalid(), MediaTime::zero());
}

TEST(MediaTime, InvalidSpreadsAndOverflowIsInvalid)
{
    const int64_t big = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE((MediaTime::invalid() + MediaTime(1, 1)).isValid());
    EXPECT_FALSE((MediaTime(1, 1) - MediaTime::invalid()).isValid());
    EXPECT_FALSE(MediaTime(5, 0).isValid());
    EXPECT_FALSE(MediaTime(5, -3).isValid());
    EXPECT_FALSE((MediaTime(big, 1) + MediaTime(1, 1)).isValid());
    EXPECT_FALSE(MediaTime(big, 1).converted(1000).isValid());
    EXPECT_FALSE((-MediaTime(std::numeric_limits<int64_t>::min(), 1)).isValid());
    EXPECT_FALSE(MediaTime(1, 1).multipliedByRatio(1, 0).isValid());
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
}

TEST(MediaTime, SecondsRoundTrip)
{
    struct Case {
        double seconds;
        int32_t scale;
        int64_t value;
    };
    const Case cases[] = {
        { 1.5, 600, 900 },
        { 0.0, 1, 0 },
        { -0.25, 48000, -12000 },
        { 1.0 / 3.0, 600, 200 },
        { 0.0125, 1000, 13 }, // halves round away from zero
        { -0.0125, 1000, -13 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const MediaTime t = MediaTime::fromSeconds(c.seconds, c.scale);
        EXPECT_TRUE(t.identical(MediaTime(c.value, c.scale)));
    }
    EXPECT_DOUBLE_EQ(MediaTime(900, 600).seconds(), 1.5);
    // A large value keeps its fraction.
    EXPECT_DOUBLE_EQ(MediaTime(int64_t(86400) * 1000000000 + 5, 1000000000).seconds(), 86400.000000005);
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(INFINITY, 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1e30, 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
}

TEST(MediaTime, ConversionAndRatio)
{
    EXPECT_TRUE(MediaTime(1001, 30000).converted(90000).identical(MediaTime(3003, 90000)));
    EXPECT_TRUE(MediaTime(1, 3).converted(600).identical(MediaTime(200, 600)));
    EXPECT_TRUE(MediaTime(1, 2).converted(1).identical(MediaTime(1, 1))); // half rounds away from zero
    EXPECT_TRUE(MediaTime(-1, 2).converted(1).identical(MediaTime(-1, 1)));
    EXPECT_TRUE(MediaTime(1024, 48000).multipliedByRatio(1, 1024).identical(MediaTime(1, 48000)));
    EXPECT_TRUE(MediaTime(10, 600).multipliedByRatio(3, -2).identical(MediaTime(-15, 600)));
}

TEST(MediaTime, Ranges)
{
    const MediaTimeRange r = MediaTimeRange::fromSeconds(1.0, 2.5, 600);
    EXPECT_TRUE(r.start.identical(MediaTime(600, 600)));
    EXPECT_EQ(r.end(), MediaTime(5, 2));
    EXPECT_TRUE(r.contains(MediaTime(1, 1)));
    EXPECT_FALSE(r.contains(MediaTime(5, 2)));
    EXPECT_EQ(MediaTimeRange::fromSeconds(3.0, 2.0, 600).duration, MediaTime::zero());
}
