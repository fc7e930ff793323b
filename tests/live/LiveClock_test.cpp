#include "live/LiveClock.h"

#include "platform/tasks/SerialQueue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using kivo::test::kEventCeiling;
using platform::media::MediaTime;
using platform::tasks::SerialQueue;

namespace
{

struct Ticks {
    std::mutex mutex;
    std::vector<double> dts;
    std::vector<MediaTime> times;
    std::vector<bool> onQueue;

    LiveClock::TickHandler handler(SerialQueue& queue)
    {
        return [this, &queue](MediaTime time, double dt) {
            std::lock_guard guard(mutex);
            dts.push_back(dt);
            times.push_back(time);
            onQueue.push_back(queue.isCurrent());
        };
    }
    size_t count()
    {
        std::lock_guard guard(mutex);
        return dts.size();
    }
};

void settle()
{
    // Long enough for several ticks at 60 fps to have come, had any been due.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

} // namespace

TEST(HostLiveClock, FirstTickReportsOneIntervalAtEveryRate)
{
    // A rate below 1 ticks once a second rather than dividing by zero.
    const struct {
        int fps;
        double interval;
    } cases[] = { { 60, 1.0 / 60 }, { 1, 1.0 }, { 0, 1.0 }, { -5, 1.0 } };
    SerialQueue queue(QStringLiteral("kivo.live.render"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        Ticks ticks;
        HostLiveClock clock;
        clock.start(c.fps, queue, ticks.handler(queue));
        ASSERT_TRUE(kivo::test::waitUntil([&] { return ticks.count() >= 1; }, kEventCeiling));
        clock.stop();
        std::lock_guard guard(ticks.mutex);
        EXPECT_DOUBLE_EQ(ticks.dts.front(), c.interval);
        EXPECT_TRUE(ticks.onQueue.front());
        EXPECT_EQ(ticks.times.front().timescale, 1'000'000'000);
    }
}

TEST(HostLiveClock, TicksFollowTheHostClockOnTheGivenQueue)
{
    SerialQueue queue(QStringLiteral("kivo.live.render"));
    Ticks ticks;
    HostLiveClock clock;
    const double before = HostLiveClock::hostSeconds();
    clock.start(60, queue, ticks.handler(queue));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ticks.count() >= 6; }, kEventCeiling));
    clock.stop();
    const double after = HostLiveClock::hostSeconds();

    std::lock_guard guard(ticks.mutex);
    for (size_t i = 0; i < ticks.dts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ticks.onQueue[i]);
        EXPECT_GT(ticks.dts[i], 0.0);
        EXPECT_GE(ticks.times[i].seconds(), before);
        EXPECT_LE(ticks.times[i].seconds(), after);
        if (i > 0) {
            EXPECT_GT(ticks.times[i], ticks.times[i - 1]);
            // dt is the distance between the two ticks' own times.
            EXPECT_NEAR(ticks.dts[i], ticks.times[i].seconds() - ticks.times[i - 1].seconds(), 1e-6);
        }
    }
}

TEST(HostLiveClock, NothingTicksAfterStopOrRelease)
{
    SerialQueue queue(QStringLiteral("kivo.live.render"));
    Ticks stopped;
    HostLiveClock clock;
    clock.start(60, queue, stopped.handler(queue));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stopped.count() >= 2; }, kEventCeiling));
    clock.stop();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_FALSE(clock.lastHostTime().has_value());
    const size_t atStop = stopped.count();

    Ticks released;
    {
        HostLiveClock shortLived;
        shortLived.start(60, queue, released.handler(queue));
        ASSERT_TRUE(kivo::test::waitUntil([&] { return released.count() >= 2; }, kEventCeiling));
    }
    const size_t atRelease = released.count();

    settle();
    queue.sync([] {});
    EXPECT_EQ(stopped.count(), atStop);
    EXPECT_EQ(released.count(), atRelease);
}

TEST(HostLiveClock, RestartBeginsAgainWithOneInterval)
{
    SerialQueue queue(QStringLiteral("kivo.live.render"));
    Ticks first;
    HostLiveClock clock;
    clock.start(60, queue, first.handler(queue));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return first.count() >= 2; }, kEventCeiling));

    // A restart at a new rate, as a change of quality does, without a stop between.
    Ticks second;
    clock.start(30, queue, second.handler(queue));
    const size_t firstAtRestart = first.count();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return second.count() >= 1; }, kEventCeiling));
    clock.stop();
    EXPECT_EQ(first.count(), firstAtRestart);
    std::lock_guard guard(second.mutex);
    EXPECT_DOUBLE_EQ(second.dts.front(), 1.0 / 30);
}

TEST(HostLiveClock, ATickMayStopItsOwnClock)
{
    SerialQueue queue(QStringLiteral("kivo.live.render"));
    HostLiveClock clock;
    std::atomic<int> ticks = 0;
    clock.start(60, queue, [&](MediaTime, double) {
        ++ticks;
        clock.stop();
    });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ticks >= 1; }, kEventCeiling));
    settle();
    queue.sync([] {});
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(clock.isRunning());
}

TEST(SteppedLiveClock, StepsOnlyByHandOnItsQueue)
{
    SerialQueue queue(QStringLiteral("kivo.live.render"));
    SteppedLiveClock clock;
    Ticks ticks;
    EXPECT_FALSE(clock.step());

    clock.start(-5, queue, ticks.handler(queue));
    EXPECT_DOUBLE_EQ(clock.interval, 1.0);
    clock.start(60, queue, ticks.handler(queue));
    EXPECT_DOUBLE_EQ(clock.interval, 1.0 / 60);
    EXPECT_EQ(ticks.count(), 0u);

    EXPECT_TRUE(clock.step());
    EXPECT_TRUE(clock.step(0.25));
    clock.stepTimes(3);
    EXPECT_EQ(clock.ticksDelivered, 5);
    {
        std::lock_guard guard(ticks.mutex);
        ASSERT_EQ(ticks.dts.size(), 5u);
        EXPECT_DOUBLE_EQ(ticks.dts[0], 1.0 / 60);
        EXPECT_DOUBLE_EQ(ticks.dts[1], 0.25);
        EXPECT_NEAR(ticks.times[1].seconds() - ticks.times[0].seconds(), 0.25, 1e-9);
        for (bool onQueue : ticks.onQueue)
            EXPECT_TRUE(onQueue);
    }

    clock.stop();
    EXPECT_FALSE(clock.step());
    EXPECT_EQ(ticks.count(), 5u);
}
