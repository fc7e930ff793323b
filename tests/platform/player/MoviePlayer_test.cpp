// The preview player's pictures of movies whose width swscale's vector code does not
// fill in whole blocks (a recorded window is any size), drawn within their own memory; and
// frames drawn ahead of the clock, shown at their time while a later one is still drawn.

#include "platform/player/FrameStream.h"
#include "platform/player/MoviePlayer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

using kivo::test::kEventCeiling;
using platform::player::MoviePlayer;

namespace
{

// glibc's checking allocator: with MALLOC_CHECK_=3 it finds, when a block is freed, a
// write to the byte just past it.
const QString kCheckingAllocator = QStringLiteral("/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0");
const char* kCheckedRun = "KIVO_MALLOC_CHECKED";

QString makeMovie(const QString& folder, QSize size, double seconds = 0.5)
{
    const QString path = QDir(folder).filePath(QStringLiteral("%1x%2.mov").arg(size.width()).arg(size.height()));
    const int status = kivo::test::runProgram(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("color=c=0x2060c0:s=%1x%2:r=30:d=%3").arg(size.width()).arg(size.height()).arg(seconds),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-y"), path });
    return status == 0 ? path : QString();
}

} // namespace

TEST(MoviePlayer, DrawsPicturesOfAnyWidthWithinTheirOwnMemory)
{
    if (!qEnvironmentVariableIsSet(kCheckedRun)) {
        if (!QFile::exists(kCheckingAllocator))
            GTEST_SKIP() << "glibc's checking allocator is not installed";
        // The same test again, in a process whose allocator checks every block it frees.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCheckedRun), QStringLiteral("1"));
        environment.insert(QStringLiteral("LD_PRELOAD"), kCheckingAllocator);
        environment.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=%1.%2")
                    .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name())) });
        ASSERT_TRUE(child.waitForFinished(kEventCeiling));
        const QByteArray said = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.constData();
        EXPECT_EQ(child.exitCode(), 0) << said.constData();
        return;
    }

    const QString folder = kivo::test::freshFolder(QStringLiteral("widths"));
    // Widths that are no multiple of 8 pixels, and heights whose slices end mid-block.
    for (const QSize size : { QSize(1002, 664), QSize(1002, 480), QSize(1366, 768), QSize(634, 358) }) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QString movie = makeMovie(folder, size);
        ASSERT_FALSE(movie.isEmpty());
        {
            MoviePlayer player;
            ASSERT_TRUE(player.setMovie(movie).has_value());
            for (const double at : { 0.0, 0.2, 0.4 }) {
                const quint64 before = player.frames()->serial();
                player.seek(at);
                ASSERT_TRUE(kivo::test::waitUntil([&] { return player.frames()->serial() != before; }, kEventCeiling));
            }
            const QImage shown = player.frames()->latest();
            ASSERT_EQ(shown.size(), size);
            const QColor middle = shown.pixelColor(size.width() / 2, size.height() / 2);
            EXPECT_NEAR(middle.blue(), 0xc0, 8);
            EXPECT_NEAR(middle.red(), 0x20, 8);
            // The picture's right edge is drawn like the rest.
            EXPECT_EQ(shown.pixelColor(size.width() - 1, size.height() - 1).rgb(), middle.rgb());
        }
    }
}

// A drawing that takes longer than a frame (a busy machine, a heavy moment of the look) holds
// up only itself: the frames drawn before it are shown at their time meanwhile.
TEST(MoviePlayer, FramesDrawnAheadAreShownWhileALaterFrameIsStillBeingDrawn)
{
    const QString movie = makeMovie(kivo::test::freshFolder(QStringLiteral("ahead")), QSize(320, 240), 2);
    ASSERT_FALSE(movie.isEmpty());
    constexpr double kFrame = 1.0 / 30;
    constexpr double kHeld = 12 * kFrame;
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool open = false;
        void release()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
        bool hasReached()
        {
            std::lock_guard lock(mutex);
            return reached;
        }
    };
    auto gate = std::make_shared<Gate>();
    MoviePlayer player;
    // Let go before the player ends its threads, whatever the test found.
    const std::unique_ptr<Gate, void (*)(Gate*)> letGo(gate.get(), [](Gate* g) { g->release(); });
    ASSERT_TRUE(player.setMovie(movie).has_value());
    player.setComposition([gate](const QImage& source, double seconds, bool) {
        if (std::abs(seconds - kHeld) < 1e-3) {
            std::unique_lock lock(gate->mutex);
            gate->reached = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        return source;
    });
    player.seek(0);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player.shownTime() == 0; }, kEventCeiling));
    // A frame every third of a second: the drawing runs well ahead of the clock.
    player.setRate(0.1);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return gate->hasReached(); }, 60000));
    const double onShowWhenHeld = player.shownTime();
    EXPECT_LT(onShowWhenHeld, kHeld - 1.5 * kFrame);
    // The frame just before the held one comes while the held one is still being drawn.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return player.shownTime() > kHeld - 1.5 * kFrame; }, 60000))
        << "on show: " << player.shownTime();
    EXPECT_LT(player.shownTime(), kHeld - 0.5 * kFrame);
    gate->release();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return player.shownTime() > kHeld - 0.5 * kFrame; }, 60000));
    player.setRate(0);
}
