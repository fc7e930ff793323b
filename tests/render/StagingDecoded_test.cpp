// The staging draws the recorded picture from the decoder's planes, converting it straight
// inside its repeated edges: every staged frame must come out as it does from the
// reader's own image of the picture, byte for byte.

#include "render/StagingCompositor.h"

#include "platform/media/MovieReader.h"
#include "render/OfflineRender.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QUuid>

using namespace platform::media;
using kivo::test::FixtureKivo;

namespace
{

std::vector<MovieReader::VideoFrame> readAll(const QString& path, bool decoded)
{
    std::vector<MovieReader::VideoFrame> frames;
    auto reader = MovieReader::open(path);
    EXPECT_TRUE(reader);
    if (!reader)
        return frames;
    (*reader)->setHandsOnDecoded(decoded);
    for (;;) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame || !*frame)
            break;
        frames.push_back(std::move(**frame));
    }
    return frames;
}

StageSpec dressed(int padding, int corners)
{
    StageSpec spec;
    spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::gradient);
    spec.paddingPX = padding;
    spec.cornersPX = corners;
    spec.shadowPercent = 35;
    return spec;
}

// A recording of `size` whose every pixel, the edges' too, differs from its neighbours.
std::optional<RawKivo> noisyKivo(QSize size, double seconds)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath(QStringLiteral("Noisy.mov"));
    const int rc = kivo::test::runProgram("ffmpeg",
        { "-v", "error", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=30,noise=alls=60:allf=t").arg(size.width()).arg(size.height()),
            "-t", QString::number(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-qp", "10", path });
    EXPECT_EQ(rc, 0);
    if (rc != 0)
        return std::nullopt;
    return RawKivo { path, seconds - 1.0 / 30, CursorTrack {} };
}

} // namespace

TEST(StagingDecoded, FramesDrawnFromDecodedPicturesAreTheFramesDrawnFromImages)
{
    // Rows of a width that is no multiple of 16.
    const auto kivo = noisyKivo(QSize(322, 182), 3);
    ASSERT_TRUE(kivo);
    const auto images = readAll(kivo->movieURL, false);
    const auto decoded = readAll(kivo->movieURL, true);
    ASSERT_EQ(images.size(), decoded.size());
    ASSERT_GT(images.size(), 60u);

    EditPlan plan;
    // Zooms in and out of the picture, ramping, one deep enough that few source pixels fill the card.
    plan.zooms = { ZoomBlock { QUuid::createUuid(), 0.3, 1.2, 0.7, 0.5, 1.8, ZoomBlock::Origin::mark(), {} },
        ZoomBlock { QUuid::createUuid(), 1.6, 2.8, 0.05, 0.9, 3.5, ZoomBlock::Origin::mark(), {} } };
    const struct {
        const char* name;
        QSizeF canvas;
        StageSpec spec;
    } cases[] = {
        { "larger canvas", QSizeF(640, 360), dressed(24, 10) },
        { "card edges between pixels", QSizeF(333, 187), dressed(17, 7) },
        { "drawn very small", QSizeF(64, 36), dressed(4, 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoCompositor fromImages = StagingEngine::stagingCompositor(
            c.spec, *kivo, std::nullopt, c.canvas, plan, KeystrokeTrack {}, CaptionTrack {});
        KivoCompositor fromDecoded = fromImages;
        PictureUnpacker unpacker;
        int differing = 0;
        for (size_t i = 0; i < images.size(); i += 2) {
            const DecodedPicture& d = decoded[i].decoded;
            ASSERT_FALSE(d.isNull());
            const StagePicture picture { d.size(), d.opaque(),
                [&](QImage& into, QPoint at) { return unpacker.unpackInto(d, into, at); },
                [&] { return unpacker.unpack(d); } };
            const QImage a = fromImages.frame(images[i].seconds, images[i].image).copy();
            const QImage& b = fromDecoded.frame(decoded[i].seconds, picture);
            if (a != b && ++differing <= 3)
                ADD_FAILURE() << "frame " << i << " at " << images[i].seconds << " s differs";
        }
        EXPECT_EQ(differing, 0);
    }
}

// When the renderer cannot have the picture written into its own memory, it draws it
// from the picture's own image, with the same frame.
TEST(StagingDecoded, APictureThatCannotBeWrittenInPlaceIsDrawnFromItsImage)
{
    FixtureKivo fixture;
    fixture.size = QSize(320, 180);
    fixture.seconds = 1;
    auto kivo = fixture.make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    const auto images = readAll(kivo->movieURL, false);
    ASSERT_FALSE(images.empty());
    const QImage& image = images.front().image;
    EditPlan plan;
    plan.zooms = { ZoomBlock { QUuid::createUuid(), 0, 1, 0.4, 0.4, 2.0, ZoomBlock::Origin::mark(), {} } };
    KivoCompositor fromImage = StagingEngine::stagingCompositor(
        dressed(12, 8), *kivo, std::nullopt, QSizeF(320, 180), plan, KeystrokeTrack {}, CaptionTrack {});
    KivoCompositor refused = fromImage;
    KivoCompositor lost = fromImage;
    const StagePicture cannotFill { image.size(), true, [](QImage&, QPoint) { return false; }, [&] { return image; } };
    const StagePicture nothing { image.size(), true, [](QImage&, QPoint) { return false; }, [] { return QImage(); } };
    for (const double t : { 0.0, 0.5 }) {
        SCOPED_TRACE(t);
        const QImage expected = fromImage.frame(t, image).copy();
        EXPECT_EQ(refused.frame(t, cannotFill), expected);
        // A picture that cannot be made at all leaves the card without it, as a frame with no picture.
        const QImage none = lost.frame(t, nothing).copy();
        EXPECT_EQ(none, fromImage.frame(t, QImage()).copy());
    }
}
