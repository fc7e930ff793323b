// kivo-test-needs: pulse
#include "platform/audio/SoundServer.h"

#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"

#include <QThread>

#include <cmath>
#include <mutex>

using platform::audio::AudioSource;
using platform::audio::AudioStream;
namespace SoundServer = platform::audio::SoundServer;

TEST(SoundServer, ListsSourcesWithTheirChannelMaps)
{
    KIVO_REQUIRE_SOUND_SERVER();
    auto sources = SoundServer::sources();
    ASSERT_TRUE(sources.has_value()) << sources.error().toStdString();
    auto find = [&](const QString& name) -> const AudioSource* {
        for (const AudioSource& source : *sources)
            if (source.name == name)
                return &source;
        return nullptr;
    };
    ASSERT_TRUE(find("sine") && find("array4") && find("nullsink.monitor"));
    EXPECT_EQ(find("sine")->channelMap, QStringList { "mono" });
    EXPECT_EQ(find("sine")->sampleRate, 48000);
    EXPECT_FALSE(find("sine")->isMonitor);
    EXPECT_EQ(find("array4")->channels, 4);
    EXPECT_EQ(find("array4")->channelMap, (QStringList { "front-left", "front-right", "rear-left", "rear-right" }));
    EXPECT_TRUE(find("nullsink.monitor")->isMonitor);
    EXPECT_EQ(SoundServer::defaultSinkMonitorName().value_or(""), "nullsink.monitor");
}

TEST(AudioStream, DeliversContiguousStampedBlocksInTheSourcesChannels)
{
    KIVO_REQUIRE_SOUND_SERVER();
    std::mutex mutex;
    struct Seen {
        int frames, channels;
        double at, arrived;
        float first;
    };
    std::vector<Seen> seen;
    AudioStream::Options options;
    options.sourceName = "array4";
    auto stream = AudioStream::open(options, [&](const AudioStream::Block& block) {
        std::lock_guard lock(mutex);
        seen.push_back({ block.frameCount, block.channels, block.captureUptime, platform::tasks::uptimeSeconds(),
            block.interleaved[0] });
    });
    ASSERT_TRUE(stream.has_value()) << stream.error().toStdString();
    EXPECT_EQ((*stream)->channels(), 4);
    EXPECT_EQ((*stream)->sampleRate(), 48000);
    EXPECT_EQ((*stream)->sourceName(), "array4");
    ASSERT_TRUE(kivo::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return seen.size() >= 3;
    }));
    (*stream)->stop();
    const size_t count = seen.size();
    QThread::msleep(100);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), count) << "a delivery after stop";
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].channels, 4);
        // No block is stamped later than it arrived.
        EXPECT_LE(seen[i].at, seen[i].arrived);
        if (i > 0) {
            EXPECT_NEAR(seen[i].at, seen[i - 1].at + seen[i - 1].frames / 48000.0, 1e-6) << i;
        }
    }
    EXPECT_FALSE((*stream)->failed());
}

TEST(AudioStream, MissingSourcesAndServersAreSentences)
{
    KIVO_REQUIRE_SOUND_SERVER();
    AudioStream::Options unplugged;
    unplugged.sourceName = "unplugged";
    auto missing = AudioStream::open(unplugged, [](const AudioStream::Block&) {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "The sound source \"unplugged\" is not connected.");

    AudioStream::Options noRate;
    noRate.sampleRate = 0;
    EXPECT_FALSE(AudioStream::open(noRate, [](const AudioStream::Block&) {}).has_value());

    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + kivo::test::freshFolder().toUtf8() + "/no-server");
    const auto sources = SoundServer::sources();
    ASSERT_FALSE(sources.has_value());
    EXPECT_EQ(sources.error(), "No sound server answered.");
    const auto stream = AudioStream::open({}, [](const AudioStream::Block&) {});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error(), "No sound server answered.");
    if (server.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", server);
}
