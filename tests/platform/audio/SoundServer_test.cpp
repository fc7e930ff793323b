// kivo-test-needs: pulse
#include "platform/audio/SoundConnection.h"
#include "platform/audio/SoundServer.h"

#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::audio::AudioSource;
using platform::audio::AudioStream;
using platform::audio::SoundConnection;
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

namespace
{

// The process of this test's own sound server, from the credentials of its socket.
pid_t soundServerProcess()
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pulse/native";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    pid_t pid = -1;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials {};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
            pid = credentials.pid;
    }
    if (fd >= 0)
        ::close(fd);
    return pid;
}

struct Question {
    SoundConnection* connection = nullptr;
    std::atomic<int> answers { 0 };
};

void onServerInfo(pa_context*, const pa_server_info*, void* userdata)
{
    auto* question = static_cast<Question*>(userdata);
    ++question->answers;
    question->connection->signal();
}

} // namespace

// A question the server holds back past the wait is given up on. Its state is the
// asker's (a frame that has returned by then), so the answer, when it comes, must
// not reach it.
TEST(SoundConnection, AnAnswerAfterTheWaitGaveUpIsNotDelivered)
{
    KIVO_REQUIRE_SOUND_SERVER();
    SoundConnection connection;
    ASSERT_TRUE(connection.connect(QStringLiteral("Kivo")).has_value());
    const pid_t server = soundServerProcess();
    ASSERT_GT(server, 0);
    Question late { &connection };
    Question next { &connection };

    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    auto resume = qScopeGuard([&] { ::kill(server, SIGCONT); });
    {
        SoundConnection::Locked lock(connection.loop());
        EXPECT_FALSE(connection.waitFor(
            pa_context_get_server_info(connection.context(), onServerInfo, &late), [&] { return late.answers > 0; }));
    }
    resume.dismiss();
    ASSERT_EQ(::kill(server, SIGCONT), 0);

    // The server answers in turn: once the next question is answered, the answer to
    // the one given up on has come in before it.
    {
        SoundConnection::Locked lock(connection.loop());
        EXPECT_TRUE(connection.waitFor(
            pa_context_get_server_info(connection.context(), onServerInfo, &next), [&] { return next.answers > 0; }));
    }
    EXPECT_EQ(next.answers, 1);
    EXPECT_EQ(late.answers, 0) << "the answer reached the state of a wait that had given up";
}
