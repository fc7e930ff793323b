// The same-size converter in front of the encoder: BT.709 limited-range 4:2:0 from
// full-range BGRA, exact to the formula, the same bytes on every code path, and a
// movie written through it that plays back in its colours.

#include "platform/media/YuvConvert.h"

#include "MediaTestSupport.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/MovieWriter.h"

#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <vector>

using namespace platform::media;
using namespace platform::media::detail;

namespace
{

// Output planes with room to spare past every row and below the last, filled with a
// mark so that a write outside the picture shows.
struct Planes {
    static constexpr uint8_t kMark = 0xA5;
    static constexpr int kPad = 37;
    int width, height;
    std::ptrdiff_t stride[3];
    std::vector<uint8_t> bytes[3];

    Planes(int w, int h)
        : width(w)
        , height(h)
    {
        for (int p = 0; p < 3; ++p) {
            stride[p] = (p == 0 ? w : (w + 1) / 2) + kPad;
            bytes[p].assign(size_t(stride[p]) * (rows(p) + 1), kMark);
        }
    }
    int columns(int p) const { return p == 0 ? width : (width + 1) / 2; }
    int rows(int p) const { return p == 0 ? height : (height + 1) / 2; }
    YuvPlanes planes()
    {
        return { bytes[0].data(), bytes[1].data(), bytes[2].data(), stride[0], stride[1], stride[2] };
    }
    uint8_t at(int p, int x, int y) const { return bytes[p][size_t(y * stride[p] + x)]; }
    // Whether every byte outside the picture still holds the mark.
    bool untouchedOutside() const
    {
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < bytes[p].size(); ++i) {
                const int x = int(i % size_t(stride[p])), y = int(i / size_t(stride[p]));
                if ((x >= columns(p) || y >= rows(p)) && bytes[p][i] != kMark)
                    return false;
            }
        return true;
    }
    // The picture's samples without the padding.
    std::vector<uint8_t> samples() const
    {
        std::vector<uint8_t> out;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < rows(p); ++y)
                for (int x = 0; x < columns(p); ++x)
                    out.push_back(at(p, x, y));
        return out;
    }
};

// The formula in double precision: luma per pixel, chroma from the mean of the pixels
// of a 2x2 block that exist.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

double exactY(QRgb p)
{
    return 16 + 219.0 / 255 * (kKr * qRed(p) + kKg * qGreen(p) + kKb * qBlue(p));
}

std::array<double, 2> exactChroma(const QImage& image, QRect crop, int bx, int by)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 2 * by; y < std::min(2 * by + 2, crop.height()); ++y)
        for (int x = 2 * bx; x < std::min(2 * bx + 2, crop.width()); ++x) {
            const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(crop.y() + y))[crop.x() + x];
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    r /= n, g /= n, b /= n;
    const double y = kKr * r + kKg * g + kKb * b;
    return { 128 + 224.0 / 255 * (b - y) / (2 * (1 - kKb)), 128 + 224.0 / 255 * (r - y) / (2 * (1 - kKr)) };
}

const std::vector<YuvPath>& paths()
{
    static const std::vector<YuvPath> all = [] {
        std::vector<YuvPath> available;
        for (YuvPath p : { YuvPath::portable, YuvPath::sse2, YuvPath::avx2, YuvPath::automatic })
            if (yuvPathAvailable(p))
                available.push_back(p);
        return available;
    }();
    return all;
}

const char* pathName(YuvPath p)
{
    switch (p) {
    case YuvPath::portable:
        return "portable";
    case YuvPath::sse2:
        return "sse2";
    case YuvPath::avx2:
        return "avx2";
    default:
        return "automatic";
    }
}

Planes convert(const QImage& image, QRect crop, YuvPath path)
{
    Planes out(crop.width(), crop.height());
    const uint8_t* first = image.constBits() + crop.y() * image.bytesPerLine() + crop.x() * 4;
    bgraToYuv420(first, image.bytesPerLine(), crop.width(), crop.height(), out.planes(), path);
    return out;
}

// Noise in every channel, the fourth byte included (the converter must not read it).
QImage noise(QSize size, quint32 seed, int paddingPixels = 0)
{
    QRandomGenerator random(seed);
    const qsizetype stride = (size.width() + paddingPixels) * 4;
    auto* bytes = new uchar[size_t(stride * size.height())];
    for (qsizetype i = 0; i < stride * size.height(); ++i)
        bytes[i] = uchar(random.bounded(256));
    return QImage(bytes, size.width(), size.height(), stride, QImage::Format_ARGB32,
        [](void* b) { delete[] static_cast<uchar*>(b); }, bytes);
}

// Smooth ramps with a sharp edge, so blocks differ and most sums are not round.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                qRgb((x * 255) / std::max(1, size.width() - 1), (y * 255) / std::max(1, size.height() - 1),
                    x < size.width() / 3 ? 240 : (x * 7 + y * 3) % 256));
    return image;
}

} // namespace

// Flat colours come out as their textbook codes on every path, whatever the size.
TEST(YuvConvert, FlatColoursGiveTheirExactCodes)
{
    struct Case {
        const char* name;
        QRgb colour;
        int y, cb, cr;
    };
    const Case cases[] = {
        { "black", qRgb(0, 0, 0), 16, 128, 128 },
        { "white", qRgb(255, 255, 255), 235, 128, 128 },
        { "mid grey", qRgb(128, 128, 128), 126, 128, 128 },
        { "dark grey", qRgb(1, 1, 1), 17, 128, 128 },
        { "red", qRgb(255, 0, 0), 63, 102, 240 },
        { "green", qRgb(0, 255, 0), 173, 42, 26 },
        { "blue", qRgb(0, 0, 255), 32, 240, 118 },
        { "yellow", qRgb(255, 255, 0), 219, 16, 138 },
        { "cyan", qRgb(0, 255, 255), 188, 154, 16 },
        { "magenta", qRgb(255, 0, 255), 78, 214, 230 },
    };
    const QSize sizes[] = { QSize(1, 1), QSize(2, 2), QSize(3, 3), QSize(16, 2), QSize(33, 5), QSize(70, 3) };
    for (const Case& c : cases)
        for (QSize size : sizes)
            for (YuvPath path : paths()) {
                QImage image(size, QImage::Format_ARGB32);
                image.fill(c.colour);
                const Planes out = convert(image, image.rect(), path);
                const std::string where = std::string(c.name) + " " + std::to_string(size.width()) + "x"
                    + std::to_string(size.height()) + " " + pathName(path);
                for (int y = 0; y < out.rows(0); ++y)
                    for (int x = 0; x < out.columns(0); ++x)
                        ASSERT_EQ(out.at(0, x, y), c.y) << where << " luma at " << x << "," << y;
                for (int y = 0; y < out.rows(1); ++y)
                    for (int x = 0; x < out.columns(1); ++x) {
                        ASSERT_EQ(out.at(1, x, y), c.cb) << where << " Cb at " << x << "," << y;
                        ASSERT_EQ(out.at(2, x, y), c.cr) << where << " Cr at " << x << "," << y;
                    }
                EXPECT_TRUE(out.untouchedOutside()) << where;
            }
}

// Pictures of every shape, cropped anywhere in images with padded rows: each sample
// rounds the formula to nearest (the fixed point stays far inside the half level), the
// chroma of odd edges averages only what exists, nothing is written past the planes,
// and every path gives the same bytes.
TEST(YuvConvert, EveryPathFollowsTheFormulaOnAnyCropAndStride)
{
    struct Case {
        const char* name;
        QImage image;
        QRect crop;
    };
    const Case cases[] = {
        { "1x1", noise(QSize(1, 1), 1), QRect(0, 0, 1, 1) },
        { "2x2", noise(QSize(2, 2), 2), QRect(0, 0, 2, 2) },
        { "a single row", noise(QSize(45, 1), 3), QRect(0, 0, 45, 1) },
        { "a single column", noise(QSize(1, 9), 4), QRect(0, 0, 1, 9) },
        { "odd both ways", noise(QSize(67, 13), 5), QRect(0, 0, 67, 13) },
        { "one past the vector width", noise(QSize(33, 4), 6), QRect(0, 0, 33, 4) },
        { "one short of it", noise(QSize(31, 4), 7), QRect(0, 0, 31, 4) },
        { "wide, padded rows", noise(QSize(130, 6), 8, 11), QRect(0, 0, 130, 6) },
        { "odd crop offset", noise(QSize(90, 40), 9, 3), QRect(7, 5, 65, 31) },
        { "crop at the far corner", noise(QSize(80, 30), 10), QRect(31, 17, 49, 13) },
        { "gradient", gradient(QSize(199, 61)), QRect(0, 0, 199, 61) },
        { "gradient cropped", gradient(QSize(256, 100)), QRect(3, 1, 250, 97) },
    };
    for (const Case& c : cases) {
        const Planes reference = convert(c.image, c.crop, YuvPath::portable);
        EXPECT_TRUE(reference.untouchedOutside()) << c.name;
        double worst = 0;
        for (int y = 0; y < c.crop.height(); ++y)
            for (int x = 0; x < c.crop.width(); ++x) {
                const QRgb p = reinterpret_cast<const QRgb*>(c.image.constScanLine(c.crop.y() + y))[c.crop.x() + x];
                worst = std::max(worst, std::abs(reference.at(0, x, y) - exactY(p)));
            }
        for (int by = 0; by < reference.rows(1); ++by)
            for (int bx = 0; bx < reference.columns(1); ++bx) {
                const auto [cb, cr] = exactChroma(c.image, c.crop, bx, by);
                worst = std::max({ worst, std::abs(reference.at(1, bx, by) - cb), std::abs(reference.at(2, bx, by) - cr) });
            }
        EXPECT_LT(worst, 0.55) << c.name;
        for (YuvPath path : paths()) {
            const Planes out = convert(c.image, c.crop, path);
            EXPECT_EQ(out.samples(), reference.samples()) << c.name << " " << pathName(path);
            EXPECT_TRUE(out.untouchedOutside()) << c.name << " " << pathName(path);
        }
    }
}

// The fourth byte is ignored as swscale ignores it before the encoder, and the luma
// (which swscale does not filter at the same size) is swscale's within a level.
TEST(YuvConvert, LumaMatchesSwscaleWhateverTheAlpha)
{
    const QSize size(96, 34);
    const QImage image = noise(size, 42);
    SwsPtr sws(threadedScaler(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
        AV_PIX_FMT_YUV420P, SWS_BICUBIC, 1));
    ASSERT_TRUE(sws);
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
        0, 0, 1 << 16, 1 << 16);
    Planes theirs(size.width(), size.height());
    const uint8_t* source[4] = { image.constBits(), nullptr, nullptr, nullptr };
    const int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    uint8_t* planes[4] = { theirs.bytes[0].data(), theirs.bytes[1].data(), theirs.bytes[2].data(), nullptr };
    const int linesizes[4] = { int(theirs.stride[0]), int(theirs.stride[1]), int(theirs.stride[2]), 0 };
    ASSERT_EQ(sws_scale(sws.get(), source, strides, 0, size.height(), planes, linesizes), size.height());

    QImage opaque = image.copy();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            opaque.setPixel(x, y, opaque.pixel(x, y) | 0xff000000u);
    const Planes ours = convert(image, image.rect(), YuvPath::automatic);
    EXPECT_EQ(ours.samples(), convert(opaque, opaque.rect(), YuvPath::automatic).samples());
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            worst = std::max(worst, std::abs(int(ours.at(0, x, y)) - int(theirs.at(0, x, y))));
    EXPECT_LE(worst, 1);
}

// convertForEncoder takes its own way for equal sizes, keeps swscale for scaled ones,
// and refuses a picture that does not fit the converter or the frame.
TEST(YuvConvert, TheEncoderConversionPicksItsWayAndRefusesMismatches)
{
    const QImage image = gradient(QSize(200, 120)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto frameOf = [](QSize size) {
        FramePtr frame(av_frame_alloc());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width();
        frame->height = size.height();
        EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        return frame;
    };

    const QRect crop(10, 6, 161, 99);
    SwsPtr same(encoderScaler(crop.size(), crop.size()));
    ASSERT_TRUE(same);
    FramePtr frame = frameOf(crop.size());
    ASSERT_GE(convertForEncoder(same.get(), image, crop, frame.get()), 0);
    const Planes expected = convert(image, crop, YuvPath::portable);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < expected.rows(p); ++y)
            for (int x = 0; x < expected.columns(p); ++x)
                ASSERT_EQ(frame->data[p][y * frame->linesize[p] + x], expected.at(p, x, y)) << p << " " << x << "," << y;

    // Halved by swscale, in the same colours.
    SwsPtr half(encoderScaler(QSize(200, 120), QSize(100, 60)));
    ASSERT_TRUE(half);
    FramePtr small = frameOf(QSize(100, 60));
    QImage flat(200, 120, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qRgb(200, 100, 50));
    ASSERT_GE(convertForEncoder(half.get(), flat, flat.rect(), small.get()), 0);
    const Planes flatCodes = convert(flat, QRect(0, 0, 2, 2), YuvPath::portable);
    for (int p = 0; p < 3; ++p)
        EXPECT_NEAR(small->data[p][(p ? 15 : 30) * small->linesize[p] + (p ? 25 : 50)], flatCodes.at(p, 0, 0), 1) << p;

    struct Refused {
        const char* name;
        SwsContext* scaler;
        QRect crop;
        AVFrame* frame;
        QImage image;
    };
    const QImage wrongDepth = image.convertToFormat(QImage::Format_RGB888);
    const Refused refused[] = {
        { "same-size converter, frame of another size", same.get(), crop, small.get(), image },
        { "scaler made for another source", half.get(), QRect(0, 0, 180, 120), small.get(), image },
        { "scaler made for another frame", half.get(), image.rect(), frame.get(), image },
        { "crop past the image", same.get(), crop.translated(40, 0), frame.get(), image },
        { "not a 32-bit image", same.get(), crop, frame.get(), wrongDepth },
        { "no converter", nullptr, crop, frame.get(), image },
    };
    for (const Refused& r : refused)
        EXPECT_EQ(convertForEncoder(r.scaler, r.image, r.crop, r.frame), AVERROR(EINVAL)) << r.name;
}

// A real movie: quarters of saturated colours and a grey ramp, written through the
// movie writer (same size, so through the converter) and read back, keep their colours.
TEST(YuvConvert, AMovieWrittenThroughTheConverterPlaysBackInItsColours)
{
    const QSize size(322, 182); // odd chroma width, rows not a multiple of the vectors
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QRgb quarters[] = { qRgb(220, 30, 40), qRgb(30, 200, 60), qRgb(40, 50, 230), qRgb(240, 220, 30) };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int q = (x >= size.width() / 2 ? 1 : 0) + (y >= 2 * size.height() / 5 ? 2 : 0);
            const int grey = x * 255 / (size.width() - 1);
            image.setPixel(x, y, y >= 4 * size.height() / 5 ? qRgb(grey, grey, grey) : quarters[q]);
        }
    const QString path = kivo::test::freshFolder("yuv") + "/movie.mov";
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.fragmentInterval = MediaTime::invalid();
    settings.sessionStart = MediaTime::zero();
    MovieWriter::VideoTrack video;
    video.width = size.width();
    video.height = size.height();
    video.framesPerSecond = 30;
    video.averageBitRate = 4'000'000;
    settings.tracks.push_back(video);
    auto writer = MovieWriter::start(settings);
    ASSERT_TRUE(writer.has_value()) << writer.error().message.toStdString();
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ((*writer)->appendVideo(image, MediaTime(i, 30)), MovieWriter::Append::accepted);
    ASSERT_TRUE((*writer)->finish());

    const auto frames = media_test::readAllFrames(path);
    ASSERT_EQ(frames.size(), size_t(6));
    for (const auto& frame : frames) {
        ASSERT_EQ(frame.image.size(), size);
        // Away from the edges, where only the encoder's loss is left.
        const QPoint probes[] = { QPoint(40, 30), QPoint(280, 30), QPoint(40, 110), QPoint(280, 110), QPoint(20, 170),
            QPoint(161, 170), QPoint(300, 170) };
        for (QPoint at : probes) {
            const QRgb want = image.pixel(at), got = frame.image.pixel(at);
            EXPECT_NEAR(qRed(got), qRed(want), 6) << at.x() << "," << at.y();
            EXPECT_NEAR(qGreen(got), qGreen(want), 6) << at.x() << "," << at.y();
            EXPECT_NEAR(qBlue(got), qBlue(want), 6) << at.x() << "," << at.y();
        }
    }
}
