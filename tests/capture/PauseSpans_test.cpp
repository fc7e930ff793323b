// Pictures and sound kept or left out by when they were captured against a recording's
// pauses, however late they arrive, and moved back by the pauses before them.

#include "capture/PauseSpans.h"
#include "capture/SampleBuffer.h"

#include <gtest/gtest.h>

#include <optional>

using platform::media::MediaTime;

TEST(PauseSpans, ACapturedTimeIsKeptOrLeftOutByThePausesAroundIt)
{
    PauseSpans pauses;
    EXPECT_EQ(pauses.offsetAt(5.0), MediaTime::zero());

    pauses.begin(10.0);
    pauses.begin(11.0); // already paused: the first begin stands
    EXPECT_EQ(pauses.openSince(), 10.0);
    // Said just before the pause and arriving while it runs: kept where it was said.
    EXPECT_EQ(pauses.offsetAt(9.99), MediaTime::zero());
    EXPECT_EQ(pauses.offsetAt(10.5), std::nullopt);
    EXPECT_EQ(pauses.offsetAt(50.0), std::nullopt); // the pause is still open
    EXPECT_EQ(pauses.total(), MediaTime::zero());

    pauses.end(12.5);
    pauses.end(13.0); // none open: nothing
    pauses.begin(20.0);
    pauses.end(21.0);
    EXPECT_EQ(pauses.openSince(), std::nullopt);

    const struct {
        double captured;
        std::optional<double> offset; // none: left out
    } cases[] = {
        { 0.0, 0.0 },
        { 9.999, 0.0 },
        { 10.0, std::nullopt },
        { 12.0, std::nullopt }, // said during the pause, arriving after it
        { 12.5, 2.5 },
        { 19.0, 2.5 },
        { 20.5, std::nullopt },
        { 21.0, 3.5 },
        { 100.0, 3.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.captured);
        const auto offset = pauses.offsetAt(c.captured);
        ASSERT_EQ(offset.has_value(), c.offset.has_value());
        if (offset)
            EXPECT_EQ(*offset, MediaTime::fromSeconds(*c.offset, kUptimeTimescale));
    }
    EXPECT_EQ(pauses.total(), MediaTime::fromSeconds(3.5, kUptimeTimescale));
}

TEST(PauseSpans, ClocksReadOnOtherThreadsNeverRunAPauseBackwards)
{
    // A resume read a hair before its pause, or a pause before the last resume: no
    // negative length, no pause overlapping the one before.
    PauseSpans pauses;
    pauses.begin(10.0);
    pauses.end(9.9);
    EXPECT_EQ(pauses.total(), MediaTime::zero());
    pauses.begin(9.8);
    pauses.end(11.0);
    EXPECT_EQ(pauses.total(), MediaTime::fromSeconds(1.0, kUptimeTimescale));
    EXPECT_EQ(pauses.offsetAt(9.95), MediaTime::zero());
    EXPECT_EQ(pauses.offsetAt(10.5), std::nullopt);
    EXPECT_EQ(pauses.offsetAt(11.0), MediaTime::fromSeconds(1.0, kUptimeTimescale));
}
