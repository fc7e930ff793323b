// kivo-test-needs: display pipewire
//
// Going live for real: the X display through the capture engine, the live pipeline and
// Kivo Camera's sink into the kivo-camera installed with cmake --install, read by a video
// app. The session runs in this test program copied beside kivo-camera as `kivo`, since
// kivo-camera takes frames only from the kivo installed beside it.

#include "live/LiveSession.h"

#include "support/PipeWireProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <cstdio>

using namespace kivo::test;

namespace
{

const QString deviceUid = QStringLiteral("com.norrix.kivo.camera.device");
const QRgb cardBackground = qRgb(23, 23, 28);

// Running screen streams of this process: each has one thread of this name.
int screenStreams()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count
            += contents(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm")).trimmed() == "kivo.screen";
    return count;
}

void say(const char* key, const QString& value)
{
    std::printf("%s: %s\n", key, qPrintable(value));
    std::fflush(stdout);
}

QString describe(const LivePhase& phase)
{
    switch (phase.kind()) {
    case LivePhase::Kind::trouble:
        return QStringLiteral("trouble ") + phase.sentence();
    case LivePhase::Kind::off:
        return QStringLiteral("off");
    case LivePhase::Kind::preparing:
        return QStringLiteral("preparing");
    case LivePhase::Kind::onAir:
        return QStringLiteral("on air");
    }
    return {};
}

} // namespace

// The going-live half, run only by the test below as the installed kivo.
TEST(LiveSessionOnTheDisplayRun, DISABLED_GoLive)
{
    LiveSession::Environment environment = LiveSession::Environment::app();
    environment.recorderPhase = [] { return RecordingController::Phase::idle(); };
    environment.cameraAccess = [] { return false; }; // no camera here
    LiveSession session(environment);

    session.goLive(CaptureSubject::display());
    const bool live
        = waitUntil([&] { return session.phase() == LivePhase::onAir() && session.sendingToKivoCamera(); }, 60000);
    say("first", describe(session.phase()) + (session.sendingToKivoCamera() ? " to Kivo Camera" : ""));
    ASSERT_TRUE(live) << session.kivoCameraProblem().value_or(QString()).toStdString();
    say("streams while live", QString::number(screenStreams()));

    // A click on the display rings in the stream. Without zooms the card stays still, so
    // what changes after the click is the ring (and the pointer it wakes) around the
    // click's place: the middle of the display, the middle of the canvas.
    session.setZoomOnClicks(false);
    QImage latest;
    session.monitor()->setOnFrame([&](const QImage& frame) { latest = frame; });
    ASSERT_EQ(runProgram(QStringLiteral("xdotool"), { "mousemove", "960", "540" }), 0);
    waitUntil([] { return false; }, 3000); // the resting pointer fades out
    const QImage before = latest.copy();
    ASSERT_FALSE(before.isNull());
    // A machine that falls behind may turn the click effects off for a while: then no
    // ring is right, and the run says so.
    bool effectsOff = !liveMotionEffects(session.quality());
    ASSERT_EQ(runProgram(QStringLiteral("xdotool"), { "click", "1" }), 0);
    QRect changed;
    const auto scan = [&] {
        effectsOff = effectsOff || !liveMotionEffects(session.quality());
        const QImage now = latest;
        if (now.size() != before.size())
            return;
        for (int y = 0; y < now.height(); y += 2) {
            const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
            for (int x = 0; x < now.width(); x += 2)
                if (a[x] != b[x])
                    changed |= QRect(x, y, 1, 1);
        }
    };
    // The first frame the click changed, however long a busy machine takes to send it,
    // then the ring's next 400 ms.
    waitUntil(
        [&] {
            scan();
            return !changed.isEmpty() || effectsOff;
        },
        20000);
    waitUntil(
        [&] {
            scan();
            return false;
        },
        400);
    say("changed after the click",
        QStringLiteral("%1,%2 %3x%4")
            .arg(changed.center().x())
            .arg(changed.center().y())
            .arg(changed.width())
            .arg(changed.height()));
    const bool ringed = !changed.isEmpty() && std::abs(changed.center().x() - 960) < 40
        && std::abs(changed.center().y() - 540) < 40 && changed.width() > 40 && changed.width() < 400;
    say("ringed",
        ringed           ? QStringLiteral("yes")
            : effectsOff ? QStringLiteral("click effects off")
                         : QStringLiteral("no"));
    session.monitor()->setOnFrame({});
    latest = QImage();

    session.stopLive();
    ASSERT_TRUE(waitUntil([&] { return session.phase() == LivePhase::off(); }, kEventCeiling));
    say("stopped", describe(session.phase()) + (session.sendingToKivoCamera() ? " to Kivo Camera" : ""));
    say("streams after stop", QString::number(screenStreams()));
    waitUntil([] { return false; }, 2500); // the video app gets the card again

    // Live, stopped and live again in quick turns: one stream runs in the end.
    session.goLive(CaptureSubject::display());
    session.stopLive();
    ASSERT_TRUE(waitUntil([&] { return session.phase() == LivePhase::off(); }, kEventCeiling));
    session.goLive(CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return session.phase() == LivePhase::onAir(); }, 60000));
    waitUntil([] { return false; }, 1000);
    say("streams live again", QString::number(screenStreams()));
    session.stopLive();
    ASSERT_TRUE(waitUntil([&] { return session.phase() == LivePhase::off(); }, kEventCeiling));
    say("done", QStringLiteral("yes"));
}

TEST(LiveSessionOnTheDisplay, AVideoAppSeesTheDressedScreenUntilTheStop)
{
    KIVO_REQUIRE_DISPLAY();
    const QString prefix = freshFolder(QStringLiteral("prefix"));
    QString message;
    ASSERT_TRUE(installCamera(prefix, &message)) << message.toStdString();
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_TRUE(QFile::copy(self, prefix + QStringLiteral("/bin/kivo")));

    QProcess camera;
    camera.start(prefix + QStringLiteral("/bin/kivo-camera"), {});
    ASSERT_TRUE(camera.waitForStarted(10000));
    const auto stopCamera = qScopeGuard([&] {
        camera.kill();
        camera.waitForFinished(10000);
    });
    ASSERT_TRUE(waitUntil(
        [] {
            int found = 0;
            for (const auto& node : dumpedNodes())
                found += node.first.startsWith(deviceUid);
            return found == 2;
        },
        kEventCeiling))
        << camera.readAllStandardError().toStdString();

    CameraConsumer app(deviceUid);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !app.frames().empty(); }, kEventCeiling));

    QProcess kivo;
    kivo.start(prefix + QStringLiteral("/bin/kivo"),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=LiveSessionOnTheDisplayRun.DISABLED_GoLive") });
    ASSERT_TRUE(kivo.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return kivo.state() == QProcess::NotRunning; }, 240000));
    const QString said = QString::fromUtf8(kivo.readAllStandardOutput());
    const auto value = [&](const QString& key) {
        for (const QString& line : said.split(QLatin1Char('\n')))
            if (line.startsWith(key + QStringLiteral(": ")))
                return line.mid(key.size() + 2);
        return QString();
    };
    EXPECT_EQ(value("first"), "on air to Kivo Camera") << said.toStdString();
    EXPECT_EQ(value("streams while live"), "1");
    // Click effects turned off by the quality ladder on a machine that fell behind are the
    // only reason a click may not ring.
    std::printf("[ figures ] the click in the stream: ringed %s (changed %s)\n", qPrintable(value("ringed")),
        qPrintable(value("changed after the click")));
    EXPECT_TRUE(value("ringed") == "yes" || value("ringed") == "click effects off")
        << value("ringed").toStdString() << " " << value("changed after the click").toStdString();
    EXPECT_EQ(value("stopped"), "off");
    EXPECT_EQ(value("streams after stop"), "0");
    EXPECT_EQ(value("streams live again"), "1");
    EXPECT_EQ(value("done"), "yes") << said.toStdString();

    // The video app saw the card, then Kivo's dressed screen (the backdrop's colours,
    // not the card's), then the card again after the stop.
    ASSERT_TRUE(waitUntil(
        [&] {
            bool dressed = false;
            for (const SeenFrame& frame : app.frames()) {
                dressed = dressed || frame.corner != cardBackground;
                if (dressed && frame.corner == cardBackground)
                    return true;
            }
            return false;
        },
        kEventCeiling));
    int dressedFrames = 0;
    for (const SeenFrame& frame : app.frames())
        dressedFrames += frame.corner != cardBackground ? 1 : 0;
    EXPECT_GT(dressedFrames, 0);
}
