// Pictures handed on undecoded and converted where they are drawn: each comes out as
// the reader's own image of it, byte for byte, wherever it is written.

#include "platform/media/DecodedPicture.h"

#include "platform/media/MovieReader.h"
#include "support/TestSupport.h"

#include <QDir>

using namespace platform::media;

namespace
{

// Every frame of `path`, as images or handed on undecoded.
std::vector<MovieReader::VideoFrame> readAll(const QString& path, bool decoded)
{
    std::vector<MovieReader::VideoFrame> frames;
    auto reader = MovieReader::open(path);
    EXPECT_TRUE(reader) << (reader ? "" : reader.error().message.toStdString());
    if (!reader)
        return frames;
    (*reader)->setHandsOnDecoded(decoded);
    for (;;) {
        auto frame = (*reader)->nextVideoFrame();
        EXPECT_TRUE(frame);
        if (!frame || !*frame)
            break;
        frames.push_back(std::move(**frame));
    }
    return frames;
}

// The first differing row of `inner` inside `outer` from `image`, or -1.
int firstDifferingRow(const QImage& image, const QImage& outer, QPoint at)
{
    for (int y = 0; y < image.height(); ++y)
        if (std::memcmp(image.constScanLine(y), outer.constScanLine(at.y() + y) + size_t(at.x()) * 4,
                size_t(image.width()) * 4)
            != 0)
            return y;
    return -1;
}

bool allOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] >> 24) != 0xff)
                return false;
    }
    return true;
}

} // namespace

TEST(DecodedPicture, ConvertsAsTheReaderDoesWhereverItIsWritten)
{
    struct Case {
        const char* name;
        QSize size;
        QStringList encoding; // ffmpeg's output options
    };
    const Case cases[] = {
        { "4:2:0, limited range", QSize(320, 240), { "-c:v", "libx264", "-pix_fmt", "yuv420p" } },
        { "odd size, 4:4:4", QSize(321, 181), { "-c:v", "libx264", "-pix_fmt", "yuv444p" } },
        { "full range, BT.709 tagged", QSize(1280, 720),
            { "-c:v", "libx264", "-pix_fmt", "yuvj420p", "-colorspace", "bt709", "-color_range", "pc" } },
        { "BT.601 tagged, width not a multiple of 16", QSize(200, 120),
            { "-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m" } },
        { "with alpha", QSize(96, 64), { "-c:v", "ffv1", "-pix_fmt", "yuva420p" } },
    };
    const QString folder = kivo::test::freshFolder("decoded");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QStringLiteral("movie-%1.mkv").arg(index++));
        QStringList args { "-v", "error", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=30,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
                           "a='if(lt(X,W/2),255,X)'")
                .arg(c.size.width())
                .arg(c.size.height()),
            "-frames:v", "4" };
        args += c.encoding;
        args += path;
        ASSERT_EQ(kivo::test::runProgram("ffmpeg", args), 0);

        const auto images = readAll(path, false);
        const auto decoded = readAll(path, true);
        ASSERT_EQ(images.size(), 4u);
        ASSERT_EQ(decoded.size(), images.size());
        PictureUnpacker unpacker;
        for (size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(i);
            const QImage& image = images[i].image;
            const DecodedPicture& picture = decoded[i].decoded;
            ASSERT_FALSE(image.isNull());
            ASSERT_TRUE(decoded[i].image.isNull());
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(decoded[i].time, images[i].time);
            EXPECT_EQ(picture.size(), image.size());
            EXPECT_EQ(picture.opaque(), allOpaque(image));

            const QImage own = unpacker.unpack(picture);
            ASSERT_EQ(own.size(), image.size());
            EXPECT_EQ(firstDifferingRow(image, own, QPoint(0, 0)), -1);

            // Inside a larger picture, at an odd place, with 64 bytes to spare per row.
            QImage outer(image.width() + 3 + 16, image.height() + 7, QImage::Format_ARGB32_Premultiplied);
            outer.fill(Qt::magenta);
            ASSERT_TRUE(unpacker.unpackInto(picture, outer, QPoint(3, 5)));
            EXPECT_EQ(firstDifferingRow(image, outer, QPoint(3, 5)), -1);
            EXPECT_EQ(outer.pixel(2, 5), QColor(Qt::magenta).rgba()) << "written before its place";
            EXPECT_EQ(outer.pixel(3, 4), QColor(Qt::magenta).rgba()) << "written above its place";

            // Without room for the converter's whole blocks, or out of bounds, it is refused.
            QImage tight(image.width() + 3, image.height() + 5, QImage::Format_ARGB32_Premultiplied);
            EXPECT_FALSE(unpacker.unpackInto(picture, tight, QPoint(3, 5)));
            EXPECT_FALSE(unpacker.unpackInto(picture, outer, QPoint(20, 0)));
            QImage otherFormat(outer.size(), QImage::Format_RGB888);
            EXPECT_FALSE(unpacker.unpackInto(picture, otherFormat, QPoint(0, 0)));
        }
    }
}

// A turned track's frames are turned as images, so they still come as images.
TEST(DecodedPicture, ATurnedTrackStillComesAsImages)
{
    const QString folder = kivo::test::freshFolder("turned");
    const QString plain = QDir(folder).filePath("plain.mov");
    const QString turned = QDir(folder).filePath("turned.mov");
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-frames:v", "3", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", plain }),
        0);
    ASSERT_EQ(kivo::test::runProgram(
                  "ffmpeg", { "-v", "error", "-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned }),
        0);
    const auto images = readAll(turned, false);
    const auto handed = readAll(turned, true);
    ASSERT_EQ(images.size(), 3u);
    ASSERT_EQ(handed.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_TRUE(handed[i].decoded.isNull());
        EXPECT_EQ(handed[i].image.size(), QSize(96, 160));
        EXPECT_EQ(handed[i].image, images[i].image);
    }
}

TEST(DecodedPicture, ANullPictureMakesNothing)
{
    PictureUnpacker unpacker;
    const DecodedPicture none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none.opaque());
    EXPECT_TRUE(unpacker.unpack(none).isNull());
    QImage into(64, 64, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(unpacker.unpackInto(none, into, QPoint(0, 0)));
}
