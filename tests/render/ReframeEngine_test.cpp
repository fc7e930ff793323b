#include "render/ReframeEngine.h"

#include "platform/files/Files.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using namespace platform::media;
using kivo::test::FixtureKivo;

TEST(ReframeEngine, TheCropWindowFollowsTheZoomAndStaysInside)
{
    const struct {
        const char* name;
        QSizeF raw;
        QPointF centre;
        double zoom;
        bool device;
        QRectF rect;
        double k;
        double o;
    } cases[] = {
        { "screen at zoom 1 shows half the width", { 2000, 1000 }, { 1000, 500 }, 1, false,
            { 500, 218.75, 1000, 562.5 }, 1.92, 0 },
        { "a device shows all of it", { 2000, 1000 }, { 1000, 500 }, 1, true, { 0, 0, 2000, 1000 }, 0.96, 60 },
        { "zoom 2", { 2000, 1000 }, { 1000, 500 }, 2, false, { 750, 359.375, 500, 281.25 }, 3.84, 0 },
        { "narrowest at 0.18 of the width", { 2000, 1000 }, { 1000, 500 }, 5, false, { 820, 398.75, 360, 202.5 },
            1920.0 / 360, 0 },
        { "a zoom below 1 counts as 1", { 2000, 1000 }, { 1000, 500 }, 0.5, false, { 500, 218.75, 1000, 562.5 }, 1.92,
            0 },
        { "a short recording shows bands", { 2000, 400 }, { 1000, 200 }, 1, false, { 500, 0, 1000, 400 }, 1.92, 156 },
        { "a corner pushes the window back inside", { 2000, 1000 }, { 1990, 5 }, 1, false, { 1000, 0, 1000, 562.5 },
            1.92, 0 },
        { "no raw picture", { 0, 0 }, { 0, 0 }, 1, false, { 0, 0, 0, 0 }, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = ReframeEngine::cropWindow(c.raw, { 1920, 1080 }, c.centre, c.zoom, c.device);
        EXPECT_NEAR(window.rect.x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(window.rect.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(window.rect.width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(window.rect.height(), c.rect.height(), 1e-9);
        EXPECT_NEAR(window.k, c.k, 1e-9);
        EXPECT_NEAR(window.o, c.o, 1e-9);
    }
}

TEST(ReframeEngine, ClicksAndTapsInRawPixels)
{
    CursorTrack track;
    track.displayWidth = 1000;
    track.displayHeight = 500;
    track.videoStartOffsetMS = 200;
    track.clicks = { { 100, 10, 10 }, { 1200, 250, 125 }, { 2200, 5000, -40 } };
    // From 2 s the recorded window is empty: clicks then land in the middle.
    track.frames = { { 2000, 0, 0, 0, 300 } };
    track.clicks.push_back({ 2500, 100, 100 });
    EditPlan plan;
    plan.taps = { TapMark { QUuid::createUuid(), 3, 0.25, 1.5 } };
    const auto marks = ReframeEngine::clickMarks(track, plan, { 2000, 1000 });
    const std::vector<ReframeEngine::ClickMark> expected {
        { 1.0, 500, 750 }, // a quarter across, a quarter down
        { 2.0, 1000, 500 }, // from the empty window on, the middle
        { 2.3, 1000, 500 }, { 3, 500, -500 }, // taps are not clamped
    };
    ASSERT_EQ(marks.size(), expected.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_NEAR(marks[i].t, expected[i].t, 1e-9) << i;
        EXPECT_NEAR(marks[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(marks[i].y, expected[i].y, 1e-9) << i;
    }
}

TEST(ReframeEngine, ReframesAKivoIntoAnMpeg4Movie)
{
    const QString folder = kivo::test::freshFolder();
    auto kivo = FixtureKivo().make(folder);
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    const QString to = QDir(folder).filePath("Fixture.reframe.mp4");
    EditPlan plan;
    plan.cuts = { CutRange { QUuid::createUuid(), 1, 2, std::nullopt } };
    plan.cameraBorder = true;
    auto result = ReframeEngine::reframe(*kivo, StageSpec(), std::nullopt, plan, { 320, 180 }, to, {});
    ASSERT_TRUE(result) << ReframeEngine::describe(result.error()).toStdString();
    EXPECT_EQ(result->outputURL, to);
    EXPECT_NEAR(result->outputDuration, kivo->duration - 1 + 1.0 / 60, 0.05);

    auto info = probeMovie(to);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->naturalSize, QSize(320, 180));
    EXPECT_EQ(info->audioTrackCount(), 1);
    QByteArray out;
    ASSERT_EQ(kivo::test::runProgram("ffprobe", { "-v", "error", "-show_format", "-of", "json", to }, &out), 0);
    EXPECT_TRUE(QJsonDocument::fromJson(out)["format"]["tags"]["major_brand"].toString() == "isom")
        << out.toStdString();
    EXPECT_EQ(QDir(folder).entryList({ "*partial*" }, QDir::Files), QStringList {});
}

TEST(ReframeEngine, FailuresSayWhy)
{
    const QString folder = kivo::test::freshFolder();
    auto kivo = FixtureKivo().make(folder);
    ASSERT_TRUE(kivo);
    const QString to = QDir(folder).filePath("Fixture.reframe.mp4");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (QSizeF size : { QSizeF(1, 1080), QSizeF(nan, 1080), QSizeF(1920, 0) }) {
        auto result = ReframeEngine::reframe(*kivo, StageSpec(), std::nullopt, std::nullopt, size, to, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(ReframeEngine::describe(result.error()),
            "The reframed clip could not be written: The requested output frame is empty.");
    }
    EditPlan everything;
    everything.trimOut = 0.1;
    auto empty = ReframeEngine::reframe(*kivo, StageSpec(), std::nullopt, everything, { 320, 180 }, to, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(ReframeEngine::describe(empty.error()),
        "This edit removes the whole kivo. Move the trim handles or delete a cut, then export again.");
    EXPECT_EQ(ReframeEngine::ReframeError::stalled().errorDescription(),
        "The reframe made no progress for 60 seconds and was stopped.");
    EXPECT_FALSE(QFile::exists(to));
}

namespace
{

// The reframed frame nearest `seconds` of a movie.
QImage frameAt(const QString& movie, double seconds)
{
    auto reader = MovieReader::open(movie);
    EXPECT_TRUE(reader);
    if (!reader)
        return {};
    EXPECT_TRUE((*reader)->setVideoRange(MediaTimeRange::fromSeconds(seconds, seconds + 0.05, 600)));
    auto frame = (*reader)->nextVideoFrame();
    EXPECT_TRUE(frame && *frame);
    return frame && *frame ? (*frame)->image.convertToFormat(QImage::Format_RGB32) : QImage();
}

// The mean difference of the channels of two frames in the rows from `top` on.
double meanDifference(const QImage& a, const QImage& b, int top = 0)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    int64_t count = 0;
    for (int y = top; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    return sum / double(count);
}

} // namespace

// Keycaps and the caption stack above a camera bubble only when one is drawn: a
// camera movie without a picture leaves them where a kivo without a camera has them.
TEST(ReframeEngine, OverlaysStayDownWithoutACameraPicture)
{
    const QString folder = kivo::test::freshFolder();
    auto kivo = FixtureKivo().make(folder);
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    kivo->track.cameraOffsetMS = 0;
    kivo::test::put(platform::files::sidecarPath(kivo->movieURL, "captions.json"),
        R"({"lines":[{"text":"Hello there, this is the caption","start":0.5,"end":2.5}]})");
    EditPlan plan;
    plan.trimOut = 2.5;
    const double shortcut = FixtureKivo::kShortcutAt + 0.2;
    const auto reframed = [&](const QString& name) {
        const QString to = QDir(folder).filePath(name);
        auto result = ReframeEngine::reframe(*kivo, StageSpec(), std::nullopt, plan, { 640, 360 }, to, {});
        EXPECT_TRUE(result) << ReframeEngine::describe(result.error()).toStdString();
        return frameAt(to, shortcut);
    };

    const QImage bare = reframed("bare.mp4");
    const QString camera = platform::files::sidecarPath(kivo->movieURL, "camera.mov");
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:duration=3", "-c:a", "aac", camera }),
        0);
    const QImage soundOnly = reframed("sound-only.mp4");
    EXPECT_LT(meanDifference(bare, soundOnly), 0.5);

    // The overlays are there to be moved: without them the lower half differs.
    QFile::remove(camera);
    QFile::remove(platform::files::sidecarPath(kivo->movieURL, "captions.json"));
    QFile::remove(platform::files::sidecarPath(kivo->movieURL, "keys.json"));
    const QImage plainFrame = reframed("plain.mp4");
    EXPECT_GT(meanDifference(bare, plainFrame, 180), 1.0);
}
