// kivo-test-needs: pulse
// Sound through the session's sound server: what is played is heard on the output's
// monitor and stops with stop(); with no server the source is still pulled and nothing
// fails.

#include "platform/audio/SoundServer.h"
#include "platform/player/SoundOut.h"

#include "support/SoundMonitor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

using kivo::test::kEventCeiling;
using platform::player::SoundOut;

using kivo::test::SoundMonitor;

TEST(SoundOut, IsHeardWhilePlayingAndStopsWithStop)
{
    SoundMonitor monitor;
    SoundOut out;
    auto position = std::make_shared<std::atomic<int64_t>>(0);
    out.start([position](float* interleaved, int frames) {
        for (int i = 0; i < frames; ++i) {
            const float s = float(0.5 * std::sin(2 * M_PI * 440 * double(*position + i) / SoundOut::kSampleRate));
            interleaved[2 * i] = s;
            interleaved[2 * i + 1] = s;
        }
        *position += frames;
    });
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() > 0.2; }, kEventCeiling)) << monitor.level();
    EXPECT_FALSE(out.isSilent());
    EXPECT_TRUE(out.isRunning());
    out.stop();
    EXPECT_FALSE(out.isRunning());
    const int64_t stoppedAt = *position;
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() < 0.01; }, kEventCeiling)) << monitor.level();
    EXPECT_EQ(*position, stoppedAt);
}

TEST(SoundOut, PullsOnInSilenceWithoutASoundServer)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/kivo-no-sound-server");
    SoundOut out;
    auto pulled = std::make_shared<std::atomic<int64_t>>(0);
    out.start([pulled](float*, int frames) { *pulled += frames; });
    // A second of sound is asked for, as if it were played.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return *pulled >= SoundOut::kSampleRate; }, kEventCeiling));
    EXPECT_TRUE(out.isSilent());
    EXPECT_EQ(out.latencySeconds(), 0);
    out.stop();
    qunsetenv("PULSE_SERVER");
}
