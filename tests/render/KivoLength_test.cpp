// kivo-test-needs: display pulse
//
// One recording staged twice, by the hand-off after its stop and by `kivo --stage`:
// both take the same length and make the same edit.

#include "capture/CaptureSession.h"
#include "edit/KivoEdits.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieWriter.h"
#include "render/StageCLI.h"
#include "render/StagingCompositor.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <functional>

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

// A kivo recorded before the sound was cut with the picture: 3 s of picture and
// 3.8 s of sound, the pointer busy to the end with three clicks. Its hand-off length
// is the picture's span, as the capture session gave it.
RawKivo olderKivo(const QString& folder)
{
    using namespace platform::media;
    constexpr int kFps = 30;
    constexpr int kRate = 48000;
    const QString movie = QDir(folder).filePath(QStringLiteral("Kivo 2026-01-01 at 10.00.00.mov"));
    MovieWriter::Settings settings;
    settings.path = movie;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.tracks.push_back(MovieWriter::AudioTrack { kRate, 1, 96000 });
    MovieWriter::VideoTrack video;
    video.width = 320;
    video.height = 240;
    video.framesPerSecond = kFps;
    settings.tracks.push_back(video);
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer.has_value());
    if (!writer)
        return {};
    QImage frame(320, 240, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 3 * kFps; ++i) {
        frame.fill(QColor(40, 40 + i, 90));
        (*writer)->appendVideo(frame, MediaTime(i, kFps));
    }
    const std::vector<float> hum(size_t(kRate / 10), 0.1f);
    for (int i = 0; i < 38; ++i)
        (*writer)->appendAudio(0, hum.data(), int(hum.size()), MediaTime(i * kRate / 10, kRate));
    EXPECT_TRUE((*writer)->finish().has_value());

    CursorTrack track;
    track.displayWidth = 320;
    track.displayHeight = 240;
    for (qint64 ms = 0; ms < 3000; ms += 16)
        track.samples.push_back(CursorSample { ms, double(20 + ms / 12), double(60 + (ms / 500) * 20), 0 });
    for (qint64 ms : { 1000, 2000, 2800 })
        track.clicks.push_back(ClickEvent { ms, double(20 + ms / 12), double(60 + (ms / 500) * 20) });
    EXPECT_TRUE(track.write(movie).has_value());
    return RawKivo { movie, double(3 * kFps - 1) / kFps, track };
}

// A kivo recorded now, with a microphone whose sound comes two seconds late.
RawKivo recordedKivo(const QString& folder)
{
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("captureFrameRate"), 30);
    d.set(QStringLiteral("captureQuality"), QStringLiteral("native"));
    d.set(QStringLiteral("keycaps"), false);
    d.set(QStringLiteral("systemAudio"), false);
    d.set(QStringLiteral("cameraEnabled"), false);
    d.set(QStringLiteral("micEnabled"), true);
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("sine"));
    // Clicks to zoom on, and the pointer busy to the end.
    xdotool({ "mousemove", "150", "150" });
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(100, 100, 320, 240)), folder, {});
    EXPECT_TRUE(movie.has_value());
    if (!movie)
        return {};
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
    d.remove(QStringLiteral("micDeviceUID"));
    EXPECT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
    return outcome.kivo() ? *outcome.kivo() : RawKivo {};
}

} // namespace

TEST(KivoLength, TheHandOffAndTheHeadlessRenderStageOneRecordingAlike)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    struct Case {
        const char* name;
        std::function<RawKivo(const QString&)> make;
    } cases[] = {
        { "a kivo whose sound ran on past its picture", olderKivo },
        { "a kivo recorded now", recordedKivo },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawKivo kivo = c.make(kivo::test::freshFolder(QStringLiteral("handed-off")));
        ASSERT_FALSE(kivo.movieURL.isEmpty());

        // The same files for the headless render, in a folder of their own.
        const QString other = kivo::test::freshFolder(QStringLiteral("headless"));
        const QString copy = QDir(other).filePath(QFileInfo(kivo.movieURL).fileName());
        ASSERT_TRUE(QFile::copy(kivo.movieURL, copy));
        ASSERT_TRUE(QFile::copy(platform::files::sidecarPath(kivo.movieURL, QStringLiteral("cursor.json")),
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
        const auto raw = platform::media::probeMovie(kivo.movieURL);
        ASSERT_TRUE(raw.has_value());
        EXPECT_NEAR(StagingEngine::kivoLength(*raw), kivo.duration + 1.0 / 30, 0.001);
    }
}
