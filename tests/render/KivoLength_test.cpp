// kivo-test-needs: display pulse
//
// One recording staged twice, by the hand-off after its stop and by `kivo --stage`:
// both take the same length and make the same edit.

#include "capture/CaptureSession.h"
#include "edit/KivoEdits.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/media/MovieProbe.h"
#include "render/StageCLI.h"
#include "render/StagingCompositor.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

void spin(int ms)
{
    kivo::test::waitUntil([] { return false; }, ms);
}

void xdotool(const QStringList& args)
{
    kivo::test::runProgram(QStringLiteral("xdotool"), args);
}

} // namespace

TEST(KivoLength, TheHandOffAndTheHeadlessRenderStageOneRecordingAlike)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("captureFrameRate"), 30);
    d.set(QStringLiteral("captureQuality"), QStringLiteral("native"));
    d.set(QStringLiteral("keycaps"), false);
    d.set(QStringLiteral("systemAudio"), false);
    d.set(QStringLiteral("cameraEnabled"), false);
    // The sine source hands its sound over two seconds at a time, well after the
    // picture it belongs beside.
    d.set(QStringLiteral("micEnabled"), true);
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("sine"));

    // Clicks to zoom on, and the pointer busy to the end.
    xdotool({ "mousemove", "150", "150" });
    const QString folder = kivo::test::freshFolder(QStringLiteral("handed-off"));
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(100, 100, 320, 240)), folder, {});
    ASSERT_TRUE(movie.has_value());
    spin(700);
    for (const QString x : { "180", "300", "380" }) {
        xdotool({ "mousemove", x, "200" });
        spin(300);
        xdotool({ "click", "1" });
        spin(400);
    }
    for (const QString x : { "200", "260", "320" }) {
        xdotool({ "mousemove", x, "300" });
        spin(150);
    }
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
    const RawKivo kivo = *outcome.kivo();

    // The same files for the headless render, in a folder of their own.
    const QString other = kivo::test::freshFolder(QStringLiteral("headless"));
    const QString copy = QDir(other).filePath(QFileInfo(*movie).fileName());
    ASSERT_TRUE(QFile::copy(*movie, copy));
    ASSERT_TRUE(QFile::copy(platform::files::sidecarPath(*movie, QStringLiteral("cursor.json")),
        platform::files::sidecarPath(copy, QStringLiteral("cursor.json"))));

    const auto handedOff = StagingEngine::stage(kivo, StageCLI::stageDescription(), std::nullopt, std::nullopt, {});
    ASSERT_TRUE(handedOff.has_value()) << StagingEngine::describe(handedOff.error()).toStdString();
    ASSERT_EQ(StageCLI::runIfRequested({ "kivo", "--stage", copy }), 0);
    auto headlessPlan = EditPlan::decode(KivoEdits::editsURL(copy));
    ASSERT_TRUE(headlessPlan.has_value());

    // Each render names its zooms afresh; everything else is the same edit.
    EditPlan handedOffPlan = handedOff->plan;
    for (EditPlan* plan : { &handedOffPlan, &*headlessPlan })
        for (ZoomBlock& zoom : plan->zooms)
            zoom.id = QUuid();
    EXPECT_EQ(handedOffPlan, *headlessPlan);
    EXPECT_FALSE(handedOffPlan.zooms.empty());
    const auto handedOffMovie = platform::media::probeMovie(handedOff->stagedURL);
    const auto headlessMovie = platform::media::probeMovie(platform::files::sidecarPath(copy, "staged.mov"));
    ASSERT_TRUE(handedOffMovie.has_value() && headlessMovie.has_value());
    EXPECT_NEAR(handedOffMovie->durationSeconds, headlessMovie->durationSeconds, 1e-6);

    // That length is the picture's, whatever the sound does.
    const auto raw = platform::media::probeMovie(*movie);
    ASSERT_TRUE(raw.has_value());
    EXPECT_NEAR(StagingEngine::kivoLength(*raw), kivo.duration + 1.0 / 30, 0.001);
    d.remove(QStringLiteral("micDeviceUID"));
}
