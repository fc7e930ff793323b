// kivo-test-needs: pipewire
#include "CameraContract.h"
#include "I420.h"
#include "IdleTicker.h"
#include "KivoCameraCard.h"

#include "support/PipeWireProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kivo::test;

namespace
{

const QRgb cardBackground = qRgb(23, 23, 28);

// kivo-camera installed into a fresh prefix with cmake --install, running on the
// harness's PipeWire; stopped with SIGTERM at the end.
class InstalledCamera
{
public:
    InstalledCamera()
    {
        prefix = freshFolder(QStringLiteral("prefix"));
        QString message;
        installed = installCamera(prefix, &message);
        EXPECT_TRUE(installed) << message.toStdString();
    }
    ~InstalledCamera()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(10000);
        }
    }
    QString program() const { return prefix + QStringLiteral("/bin/kivo-camera"); }
    bool start(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        if (!installed)
            return false;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program(), {});
        if (!process.waitForStarted(10000))
            return false;
        // Published once both nodes are in the server.
        return waitUntil([&] {
            int found = 0;
            for (const auto& node : dumpedNodes(environment))
                found += node.first == QLatin1String(KivoCamera::deviceUid)
                    || node.first == QLatin1String(KivoCamera::sinkNodeName);
            return found == 2;
        }, 20000);
    }
    QString log()
    {
        logText += QString::fromUtf8(process.readAllStandardError());
        return logText;
    }

    QString prefix;
    bool installed = false;
    QProcess process;
    QString logText;
};

bool sawCard(const CameraConsumer& consumer)
{
    for (const SeenFrame& frame : consumer.frames())
        if (frame.corner == cardBackground)
            return true;
    return false;
}

} // namespace

TEST(KivoCameraIdle, CardIsDueOnlyAfterMoreThanOneSecondWithoutFrames)
{
    struct Case {
        double now, last;
        bool due;
    } cases[] = {
        { 500.0, 0.0, true }, // no frame yet
        { 100.5, 100.0, false },
        { 101.0, 100.0, false }, // exactly 1.0 s: not yet
        { 101.1, 100.0, true },
        { 99.0, 100.0, false }, // a frame stamped after now never shows the card
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdleTicker::cardDue(c.now, c.last), c.due) << c.now << " " << c.last;
}

TEST(KivoCameraCard, DrawsCentredTitleAboveSubtitleOnTheDarkCard)
{
    const QImage card = KivoCameraCard::draw(1920, 1080, QStringLiteral("Kivo isn't running"),
        QStringLiteral("Open Kivo and go live to appear here."));
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(card.pixel(10, 10), cardBackground);
    EXPECT_EQ(card.pixel(1900, 1070), cardBackground);
    // Rows with bright text, and the horizontal extent of the bright pixels.
    auto textBand = [&](int top, int bottom, int* left, int* right) {
        *left = card.width();
        *right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < card.width(); ++x)
                if (qRed(card.pixel(x, y)) > 120) {
                    *left = std::min(*left, x);
                    *right = std::max(*right, x);
                }
        return *right >= 0;
    };
    int left = 0, right = 0;
    ASSERT_TRUE(textBand(int(1080 * 0.40), int(1080 * 0.50), &left, &right)) << "no title";
    EXPECT_NEAR((left + right) / 2.0, 960, 12);
    const int titleWidth = right - left;
    ASSERT_TRUE(textBand(int(1080 * 0.535), int(1080 * 0.585), &left, &right)) << "no subtitle";
    EXPECT_NEAR((left + right) / 2.0, 960, 12);
    EXPECT_GT(titleWidth, 300);
    // Nothing is drawn between the two lines or far from them.
    EXPECT_FALSE(textBand(0, int(1080 * 0.35), &left, &right));
    EXPECT_FALSE(textBand(int(1080 * 0.62), 1080, &left, &right));
}

TEST(KivoCameraI420, ConvertsKnownColoursToLimitedRangeYuv)
{
    struct Case {
        QRgb colour;
        int y, u, v;
    } cases[] = {
        { qRgb(0, 0, 0), 16, 128, 128 },
        { qRgb(255, 255, 255), 235, 128, 128 },
        { qRgb(255, 0, 0), 82, 90, 240 },
        { qRgb(0, 0, 255), 41, 240, 110 },
    };
    for (const Case& c : cases) {
        QImage picture(4, 2, QImage::Format_ARGB32_Premultiplied);
        picture.fill(c.colour);
        std::vector<uint8_t> out(4 * 2 * 3 / 2);
        bgraToI420(picture.constBits(), int(picture.bytesPerLine()), 4, 2, out.data());
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(out[i], c.y, 1) << std::hex << c.colour;
        EXPECT_NEAR(out[8], c.u, 1) << std::hex << c.colour;
        EXPECT_NEAR(out[9], c.u, 1);
        EXPECT_NEAR(out[10], c.v, 1) << std::hex << c.colour;
        EXPECT_NEAR(out[11], c.v, 1);
    }
}

TEST(KivoCameraProgram, PublishesBothNodesWithTheirExactProperties)
{
    InstalledCamera camera;
    ASSERT_TRUE(camera.start()) << camera.log().toStdString();
    QVariantMap source, sink;
    for (const auto& node : dumpedNodes()) {
        if (node.first == QLatin1String(KivoCamera::deviceUid))
            source = node.second;
        if (node.first == QLatin1String(KivoCamera::sinkNodeName))
            sink = node.second;
    }
    const QString uid = QStringLiteral("com.norrix.kivo.camera.device");
    EXPECT_EQ(source.value(QStringLiteral("node.name")).toString(), uid);
    EXPECT_EQ(source.value(QStringLiteral("node.description")).toString(), QStringLiteral("Kivo Camera"));
    EXPECT_EQ(source.value(QStringLiteral("node.nick")).toString(), QStringLiteral("Kivo Camera"));
    EXPECT_EQ(source.value(QStringLiteral("media.class")).toString(), QStringLiteral("Video/Source"));
    EXPECT_EQ(source.value(QStringLiteral("media.role")).toString(), QStringLiteral("Camera"));
    EXPECT_EQ(source.value(QStringLiteral("kivo.device.uid")).toString(), uid);
    EXPECT_EQ(sink.value(QStringLiteral("node.name")).toString(), uid + QStringLiteral(".sink"));
    EXPECT_EQ(sink.value(QStringLiteral("node.description")).toString(), QStringLiteral("Kivo Camera Sink"));
    EXPECT_EQ(sink.value(QStringLiteral("media.class")).toString(), QStringLiteral("Video/Sink"));
    EXPECT_EQ(sink.value(QStringLiteral("kivo.device.uid")).toString(), uid);
    // Both nodes belong to the one kivo-camera client.
    EXPECT_EQ(source.value(QStringLiteral("client.id")), sink.value(QStringLiteral("client.id")));
}

// A video app that starts reading before Kivo ever sent a frame gets the idle card, in
// BGRA and in I420 (one format per camera run: the source has a single port).
TEST(KivoCameraProgram, AVideoAppGetsTheIdleCardInEitherFormat)
{
    for (const bool i420 : { false, true }) {
        SCOPED_TRACE(i420 ? "I420" : "BGRA");
        InstalledCamera camera;
        ASSERT_TRUE(camera.start()) << camera.log().toStdString();
        CameraConsumer consumer(QString::fromLatin1(KivoCamera::deviceUid), i420);
        ASSERT_TRUE(consumer.start());
        auto firstCard = [&]() -> std::optional<SeenFrame> {
            for (const SeenFrame& frame : consumer.frames())
                if (i420 ? frame.lumaCorner != 0 : frame.corner == cardBackground)
                    return frame;
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return firstCard().has_value(); }, kEventCeiling)) << camera.log().toStdString();
        const SeenFrame card = *firstCard();
        EXPECT_GT(card.pts, 0);
        if (i420)
            EXPECT_NEAR(card.lumaCorner, 36, 2); // the card's dark grey in limited-range luma
    }
}

// Only the kivo installed beside kivo-camera may fill the camera: frames from any other
// program (this test) are refused with a log line and never reach a video app.
TEST(KivoCameraProgram, RefusesASenderThatIsNotTheInstalledKivo)
{
    InstalledCamera camera;
    ASSERT_TRUE(camera.start()) << camera.log().toStdString();
    CameraConsumer consumer(QString::fromLatin1(KivoCamera::deviceUid));
    ASSERT_TRUE(consumer.start());
    ASSERT_TRUE(waitUntil([&] { return sawCard(consumer); }, kEventCeiling));

    FrameSender sender(QString::fromLatin1(KivoCamera::sinkNodeName));
    ASSERT_TRUE(sender.start());
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_TRUE(waitUntil([&] {
        sender.sendNext();
        return camera.log().contains(QStringLiteral("Kivo Camera: refused a sink stream from ") + self);
    }, 20000)) << camera.log().toStdString();
    EXPECT_TRUE(camera.log().contains(QStringLiteral("only ") + camera.prefix + QStringLiteral("/bin/kivo may send")))
        << camera.log().toStdString();
    // The sender keeps trying; the camera keeps showing its card.
    const size_t before = consumer.frames().size();
    waitUntil([&] {
        sender.sendNext();
        return consumer.frames().size() >= before + 5;
    }, 20000);
    for (const SeenFrame& frame : consumer.frames())
        EXPECT_NE(qRed(frame.corner), 0x5a) << "a refused frame reached the video app";
    EXPECT_FALSE(camera.log().contains(QStringLiteral("first live frame arrived")));
}

// The sink node's id and its serial (ids are reused, serials never).
QPair<uint32_t, qulonglong> sinkNode()
{
    for (const auto& node : dumpedNodes())
        if (node.first == QLatin1String(KivoCamera::sinkNodeName))
            return { node.second.value(QStringLiteral("object.id")).toUInt(),
                node.second.value(QStringLiteral("object.serial")).toULongLong() };
    return { 0, 0 };
}

// Its sink node taken away again and again (any client may destroy it), kivo-camera
// makes it anew each time, waiting longer after every failure in a row: one line per
// failure, no busy loop.
TEST(KivoCameraProgram, MakesALostSinkAnewWithGrowingPauses)
{
    InstalledCamera camera;
    ASSERT_TRUE(camera.start()) << camera.log().toStdString();
    const QStringList pauses { QStringLiteral("0.5"), QStringLiteral("1.0"), QStringLiteral("2.0") };
    for (int i = 0; i < pauses.size(); ++i) {
        const auto [id, serial] = sinkNode();
        ASSERT_NE(serial, 0u);
        ASSERT_EQ(runProgram(QStringLiteral("pw-cli"), { QStringLiteral("destroy"), QString::number(id) }), 0);
        // The new node and the log line travel on different channels: wait for both.
        ASSERT_TRUE(waitUntil([&] {
            const qulonglong now = sinkNode().second;
            return now != 0 && now != serial
                && camera.log().count(QStringLiteral("Kivo Camera: sink stream failed")) >= i + 1;
        }, 30000)) << camera.log().toStdString();
        EXPECT_EQ(camera.log().count(QStringLiteral("Kivo Camera: sink stream failed")), i + 1)
            << camera.log().toStdString();
        EXPECT_TRUE(camera.log().contains(QStringLiteral("trying again in ") + pauses[i] + QStringLiteral(" s")))
            << camera.log().toStdString();
    }
}

// Without a server kivo-camera has no device, but it keeps running and waits for one:
// the camera is published as soon as a server comes, whether none was there at its
// start or the one it had went away. (A service manager gives up on a program that
// keeps failing, and an autostart entry never starts it again.)
TEST(KivoCameraProgram, WaitsForAPipeWireServerAndPublishesWhenOneComes)
{
    // A server of its own, so the harness's one stays up for the other tests.
    const QString runtime = freshFolder(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    QProcess server;
    server.setProcessEnvironment(environment);
    const auto startServer = [&] {
        server.start(QStringLiteral("pipewire"), {});
        return server.waitForStarted(10000)
            && waitUntil([&] { return QFile::exists(runtime + QStringLiteral("/pipewire-0")); }, kEventCeiling);
    };
    const auto published = [&] {
        int found = 0;
        for (const auto& node : dumpedNodes(environment))
            found += node.first == QLatin1String(KivoCamera::deviceUid)
                || node.first == QLatin1String(KivoCamera::sinkNodeName);
        return found == 2;
    };

    // No server at the start: it says so and stays.
    InstalledCamera camera;
    ASSERT_TRUE(camera.installed);
    camera.process.setProcessEnvironment(environment);
    camera.process.start(camera.program(), {});
    ASSERT_TRUE(camera.process.waitForStarted(10000));
    ASSERT_TRUE(waitUntil(
        [&] { return camera.log().count(QStringLiteral("Kivo Camera: no PipeWire server; trying again in")) >= 2; },
        30000))
        << camera.log().toStdString();
    EXPECT_EQ(camera.process.state(), QProcess::Running) << camera.log().toStdString();
    EXPECT_TRUE(camera.log().contains(QStringLiteral("Kivo Camera: could not reach PipeWire: ")))
        << camera.log().toStdString();
    EXPECT_TRUE(camera.log().contains(QStringLiteral("trying again in 0.5 s"))
        && camera.log().contains(QStringLiteral("trying again in 1.0 s")))
        << camera.log().toStdString();

    ASSERT_TRUE(startServer());
    // The nodes and the log line travel on different channels: wait for both.
    ASSERT_TRUE(waitUntil(
        [&] { return camera.log().contains(QStringLiteral("Kivo Camera: published Kivo Camera")) && published(); },
        30000))
        << camera.log().toStdString();

    // The server goes away: the camera outlives it and comes back with the next one.
    server.kill();
    server.waitForFinished(10000);
    QFile::remove(runtime + QStringLiteral("/pipewire-0"));
    QFile::remove(runtime + QStringLiteral("/pipewire-0.lock"));
    ASSERT_TRUE(waitUntil(
        [&] { return camera.log().contains(QStringLiteral("Kivo Camera: lost the PipeWire server")); }, 30000))
        << camera.log().toStdString();
    EXPECT_EQ(camera.process.state(), QProcess::Running) << camera.log().toStdString();
    const qsizetype publishedBefore = camera.log().count(QStringLiteral("Kivo Camera: published Kivo Camera"));
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitUntil(
        [&] {
            return camera.log().count(QStringLiteral("Kivo Camera: published Kivo Camera")) > publishedBefore
                && published();
        },
        30000))
        << camera.log().toStdString();
    server.kill();
    server.waitForFinished(10000);
}
