// kivo-test-needs: pipewire
#include "live/CameraExtensionSink.h"

#include "support/PipeWireProbe.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

using namespace kivo::test;

namespace
{

const QString deviceUid = QStringLiteral("com.norrix.kivo.camera.device");
const QRgb cardBackground = qRgb(23, 23, 28);

QString describe(const LiveSinkHealth& health)
{
    switch (health.kind()) {
    case LiveSinkHealth::Kind::running:
        return QStringLiteral("running");
    case LiveSinkHealth::Kind::degraded:
        return QStringLiteral("degraded: ") + health.sentence();
    case LiveSinkHealth::Kind::failed:
        return QStringLiteral("failed: ") + health.sentence();
    case LiveSinkHealth::Kind::idle:
        return QStringLiteral("idle");
    case LiveSinkHealth::Kind::opening:
        return QStringLiteral("opening");
    }
    return {};
}

int64_t monotonicNs()
{
    return int64_t(uptimeNow() * 1e9);
}

// A frame of the coded sequence: its pixels and its time tell its number. The picture
// is painted anew into `canvas`, so that a busy machine does not have to find fresh
// memory for every frame.
LiveFrame codedFrame(uint64_t n, QImage& canvas)
{
    canvas.fill(codedColour(n));
    LiveFrame frame;
    frame.pixelBuffer = canvas;
    frame.time = platform::media::MediaTime(ptsFor(n), 1'000'000'000);
    frame.duration = platform::media::MediaTime(1, 60);
    frame.sequence = n;
    return frame;
}

// Kivo as a person runs it: kivo-camera installed into a fresh prefix with cmake
// --install, and beside it, as `kivo`, this test program, whose sending half (the
// disabled test below) runs Kivo's own CameraExtensionSink.
class InstalledPair
{
public:
    InstalledPair()
    {
        prefix = freshFolder(QStringLiteral("prefix"));
        QString message;
        installed = installCamera(prefix, &message);
        EXPECT_TRUE(installed) << message.toStdString();
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        installed = installed && QFile::copy(self, prefix + QStringLiteral("/bin/kivo"));
        EXPECT_TRUE(installed);
    }
    ~InstalledPair()
    {
        for (QProcess* p : { &camera, &sender })
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    }

    bool startCamera()
    {
        camera.start(prefix + QStringLiteral("/bin/kivo-camera"), {});
        if (!camera.waitForStarted(10000))
            return false;
        return waitUntil(
            [] {
                int found = 0;
                for (const auto& node : dumpedNodes())
                    found += node.first.startsWith(deviceUid);
                return found == 2;
            },
            20000);
    }
    QString cameraLog()
    {
        cameraText += QString::fromUtf8(camera.readAllStandardError());
        return cameraText;
    }

    // Runs the sending half as the installed kivo: `frames` coded frames at 60 a second,
    // ending early at a failed health when `untilFailed`.
    enum class Until { allSent, failed };
    void startSender(int frames, Until until)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVO_TEST_SEND_FRAMES"), QString::number(frames));
        env.insert(
            QStringLiteral("KIVO_TEST_SEND_UNTIL_FAILED"), until == Until::failed ? QStringLiteral("1") : QString());
        sender.setProcessEnvironment(env);
        sender.start(prefix + QStringLiteral("/bin/kivo"),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=CameraExtensionSinkSender.DISABLED_SendCodedFrames") });
        ASSERT_TRUE(sender.waitForStarted(10000));
    }
    QString senderOutput()
    {
        senderText += QString::fromUtf8(sender.readAllStandardOutput());
        return senderText;
    }
    // The value of the sender's last line "key: value".
    QString said(const QString& key)
    {
        const QStringList lines = senderOutput().split(QLatin1Char('\n'));
        for (auto line = lines.crbegin(); line != lines.crend(); ++line)
            if (line->startsWith(key + QStringLiteral(": ")))
                return line->mid(key.size() + 2);
        return {};
    }
    bool senderDone()
    {
        return waitUntil([&] { return sender.state() == QProcess::NotRunning; }, kEventCeiling);
    }

    QString prefix;
    bool installed = false;
    QProcess camera, sender;
    QString cameraText, senderText;
};

bool isLive(const SeenFrame& frame)
{
    return qRed(frame.corner) == 0x5a;
}

} // namespace

// The sending half, run only by the tests below as the installed kivo.
TEST(CameraExtensionSinkSender, DISABLED_SendCodedFrames)
{
    const int frames = qEnvironmentVariableIntValue("KIVO_TEST_SEND_FRAMES");
    const bool untilFailed = !qEnvironmentVariableIsEmpty("KIVO_TEST_SEND_UNTIL_FAILED");

    CameraExtensionSink sink;
    ASSERT_TRUE(sink.open(LiveFormat::standard()));
    std::printf("camera: %s\n", qPrintable(CameraExtensionSink::installedCameraProgram()));
    bool saidFlowing = false;
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (int n = 1; n <= frames; ++n) {
        const int64_t before = monotonicNs();
        {
            const LiveFrame frame = codedFrame(uint64_t(n), canvas);
            sink.consume(frame);
        }
        std::printf("handed %d: %lld\n", n, (long long)before);
        const LiveSinkHealth health = sink.health();
        if (health.isRunning()) {
            std::printf("last pushed: %lld\n", (long long)before);
            if (!saidFlowing) {
                std::printf("flowing: %d\n", n);
                saidFlowing = true;
            }
        }
        std::fflush(stdout);
        if (untilFailed && health.isFailed())
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    std::printf("health: %s\n", qPrintable(describe(sink.health())));
    sink.close();
    std::printf("closed: %s\n", qPrintable(describe(sink.health())));
    std::fflush(stdout);
}

// Kivo's frames reach a video app through the installed kivo-camera with their times
// and pixels intact, in order; once they stop, the idle card comes back, and not
// before a second has passed.
TEST(CameraExtensionSink, FramesReachAVideoAppWithTheirTimesThenTheCardReturns)
{
    InstalledPair pair;
    ASSERT_TRUE(pair.installed);
    ASSERT_TRUE(pair.startCamera()) << pair.cameraLog().toStdString();
    CameraConsumer consumer(deviceUid);
    ASSERT_TRUE(consumer.start());
    ASSERT_TRUE(waitUntil([&] { return !consumer.frames().empty(); }, kEventCeiling));

    pair.startSender(180, InstalledPair::Until::allSent);
    ASSERT_TRUE(pair.senderDone());
    EXPECT_EQ(pair.said(QStringLiteral("camera")), pair.prefix + QStringLiteral("/bin/kivo-camera"));
    EXPECT_EQ(pair.said(QStringLiteral("health")), QStringLiteral("running")) << pair.senderOutput().toStdString();
    EXPECT_EQ(pair.said(QStringLiteral("closed")), QStringLiteral("idle"));
    const int64_t lastPushed = pair.said(QStringLiteral("last pushed")).toLongLong();
    ASSERT_GT(lastPushed, 0) << pair.senderOutput().toStdString();

    // The card after the live frames: wait for it, then look at everything seen.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto frames = consumer.frames();
            bool live = false;
            for (const SeenFrame& frame : frames) {
                live = live || isLive(frame);
                if (live && frame.corner == cardBackground)
                    return true;
            }
            return false;
        },
        kEventCeiling))
        << pair.cameraLog().toStdString();

    const auto frames = consumer.frames();
    uint64_t lastSeq = 0;
    int live = 0;
    std::optional<SeenFrame> cardAfter;
    for (const SeenFrame& frame : frames) {
        if (isLive(frame)) {
            ++live;
            EXPECT_FALSE(cardAfter) << "a live frame after the card came back";
            EXPECT_EQ(frame.corner, codedColour(frame.seq)) << frame.seq;
            EXPECT_EQ(frame.centre, codedColour(frame.seq)) << frame.seq;
            EXPECT_EQ(frame.pts, ptsFor(frame.seq)) << frame.seq;
            EXPECT_GT(frame.seq, lastSeq);
            lastSeq = frame.seq;
        } else if (live > 0 && !cardAfter) {
            EXPECT_EQ(frame.corner, cardBackground);
            cardAfter = frame;
        }
    }
    EXPECT_GT(live, 0);
    ASSERT_TRUE(cardAfter);
    // The card's time is kivo-camera's clock when it sent it: more than a second after
    // the last frame was handed over.
    EXPECT_GT(cardAfter->pts - lastPushed, 1'000'000'000) << cardAfter->pts << " " << lastPushed;
    EXPECT_TRUE(pair.cameraLog().contains(QStringLiteral("Kivo Camera: first live frame arrived from the app")))
        << pair.cameraLog().toStdString();
    EXPECT_TRUE(pair.cameraLog().contains(QStringLiteral("Kivo Camera: sink stream stopped")));
    EXPECT_FALSE(pair.cameraLog().contains(QStringLiteral("refused")));
}

// Kivo sends the screen only to the kivo-camera installed beside it: with none running,
// or with look-alike nodes of another program, the camera reads as not installed.
TEST(CameraExtensionSink, WithoutTheInstalledCameraItReportsNotInstalled)
{
    for (const bool standIns : { false, true }) {
        SCOPED_TRACE(standIns ? "stand-in nodes of another program" : "no camera");
        InstalledPair pair;
        ASSERT_TRUE(pair.installed);
        std::optional<StandInNode> source, sink;
        if (standIns) {
            source.emplace(QStringList { QStringLiteral("node.name"), deviceUid, QStringLiteral("node.description"),
                               QStringLiteral("Kivo Camera"), QStringLiteral("media.class"),
                               QStringLiteral("Video/Source"), QStringLiteral("kivo.device.uid"), deviceUid },
                false);
            sink.emplace(QStringList { QStringLiteral("node.name"), deviceUid + QStringLiteral(".sink"),
                             QStringLiteral("node.description"), QStringLiteral("Kivo Camera Sink"),
                             QStringLiteral("media.class"), QStringLiteral("Video/Sink"),
                             QStringLiteral("kivo.device.uid"), deviceUid },
                true);
            ASSERT_TRUE(source->start() && sink->start());
            ASSERT_TRUE(waitUntil(
                [] {
                    int found = 0;
                    for (const auto& node : dumpedNodes())
                        found += node.first.startsWith(deviceUid);
                    return found == 2;
                },
                kEventCeiling));
        }
        pair.startSender(600, InstalledPair::Until::failed);
        ASSERT_TRUE(pair.senderDone());
        EXPECT_EQ(pair.said(QStringLiteral("health")),
            QStringLiteral("failed: ") + CameraExtensionSink::notInstalledSentence())
            << pair.senderOutput().toStdString();
        // No stream of Kivo's was ever made, so nothing was linked to the look-alike.
        for (const auto& node : dumpedNodes())
            EXPECT_NE(node.first, QStringLiteral("kivo.live.camera"));
    }
}

// kivo-camera killed while live: Kivo's frames are refused from then on, and once the
// refusals reach the sink's limit it says the camera is not taking frames.
TEST(CameraExtensionSink, AKilledCameraIsReportedAsNotTakingFrames)
{
    InstalledPair pair;
    ASSERT_TRUE(pair.installed);
    ASSERT_TRUE(pair.startCamera()) << pair.cameraLog().toStdString();
    pair.startSender(60 * 120, InstalledPair::Until::failed);
    ASSERT_TRUE(waitUntil([&] { return !pair.said(QStringLiteral("flowing")).isEmpty(); }, 60000))
        << pair.senderOutput().toStdString() << pair.cameraLog().toStdString();
    kivo::test::signalProgram(pair.camera, SIGKILL);
    ASSERT_TRUE(pair.senderDone());
    EXPECT_EQ(pair.said(QStringLiteral("health")),
        QStringLiteral("failed: ") + CameraExtensionSink::notTakingFramesSentence())
        << pair.senderOutput().toStdString();
}

// Kivo's frames keep the card away even while no video app watches: an app that starts
// reading while Kivo is live gets live frames at once, not the card.
//
// The card is kivo-camera's answer to more than a second without a frame, and a busy
// machine can keep the sending half from handing one over for that long. So each card
// the app sees is judged against the frames known to have reached kivo-camera before
// it was sent (the first one it took, logged before the app started reading,
// and every live frame the app saw ahead of the card): none of them may have been
// handed over within the second before the card's time. A frame reaches kivo-camera no
// sooner than it is handed over, so on a quiet machine this is every frame being live.
TEST(CameraExtensionSink, AVideoAppJoiningWhileLiveGetsLiveFramesAtOnce)
{
    InstalledPair pair;
    ASSERT_TRUE(pair.installed);
    ASSERT_TRUE(pair.startCamera()) << pair.cameraLog().toStdString();
    pair.startSender(60 * 120, InstalledPair::Until::allSent);
    ASSERT_TRUE(waitUntil(
        [&] { return pair.cameraLog().contains(QStringLiteral("Kivo Camera: first live frame arrived from the app")); },
        60000))
        << pair.senderOutput().toStdString() << pair.cameraLog().toStdString();
    CameraConsumer consumer(deviceUid);
    ASSERT_TRUE(consumer.start());
    auto liveSeen = [&] {
        int live = 0;
        for (const SeenFrame& frame : consumer.frames())
            live += isLive(frame);
        return live;
    };
    ASSERT_TRUE(waitUntil([&] { return liveSeen() >= 10; }, 60000)) << pair.cameraLog().toStdString();

    // When the sending half handed each frame over, from its own lines "handed n: time",
    // read once it has told of the last frame seen.
    const std::vector<SeenFrame> seen = consumer.frames();
    uint64_t lastSeen = 0;
    for (const SeenFrame& frame : seen)
        if (isLive(frame))
            lastSeen = std::max(lastSeen, frame.seq);
    ASSERT_TRUE(
        waitUntil([&] { return !pair.said(QStringLiteral("handed %1").arg(lastSeen)).isEmpty(); }, kEventCeiling));
    std::map<uint64_t, int64_t> handed;
    for (const QString& line : pair.senderOutput().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("handed "))) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            handed[line.mid(7, colon - 7).toULongLong()] = line.mid(colon + 2).toLongLong();
        }
    // The first frame kivo-camera took is the first the sending half saw taken.
    const uint64_t first = pair.said(QStringLiteral("flowing")).toULongLong();
    ASSERT_TRUE(handed.contains(first)) << pair.senderOutput().toStdString();

    int64_t latestArrived = handed[first];
    for (const SeenFrame& frame : seen) {
        if (isLive(frame)) {
            ASSERT_TRUE(handed.contains(frame.seq)) << frame.seq;
            latestArrived = std::max(latestArrived, handed[frame.seq]);
            continue;
        }
        EXPECT_EQ(frame.corner, cardBackground) << std::hex << frame.corner;
        EXPECT_GT(frame.pts - latestArrived, 1'000'000'000)
            << "the card reached a video app while Kivo was live: card at " << frame.pts << ", a frame handed over at "
            << latestArrived << " had reached the camera before it";
    }
}

// Linked by someone else to another node while live, Kivo's camera stream undoes that
// link: the screen reaches kivo-camera and nothing else.
TEST(CameraExtensionSink, ALinkToAnyOtherNodeIsUndone)
{
    InstalledPair pair;
    ASSERT_TRUE(pair.installed);
    ASSERT_TRUE(pair.startCamera()) << pair.cameraLog().toStdString();
    CameraConsumer camera(deviceUid);
    ASSERT_TRUE(camera.start());
    pair.startSender(60 * 120, InstalledPair::Until::allSent);
    ASSERT_TRUE(waitUntil([&] { return !pair.said(QStringLiteral("flowing")).isEmpty(); }, 60000))
        << pair.senderOutput().toStdString() << pair.cameraLog().toStdString();

    StandInNode listener(QStringList { QStringLiteral("node.name"), QStringLiteral("kivo-test-listener"),
                             QStringLiteral("media.class"), QStringLiteral("Video/Sink") },
        true);
    ASSERT_TRUE(listener.start());
    ASSERT_TRUE(waitUntil(
        [] {
            for (const auto& node : dumpedNodes())
                if (node.first == QLatin1String("kivo-test-listener"))
                    return true;
            return false;
        },
        kEventCeiling));
    ASSERT_EQ(runProgram(QStringLiteral("pw-link"),
                  { QStringLiteral("kivo.live.camera:out_0"), QStringLiteral("kivo-test-listener:in_0") }),
        0);
    ASSERT_TRUE(waitUntil(
        [] {
            for (const auto& link : dumpedLinks())
                if (link.first == QLatin1String("kivo.live.camera")
                    && link.second == QLatin1String("kivo-test-listener"))
                    return false;
            return true;
        },
        kEventCeiling))
        << "the link to another node stayed";
    // Frames still flow to the camera afterwards; none reached the other node.
    const size_t seen = camera.frames().size();
    ASSERT_TRUE(waitUntil([&] { return camera.frames().size() >= seen + 30; }, kEventCeiling));
    EXPECT_TRUE(isLive(camera.frames().back()));
    for (const SeenFrame& frame : listener.frames())
        EXPECT_FALSE(isLive(frame)) << "a frame of the screen reached another node";
    bool toCamera = false;
    for (const auto& link : dumpedLinks())
        if (link.first == QLatin1String("kivo.live.camera")) {
            EXPECT_EQ(link.second, QStringLiteral("com.norrix.kivo.camera.device.sink"));
            toCamera = true;
        }
    EXPECT_TRUE(toCamera);
}
