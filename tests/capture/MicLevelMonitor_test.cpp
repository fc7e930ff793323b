// kivo-test-needs: pulse
#include "capture/MicLevelMonitor.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QLocale>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Interleaved samples whose channel c holds a constant at `decibels[c]` of power.
std::vector<float> atPower(const std::vector<double>& decibels, int frames = 256)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        for (double db : decibels)
            samples.push_back(float(std::pow(10.0, db / 20.0)));
    return samples;
}

} // namespace

TEST(MicLevelMonitor, TheLoudestChannelSetsTheLevel)
{
    struct Case {
        std::vector<double> decibels;
        double level;
    };
    const Case cases[] = {
        { { -60 }, 0.0 },
        { { -10 }, 0.8 },
        { { 3 }, 1.0 },
        { { -25 }, 0.5 },
        { { -40, -20 }, 0.6 },
    };
    for (const Case& c : cases) {
        const auto samples = atPower(c.decibels);
        MicLevelMonitor::Gauge gauge;
        const auto level = gauge.take(samples.data(), 256, int(c.decibels.size()), 5.0);
        ASSERT_TRUE(level.has_value());
        EXPECT_NEAR(*level, c.level, 1e-5) << c.decibels.front();
    }
    EXPECT_EQ(MicLevelMonitor::level(-INFINITY), 0.0);
    EXPECT_EQ(MicLevelMonitor::level(NAN), 0.0);
    // Silence has no finite power and shows as 0.
    const std::vector<float> silence(64, 0.0f);
    EXPECT_EQ(MicLevelMonitor::Gauge().take(silence.data(), 64, 1, 0), 0.0);
}

TEST(MicLevelMonitor, AtMostOneLevelPerNinetyMilliseconds)
{
    const auto samples = atPower({ -10 });
    MicLevelMonitor::Gauge gauge;
    EXPECT_TRUE(gauge.take(samples.data(), 256, 1, 10.00));
    EXPECT_FALSE(gauge.take(samples.data(), 256, 1, 10.05));
    EXPECT_FALSE(gauge.take(samples.data(), 256, 1, 10.089));
    EXPECT_TRUE(gauge.take(samples.data(), 256, 1, 10.10));
    // A block without channels sends nothing but still counts as sent.
    EXPECT_FALSE(gauge.take(samples.data(), 256, 0, 10.20));
    EXPECT_FALSE(gauge.take(samples.data(), 256, 1, 10.25));
}

TEST(MicLevelMonitor, MetersARealSourceAndRefusesAMissingOne)
{
    KIVO_REQUIRE_SOUND_SERVER();
    std::mutex mutex;
    std::vector<double> levels;
    auto monitor = MicLevelMonitor::make({ "sine", "Sine", 1, 48000, { "mono" }, false }, [&](double level) {
        std::lock_guard lock(mutex);
        levels.push_back(level);
    });
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->deviceID(), "sine");
    // The harness's sine has a peak of 0.5: about -9 dB of average power.
    kivo::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !levels.empty();
    });
    monitor->stop();
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(levels.empty());
        for (double level : levels)
            EXPECT_NEAR(level, (-9.03 + 50) / 50, 0.03);
    }

    platform::log::Capture log;
    EXPECT_FALSE(MicLevelMonitor::make({ "gone", "USB Microphone", 1, 48000, {}, false }, [](double) {}));
    EXPECT_TRUE(
        log.lines().contains("Kivo: the record panel's meter could not open USB Microphone; the bars stay unlit."));
}
