// kivo-test-needs: pulse
//
// The X server dies in the middle of a recording. The test starts an X server of its
// own for that, so that killing it harms no other test.

#include "XScene.h"

#include "capture/CaptureSession.h"
#include "capture/CursorTrack.h"
#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"
#include "platform/tasks/Uptime.h"

#include <QProcess>

#include <csignal>

using kivo::test::kEventCeiling;
using namespace capture_test;

TEST(CaptureServerLoss, TheMovieUpToTheLossIsKept)
{
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "+extension", "Composite", "+extension",
            "XInputExtension" });
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return server.canReadLine(); }, kEventCeiling));
    const QByteArray display = ":" + server.readLine().trimmed();
    qputenv("DISPLAY", display);

    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("captureFrameRate"), 30);
    d.set(QStringLiteral("micEnabled"), false);
    d.set(QStringLiteral("systemAudio"), false);
    d.set(QStringLiteral("keycaps"), false);

    const QString folder = kivo::test::freshFolder();
    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(CaptureSubject::display(), folder, [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value()) << std::get<KivoFailure>(movie.error()).body().toStdString();
    const double started = platform::tasks::uptimeSeconds();
    spin(2500);
    // Timed where it happens: a busy machine can make the spin run long.
    const double killedAt = platform::tasks::uptimeSeconds() - started;
    kivo::test::signalProgram(server, SIGKILL);
    server.waitForFinished(60000);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return early.has_value(); }, kEventCeiling));
    EXPECT_EQ(early->kind(), KivoFailure::Kind::captureStopped);
    EXPECT_EQ(early->reason(), "The connection to the X server was lost.");
    EXPECT_NEAR(early->atElapsed(), killedAt, 0.4);

    const int64_t handedToWriter = session->appendedFrames();
    const auto outcome = session->stop();
    const auto statistics = session->streamStatistics();
    ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::endedEarly);
    EXPECT_EQ(*outcome.failure(), *early);
    const auto info = platform::media::probeMovie(*movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->naturalSize, QSize(640, 480));
    const auto frames = readFrames(*movie);
    // Every frame the writer took up to the loss is kept, at most 30 a second, and all
    // 30 a second when the stream never had to skip a tick.
    EXPECT_GE(int64_t(frames.size()), handedToWriter);
    EXPECT_LE(double(frames.size()), killedAt * 30 + 5);
    ASSERT_TRUE(statistics.has_value());
    if (statistics->skippedBusy == 0)
        EXPECT_GE(double(frames.size()), killedAt * 30 - 10);
    EXPECT_TRUE(CursorTrack::read(*movie).has_value());
}
