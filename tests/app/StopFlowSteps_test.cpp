// kivo-test-needs: display
//
// The pieces the after-stop flow builds its reveal from: where the picture was, the
// screen it plays on, the wallpaper, the last frame and the summary line.

#include "app/StopFlow.h"

#include "platform/log/Log.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QScreen>

using namespace StopFlow::detail;
using Source = Surfaces::StagedMoment::Source;

namespace
{

CaptureSubject windowAt(const QRectF& frame)
{
    platform::screen::ShareableWindow window;
    window.windowID = 42;
    window.frame = frame;
    return CaptureSubject::window(window);
}

CaptureSubject aDevice()
{
    return CaptureSubject::device(
        { "phone", "Phone", platform::devices::CaptureDevice::Kind::pluggedIn, "/dev/fake", "fake", false });
}

} // namespace

TEST(StopFlowSteps, WhereThePictureWasForEachSubject)
{
    const QRectF screen(0, 0, 1440, 900);
    const QRectF window(100, 50, 800, 600);
    const struct {
        const char* what;
        CaptureSubject subject;
        QSize lastFrame;
        Source source;
        QRectF rect;
    } cases[] = {
        { "display", CaptureSubject::display(), QSize(1440, 900), Source::screen, screen },
        { "window", windowAt(window), QSize(800, 600), Source::window, window },
        { "area", CaptureSubject::area(QRectF(20, 30, 400, 300)), QSize(400, 300), Source::area,
            QRectF(20, 30, 400, 300) },
        // A phone card 0.7 of the screen high, shaped like the frame, in the middle.
        { "device with a frame", aDevice(), QSize(1170, 2532), Source::phone,
            QRectF(720 - 630.0 * 1170 / 2532 / 2, 135, 630.0 * 1170 / 2532, 630) },
        { "device without a frame", aDevice(), QSize(), Source::phone,
            QRectF(720 - 630.0 * 9 / 19.5 / 2, 135, 630.0 * 9 / 19.5, 630) },
        { "device with a frame of no width", aDevice(), QSize(0, 2532), Source::phone,
            QRectF(720 - 630.0 * 9 / 19.5 / 2, 135, 630.0 * 9 / 19.5, 630) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(source(c.subject), c.source);
        const QRectF rect = sourceRect(c.subject, screen, c.lastFrame);
        EXPECT_NEAR(rect.x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(rect.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(rect.width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(rect.height(), c.rect.height(), 1e-9);
    }
    const QRectF card = sourceRect(aDevice(), screen, QSize(1170, 2532));
    EXPECT_NEAR(card.width(), 291, 0.5);
    EXPECT_EQ(card.center(), screen.center());
}

TEST(StopFlowSteps, TheRevealPlaysOnTheScreenThatHeldTheRecording)
{
    const QRectF left(0, 0, 1440, 900);
    const QRectF right(1440, -100, 1920, 1080);
    const QList<QRectF> both { left, right };
    const struct {
        const char* what;
        CaptureSubject subject;
        QList<QRectF> screens;
        std::optional<QRectF> main;
        QRectF expected;
    } cases[] = {
        { "window on the second screen", windowAt(QRectF(2000, 100, 600, 400)), both, left, right },
        { "window mostly off its screen", windowAt(QRectF(1300, 100, 600, 400)), both, left, right },
        { "area on the first screen", CaptureSubject::area(QRectF(10, 10, 200, 200)), both, right, left },
        // Half-open screens: a centre on the seam belongs to the screen to the right.
        { "centre on the seam", CaptureSubject::area(QRectF(1340, 100, 200, 200)), both, left, right },
        { "window on no screen", windowAt(QRectF(-5000, 0, 100, 100)), both, right, right },
        { "display", CaptureSubject::display(), both, right, right },
        { "device", aDevice(), both, right, right },
        { "no main screen", CaptureSubject::display(), both, std::nullopt, left },
        { "no screens", windowAt(QRectF(0, 0, 10, 10)), {}, std::nullopt, QRectF() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenFrame(c.subject, c.screens, c.main), c.expected) << c.what;

    KIVO_REQUIRE_DISPLAY();
    EXPECT_EQ(screenFrame(CaptureSubject::display()), QRectF(QGuiApplication::primaryScreen()->geometry()));
}

TEST(StopFlowSteps, TheWallpaperIsAThumbnailNeverAskedForBelow256Pixels)
{
    const QDir folder(kivo::test::freshFolder("pictures"));
    QImage picture(1024, 512, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 160));
    const QString wide = folder.filePath("wide.png");
    ASSERT_TRUE(picture.save(wide));

    EXPECT_EQ(wallpaperImage(120, wide).size(), QSize(256, 128));
    EXPECT_EQ(wallpaperImage(600.9, wide).size(), QSize(600, 300));
    // Never larger than the picture itself.
    EXPECT_EQ(wallpaperImage(2560, wide).size(), QSize(1024, 512));
    EXPECT_TRUE(wallpaperImage(2560, std::nullopt).isNull());
    EXPECT_TRUE(wallpaperImage(2560, folder.filePath("missing.png")).isNull());
    const QString broken = folder.filePath("broken.png");
    kivo::test::put(broken, "not a picture");
    EXPECT_TRUE(wallpaperImage(2560, broken).isNull());

    // A photo stored on its side and marked to be turned comes out upright.
    const QString turned = folder.filePath("turned.jpg");
    QImageWriter writer(turned, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(picture));
    EXPECT_EQ(wallpaperImage(120, turned).size(), QSize(128, 256));
}

TEST(StopFlowSteps, TheLastFrameIsThePictureShownAtTheEnd)
{
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 2;
    const auto kivo = fixture.make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo.has_value()) << kivo.error().toStdString();

    const QImage last = lastFrame(kivo->movieURL);
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.size(), fixture.size);
    // 60 frames; the picture shown 1/30 s before the end is one of the last two.
    EXPECT_GE(kivo::test::FixtureKivo::frameNumber(last), 58);

    platform::log::Capture log;
    const QString missing = QDir(kivo::test::freshFolder("gone")).filePath("Gone.mov");
    EXPECT_TRUE(lastFrame(missing).isNull());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("Kivo: the staged moment could not read the last frame of Gone.mov ("));
    EXPECT_TRUE(log.lines().first().endsWith("); it starts on an empty card."));
}

TEST(StopFlowSteps, TheSummarySpeedsUpDeadAirOnlyInAMovieWithoutSound)
{
    for (const bool microphone : { false, true }) {
        kivo::test::FixtureKivo fixture;
        fixture.microphone = microphone;
        const auto kivo = fixture.make(kivo::test::freshFolder(microphone ? "sound" : "silent"));
        ASSERT_TRUE(kivo.has_value()) << kivo.error().toStdString();
        const QString summary = planSummary(*kivo);
        SCOPED_TRACE(summary.toStdString());
        EXPECT_TRUE(summary.startsWith("Already edited · "));
        EXPECT_TRUE(summary.endsWith("cursor smoothed"));
        EXPECT_EQ(summary.contains("dead air "), !microphone);
    }
}
