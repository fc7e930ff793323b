// The recorded picture on the stage's card: its edges as the recording has them, and
// blur and pixelate regions that hide the picture and nothing beyond it.

#include "stage/KivoCompositor.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each edge of the recording in a colour of its own; the middle grey.
const QColor kTop(230, 20, 20);
const QColor kBottom(20, 20, 230);
const QColor kLeft(20, 230, 20);
const QColor kRight(230, 20, 230);

QImage bandedPicture()
{
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    QPainter p(&image);
    p.fillRect(0, 0, 12, 360, kLeft);
    p.fillRect(628, 0, 12, 360, kRight);
    p.fillRect(0, 0, 640, 12, kTop);
    p.fillRect(0, 348, 640, 12, kBottom);
    return image;
}

// A fine checker with coloured stripes: every blur or pixelation shows.
QImage busyPicture()
{
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            image.setPixel(x, y, ((x / 6 + y / 6) % 2) ? qRgb(20, 40 + y / 3, 200) : qRgb(250, 240, 30 + x / 4));
    return image;
}

KivoCompositor build(QSizeF canvas, QSizeF source)
{
    CursorTrack track;
    track.displayWidth = source.width();
    track.displayHeight = source.height();
    return KivoCompositor(
        KivoLook::standard, {}, track, KeystrokeTrack {}, CaptionTrack {}, source, canvas, 10, std::nullopt);
}

// A scale by `k` about a canvas point (y up).
QTransform zoomAbout(QPointF at, double k)
{
    return QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(k, k)
        * QTransform::fromTranslate(at.x(), at.y());
}

// A canvas rect (y up) on the image (rows down), through the stage transform.
QRectF onImage(const QRectF& canvasRect, const QTransform& t, double height)
{
    const QRectF moved = t.mapRect(canvasRect);
    return QRectF(moved.left(), height - moved.bottom(), moved.width(), moved.height());
}

bool near(QRgb got, QColor want, int tolerance = 3)
{
    return std::abs(qRed(got) - want.red()) <= tolerance && std::abs(qGreen(got) - want.green()) <= tolerance
        && std::abs(qBlue(got) - want.blue()) <= tolerance;
}

// A pixel only partly covered by the picture is a mix of what lay under it and the
// picture's own colour there: each channel between the two.
bool mixOf(QRgb got, QRgb under, QColor own, int tolerance = 3)
{
    const auto between
        = [&](int v, int a, int b) { return v >= std::min(a, b) - tolerance && v <= std::max(a, b) + tolerance; };
    return between(qRed(got), qRed(under), own.red()) && between(qGreen(got), qGreen(under), own.green())
        && between(qBlue(got), qBlue(under), own.blue());
}

} // namespace

TEST(StageCard, EdgePixelsShowTheRecordingsOwnEdge)
{
    const QImage picture = bandedPicture();
    const struct {
        const char* name;
        QSizeF canvas;
        // Where to zoom, as a share of the picture's rect (from its lower left), and by how much.
        QPointF zoomAt;
        double zoom;
    } cases[] = {
        { "as laid out", { 320, 180 }, { 0.5, 0.5 }, 1 },
        { "a canvas whose card edges fall between pixels", { 333, 187 }, { 0.5, 0.5 }, 1 },
        { "zoomed in at the lower left", { 320, 180 }, { 0, 0 }, 3.7 },
        { "zoomed in at the upper right", { 333, 187 }, { 1, 1 }, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoCompositor compositor = build(c.canvas, QSizeF(picture.size()));
        StageRenderer& renderer = compositor.renderer;
        const QRectF extent(0, 0, picture.width(), picture.height());
        const QRectF shown
            = StageGeometry::sourceFit(extent, renderer.contentRect).mapRect(extent) & renderer.contentRect;
        const QTransform t = zoomAbout(
            QPointF(shown.left() + c.zoomAt.x() * shown.width(), shown.top() + c.zoomAt.y() * shown.height()), c.zoom);
        const QImage under = renderer.render(QImage(), StageMoment {}, t).copy();
        const QImage frame = renderer.render(picture, StageMoment {}, t).copy();
        const QRectF edge = onImage(shown, t, c.canvas.height());
        const int W = int(c.canvas.width());
        const int H = int(c.canvas.height());

        int checked = 0;
        // One side: its colour, the rows or columns fully and partly covered, and
        // whether it runs along x.
        const auto side = [&](const char* name, QColor own, int full, std::optional<int> partial, bool alongX) {
            SCOPED_TRACE(name);
            // Clear of the rounded corners.
            const double from = alongX ? edge.left() + 0.1 * edge.width() : edge.top() + 0.1 * edge.height();
            const double to = alongX ? edge.left() + 0.9 * edge.width() : edge.top() + 0.9 * edge.height();
            for (int i = std::max(0, int(std::ceil(from))); i < std::min(alongX ? W : H, int(to)); ++i) {
                const auto at = [&](int line) { return alongX ? QPoint(i, line) : QPoint(line, i); };
                if (full >= 0 && full < (alongX ? H : W)) {
                    const QPoint p = at(full);
                    ASSERT_TRUE(near(frame.pixel(p), own))
                        << "full at " << p.x() << "," << p.y() << ": " << QColor(frame.pixel(p)).name().toStdString();
                    ++checked;
                }
                if (partial && *partial >= 0 && *partial < (alongX ? H : W)) {
                    const QPoint p = at(*partial);
                    ASSERT_TRUE(mixOf(frame.pixel(p), under.pixel(p), own))
                        << "partial at " << p.x() << "," << p.y() << ": " << QColor(frame.pixel(p)).name().toStdString()
                        << " over " << QColor(under.pixel(p)).name().toStdString();
                    ++checked;
                }
            }
        };
        const auto fractional = [](double v) { return v != std::floor(v); };
        side("top", kTop, int(std::ceil(edge.top())),
            fractional(edge.top()) ? std::optional(int(std::floor(edge.top()))) : std::nullopt, true);
        side("bottom", kBottom, int(std::floor(edge.bottom())) - 1,
            fractional(edge.bottom()) ? std::optional(int(std::floor(edge.bottom()))) : std::nullopt, true);
        side("left", kLeft, int(std::ceil(edge.left())),
            fractional(edge.left()) ? std::optional(int(std::floor(edge.left()))) : std::nullopt, false);
        side("right", kRight, int(std::floor(edge.right())) - 1,
            fractional(edge.right()) ? std::optional(int(std::floor(edge.right()))) : std::nullopt, false);
        EXPECT_GT(checked, 20) << "some edge lies on the canvas";
    }
}

TEST(StageCard, RegionsHideOnlyThePicture)
{
    const QSizeF canvas(320, 180);
    const QImage picture = busyPicture();
    using Style = MaskRegion::Style;
    const struct {
        const char* name;
        double x, y, w, h;
        Style style;
        double zoom; // about the picture's right edge, half way up
        bool hides; // something of the picture changes
    } cases[] = {
        { "past the right edge", 0.8, 0.3, 0.5, 0.3, Style::blur, 1, true },
        { "past the bottom and left", -0.2, 0.7, 0.4, 0.5, Style::pixelate, 1, true },
        { "over the whole picture and beyond", -1, -1, 3, 3, Style::blur, 1, true },
        { "past the right edge, zoomed", 0.85, 0.4, 0.4, 0.2, Style::blur, 1.8, true },
        { "pixelated past the right edge, zoomed", 0.85, 0.4, 0.4, 0.2, Style::pixelate, 1.8, true },
        { "a negative width", 0.5, 0.3, -0.3, 0.3, Style::blur, 1, false },
        { "a negative height", 0.3, 0.6, 0.3, -0.4, Style::pixelate, 1, false },
        { "a width that is not a number", 0.3, 0.3, kNaN, 0.3, Style::blur, 1, false },
        { "an endless height", 0.3, 0.3, 0.3, kInf, Style::pixelate, 1, false },
        { "an origin that is not a number", kNaN, 0.3, 0.3, 0.3, Style::blur, 1, false },
        { "wholly beyond the picture", 1.2, 0.2, 0.3, 0.3, Style::blur, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoCompositor compositor = build(canvas, QSizeF(picture.size()));
        StageRenderer& renderer = compositor.renderer;
        const QRectF square = renderer.geometry.screenRect;
        const QTransform t = zoomAbout(QPointF(square.right(), square.center().y()), c.zoom);
        const QImage plain = renderer.render(picture, StageMoment {}, t).copy();
        StageMoment masked;
        masked.masks.push_back(MaskRegion { QUuid(), c.x, c.y, c.w, c.h, 0, 1, c.style });
        const QImage hidden = renderer.render(picture, masked, t).copy();

        // Pixels the picture's square touches may change; none beyond it.
        const QRect inside = onImage(square, t, canvas.height()).toAlignedRect();
        int changedInside = 0;
        int changedOutside = 0;
        for (int y = 0; y < hidden.height(); ++y)
            for (int x = 0; x < hidden.width(); ++x)
                if (hidden.pixel(x, y) != plain.pixel(x, y))
                    ++(inside.contains(x, y) ? changedInside : changedOutside);
        EXPECT_EQ(changedOutside, 0);
        if (c.hides)
            EXPECT_GT(changedInside, 100);
        else
            EXPECT_EQ(changedInside, 0);
    }
}

// Under an opaque picture the ground is not laid; the frame must come out as it does
// with the ground laid everywhere. A picture with one pixel a shade translucent is laid
// over the whole ground, so the two frames agree but near that pixel. Each frame is drawn
// into a canvas that held another frame, so a pixel left undrawn shows.
TEST(StageCard, GroundLeftOutUnderThePictureChangesNoPixel)
{
    const QImage picture = busyPicture();
    QImage translucent = picture.copy();
    translucent.setPixel(0, 0, qRgba(250, 240, 30, 254));
    const struct {
        const char* name;
        QSizeF canvas;
        QPointF zoomAt; // a share of the picture's rect, from its lower left
        double zoom;
    } cases[] = {
        { "as laid out", { 320, 180 }, { 0.5, 0.5 }, 1 },
        { "card edges between pixels", { 333, 187 }, { 0.5, 0.5 }, 1 },
        { "zoomed so the picture spans the width", { 320, 180 }, { 0.6, 0.4 }, 1.6 },
        { "zoomed between pixels", { 333, 187 }, { 0.3, 0.6 }, 2.05 },
        { "zoomed in at the lower left", { 320, 180 }, { 0, 0 }, 3.7 },
        { "zoomed out", { 320, 180 }, { 0.5, 0.5 }, 0.7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoCompositor left = build(c.canvas, QSizeF(picture.size()));
        KivoCompositor laid = build(c.canvas, QSizeF(picture.size()));
        const QRectF extent(0, 0, picture.width(), picture.height());
        const QRectF shown
            = StageGeometry::sourceFit(extent, left.renderer.contentRect).mapRect(extent) & left.renderer.contentRect;
        const QTransform t = zoomAbout(
            QPointF(shown.left() + c.zoomAt.x() * shown.width(), shown.top() + c.zoomAt.y() * shown.height()), c.zoom);
        const QTransform elsewhere = zoomAbout(shown.center() + QPointF(17, -9), 2.6);
        left.renderer.render(bandedPicture(), StageMoment {}, elsewhere);
        laid.renderer.render(bandedPicture(), StageMoment {}, elsewhere);
        const QImage a = left.renderer.render(picture, StageMoment {}, t).copy();
        const QImage b = laid.renderer.render(translucent, StageMoment {}, t).copy();

        // Where the translucent pixel lands, with what a smooth sample reaches around it.
        const QRectF edge = onImage(shown, t, c.canvas.height());
        const double pixel = edge.width() / picture.width();
        const QRectF near
            = QRectF(edge.topLeft(), QSizeF(pixel, pixel)).adjusted(-2 - pixel, -2 - pixel, 2 + pixel, 2 + pixel);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && !near.contains(QPointF(x + 0.5, y + 0.5))) {
                    if (++differing <= 3)
                        ADD_FAILURE() << "at " << x << "," << y << ": " << QColor(a.pixel(x, y)).name().toStdString()
                                      << " for " << QColor(b.pixel(x, y)).name().toStdString();
                }
        EXPECT_EQ(differing, 0);
    }
}

// A picture written by its maker straight into the renderer's memory, inside edges the
// renderer repeats, draws the frame its image draws, to the byte. The maker scribbles
// over the bytes past each row it may use, as the converter does.
TEST(StageCard, APictureWrittenInPlaceDrawsTheFrameItsImageDraws)
{
    QImage picture(641, 359, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y) % 256));
    const struct {
        const char* name;
        QSizeF canvas;
        QPointF zoomAt;
        double zoom;
    } cases[] = {
        { "as laid out", { 320, 180 }, { 0.5, 0.5 }, 1 },
        { "card edges between pixels", { 333, 187 }, { 0.5, 0.5 }, 1 },
        { "zoomed in at the lower left", { 320, 180 }, { 0, 0 }, 3.7 },
        { "zoomed in at the upper right", { 333, 187 }, { 1, 1 }, 5 },
        { "zoomed out", { 320, 180 }, { 0.5, 0.5 }, 0.7 },
        { "drawn very small", { 48, 27 }, { 0.3, 0.6 }, 1 },
    };
    int written = 0;
    const StagePicture inPlace { picture.size(), true,
        [&](QImage& into, QPoint at) {
            ++written;
            for (int y = 0; y < picture.height(); ++y) {
                uchar* row = into.scanLine(at.y() + y) + size_t(at.x()) * 4;
                std::memcpy(row, picture.constScanLine(y), size_t(picture.width()) * 4);
                std::memset(row + size_t(picture.width()) * 4, 0x5a, 64);
            }
            return true;
        },
        [&] { return picture; } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoCompositor fromImage = build(c.canvas, QSizeF(picture.size()));
        KivoCompositor fromPlace = build(c.canvas, QSizeF(picture.size()));
        const QRectF extent(0, 0, picture.width(), picture.height());
        const QRectF shown = StageGeometry::sourceFit(extent, fromImage.renderer.contentRect).mapRect(extent)
            & fromImage.renderer.contentRect;
        const QTransform t = zoomAbout(
            QPointF(shown.left() + c.zoomAt.x() * shown.width(), shown.top() + c.zoomAt.y() * shown.height()), c.zoom);
        // Each draws into a canvas and memory that held another frame.
        const QTransform elsewhere = zoomAbout(shown.center() + QPointF(17, -9), 2.6);
        fromImage.renderer.render(bandedPicture(), StageMoment {}, elsewhere);
        fromPlace.renderer.render(bandedPicture(), StageMoment {}, elsewhere);
        written = 0;
        const QImage expected = fromImage.renderer.render(picture, StageMoment {}, t).copy();
        const QImage& got = fromPlace.renderer.render(inPlace, StageMoment {}, t);
        EXPECT_EQ(written, 1);
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (expected.pixel(x, y) != got.pixel(x, y) && ++differing <= 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << QColor(got.pixel(x, y)).name().toStdString()
                                  << " for " << QColor(expected.pixel(x, y)).name().toStdString();
        EXPECT_EQ(differing, 0);
    }
}

// A picture of one colour on the card comes out as the card's shape filled with that
// colour: rounded corners and edges between pixels antialiased as the shape's own,
// also where the picture is narrower than the card and cuts the shape.
TEST(StageCard, ThePicturesOutlineIsTheCardsShapeSmoothed)
{
    const QColor colour(250, 120, 20);
    const struct {
        const char* name;
        QSizeF canvas;
        QSize picture;
        QPointF zoomAt;
        double zoom;
    } cases[] = {
        { "as laid out", { 320, 180 }, { 640, 360 }, { 0.5, 0.5 }, 1 },
        { "card edges between pixels", { 333, 187 }, { 640, 360 }, { 0.5, 0.5 }, 1 },
        { "zoomed between pixels", { 333, 187 }, { 640, 360 }, { 0.3, 0.6 }, 1.37 },
        { "zoomed out", { 320, 180 }, { 640, 360 }, { 0.5, 0.5 }, 0.7 },
        { "a narrower picture", { 333, 187 }, { 400, 360 }, { 0.5, 0.5 }, 1 },
        { "a narrower picture zoomed", { 333, 187 }, { 400, 360 }, { 0.2, 0.7 }, 1.8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.picture, QImage::Format_ARGB32_Premultiplied);
        picture.fill(colour);
        KivoCompositor compositor = build(c.canvas, QSizeF(c.picture));
        StageRenderer& renderer = compositor.renderer;
        const QRectF extent(0, 0, c.picture.width(), c.picture.height());
        const QRectF fitted = StageGeometry::sourceFit(extent, renderer.contentRect).mapRect(extent);
        const QRectF shown = fitted & renderer.contentRect;
        const QTransform t = zoomAbout(
            QPointF(shown.left() + c.zoomAt.x() * shown.width(), shown.top() + c.zoomAt.y() * shown.height()), c.zoom);
        QImage expected = renderer.render(QImage(), StageMoment {}, t).copy();
        {
            // The card's rounded rect cut to the picture, on the image (rows down).
            const double H = c.canvas.height();
            const QTransform flip(1, 0, 0, -1, 0, H);
            const QRectF content = flip.mapRect(renderer.contentRect);
            const double radius = std::min(renderer.contentRadius, std::min(content.width(), content.height()) / 2);
            QPainterPath shape;
            shape.addRoundedRect(content, radius, radius);
            QPainterPath within;
            within.addRect(flip.mapRect(fitted));
            if (!flip.mapRect(fitted).contains(content))
                shape = shape.intersected(within);
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(flip * t * flip);
            p.fillPath(shape, colour);
        }
        const QImage got = renderer.render(picture, StageMoment {}, t).copy();
        int differing = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int d = std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
                if (d > 2 && ++differing <= 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << QColor(a).name().toStdString() << " for "
                                  << QColor(b).name().toStdString();
            }
        EXPECT_EQ(differing, 0);
    }
}

// Frames drawn on many threads at once, more than Qt's thread pool has and from
// threads of that pool too, are the frames each draws alone, and every draw ends.
TEST(StageCard, FramesDrawnOnManyThreadsAtOnceAreTheFramesDrawnAlone)
{
    const QSizeF canvas(333, 187);
    const QImage picture = busyPicture();
    KivoCompositor prototype = build(canvas, QSizeF(picture.size()));
    constexpr int kFrames = 6;
    const auto zoomOf = [&](int i) {
        return zoomAbout(QPointF(canvas.width() * (0.3 + 0.08 * i), canvas.height() * 0.5), 1 + 0.3 * i);
    };
    std::vector<QImage> alone;
    {
        KivoCompositor own = prototype;
        for (int i = 0; i < kFrames; ++i)
            alone.push_back(own.renderer.render(picture, StageMoment {}, zoomOf(i)).copy());
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(2);
    const auto drawAll = [&](std::vector<QImage>& into) {
        KivoCompositor own = prototype;
        for (int i = 0; i < kFrames; ++i)
            into.push_back(own.renderer.render(picture, StageMoment {}, zoomOf(i)).copy());
    };
    std::vector<std::vector<QImage>> together(6);
    {
        std::vector<std::thread> drawers;
        for (int i = 0; i < 4; ++i)
            drawers.emplace_back([&, i] { drawAll(together[size_t(i)]); });
        // Pool threads that draw, as many as the pool has: none may wait for another.
        for (int i = 4; i < 6; ++i)
            pool->start([&, i] { drawAll(together[size_t(i)]); });
        for (auto& drawer : drawers)
            drawer.join();
    }
    const bool ended = pool->waitForDone(120'000);
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(ended);
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(together[size_t(t)].size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i)
            EXPECT_TRUE(together[size_t(t)][size_t(i)] == alone[size_t(i)]) << "frame " << i;
    }
}
