#include "render/RenderWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

// A clock the test moves by hand.
struct ManualClock {
    std::atomic<std::chrono::steady_clock::rep> ticks { 0 };
    StallGauge::Clock clock()
    {
        return
            [this] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); };
    }
    void advance(std::chrono::steady_clock::duration by) { ticks += by.count(); }
};

} // namespace

TEST(RenderWatchdog, TheGaugeMeasuresReadingFromItsCreation)
{
    ManualClock time;
    StallGauge gauge(time.clock());
    EXPECT_EQ(gauge.idleSeconds(), 0);
    time.advance(59s);
    EXPECT_DOUBLE_EQ(gauge.idleSeconds(), 59);
    gauge.touch();
    time.advance(1500ms);
    EXPECT_DOUBLE_EQ(gauge.idleSeconds(), 1.5);
}

TEST(RenderWatchdog, ExactlyOneClaimOfTheGateSucceeds)
{
    for (int round = 0; round < 50; ++round) {
        ResumeGate gate;
        std::atomic<int> won { 0 };
        std::vector<std::thread> racers;
        std::promise<void> go;
        std::shared_future<void> ready = go.get_future().share();
        for (int i = 0; i < 4; ++i)
            racers.emplace_back([&] {
                ready.wait();
                if (gate.claim())
                    ++won;
            });
        go.set_value();
        for (auto& racer : racers)
            racer.join();
        EXPECT_EQ(won.load(), 1);
        EXPECT_TRUE(gate.isClaimed());
    }
}

TEST(RenderWatchdog, TheTimerStopsAStalledRenderOnceAndOnlyPastTheLimit)
{
    ManualClock time;
    auto gauge = std::make_shared<StallGauge>(time.clock());
    auto gate = std::make_shared<ResumeGate>();
    std::atomic<int> stalls { 0 };
    std::promise<std::string> stalledOn;
    StallTimer timer(
        "kivo.staging.watchdog", gauge, gate,
        [&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            if (++stalls == 1)
                stalledOn.set_value(name);
        },
        2ms);
    timer.start();

    // Reading at least once a minute: many ticks, no stall.
    for (int i = 0; i < 20; ++i) {
        time.advance(59s);
        gauge->touch();
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_EQ(stalls.load(), 0);
    EXPECT_FALSE(gate->isClaimed());

    time.advance(61s);
    auto name = stalledOn.get_future();
    ASSERT_EQ(name.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(name.get(), "kivo.staging.wa"); // the thread carries the queue's label
    EXPECT_TRUE(gate->isClaimed());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stalls.load(), 1);
}

TEST(RenderWatchdog, ATimerThatLosesTheGateOrIsCancelledDoesNothing)
{
    ManualClock time;
    auto gauge = std::make_shared<StallGauge>(time.clock());
    {
        // The finish completion claimed the gate first.
        auto gate = std::make_shared<ResumeGate>();
        ASSERT_TRUE(gate->claim());
        std::atomic<int> stalls { 0 };
        StallTimer timer(
            "kivo.reframe.watchdog", gauge, gate, [&] { ++stalls; }, 1ms);
        timer.start();
        time.advance(120s);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(stalls.load(), 0);
    }
    {
        // A gauge of its own: the one above has stood for two minutes, which a timer may
        // rightly see as a stall before it is cancelled.
        auto fresh = std::make_shared<StallGauge>(time.clock());
        auto gate = std::make_shared<ResumeGate>();
        std::atomic<int> stalls { 0 };
        StallTimer timer(
            "kivo.reframe.watchdog", fresh, gate, [&] { ++stalls; }, 1ms);
        timer.start();
        timer.cancel();
        time.advance(120s);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(stalls.load(), 0);
        EXPECT_FALSE(gate->isClaimed());
    }
}
