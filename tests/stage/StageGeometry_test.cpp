#include "stage/StageGeometry.h"

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{

StageSpec plain(qint64 paddingPX = 56, qint64 cornersPX = 10)
{
    StageSpec spec;
    spec.paddingPX = paddingPX;
    spec.cornersPX = cornersPX;
    return spec;
}

StageSpec carded(double padding, double corners)
{
    StageSpec spec;
    spec.card = StageSpec::CardLook { padding, corners, 0.5, std::nullopt };
    return spec;
}

void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 0.01)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

void expectPoint(QPointF actual, QPointF expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// A recorded point (unit coordinates, y from the top) on the canvas (y up).
QPointF onCanvas(const StageGeometry& g, QPointF unit)
{
    return { g.screenRect.x() + unit.x() * g.screenRect.width(),
        g.screenRect.y() + (1 - unit.y()) * g.screenRect.height() };
}

constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(StageGeometry, CardRectangleAndCornersForEachCanvasShape)
{
    const struct {
        const char* name;
        QSizeF canvas;
        QSizeF content;
        StageSpec spec;
        QRectF screen;
        double radius;
    } cases[] = {
        { "landscape", { 1280, 720 }, { 1920, 1080 }, plain(), { 99.56, 56, 1080.89, 608 }, 10 },
        { "landscape 2x", { 2560, 1440 }, { 1920, 1080 }, plain(), { 199.11, 112, 2161.78, 1216 }, 20 },
        { "vertical", { 1080, 1920 }, { 1920, 1080 }, plain(), { 47.25, 682.83, 985.5, 554.34 }, 8.4375 },
        { "square", { 1080, 1080 }, { 1920, 1080 }, plain(), { 47.25, 262.83, 985.5, 554.34 }, 8.4375 },
        { "iPhone", { 1080, 1920 }, { 1179, 2556 }, plain(), { 118.98, 47.25, 842.04, 1825.5 }, 8.4375 },
        // The padding limit of 0.35 x 720 lies above 160; on a 400-high canvas it is 140.
        { "wide padding", { 1280, 720 }, { 1920, 1080 }, plain(160), { 284.44, 160, 711.11, 400 }, 10 },
        { "padding limit", { 1280, 400 }, { 1920, 1080 }, plain(160), { 533.33, 140, 213.33, 120 }, 10 },
        { "card", { 1920, 1080 }, { 1920, 1080 }, carded(0.08, 0.017), { 153.6, 86.4, 1612.8, 907.2 }, 27.4176 },
        // Content without a usable size fits the canvas's own aspect.
        { "empty content", { 1280, 720 }, { 0, 0 }, plain(), { 56 * 16 / 9.0, 56, 1280 - 112 * 16 / 9.0, 608 }, 10 },
        { "infinite content", { 1280, 720 }, { inf, 500 }, plain(), { 56 * 16 / 9.0, 56, 1280 - 112 * 16 / 9.0, 608 },
            10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StageGeometry g(c.canvas, c.content, c.spec, false);
        expectRect(g.screenRect, c.screen);
        EXPECT_NEAR(g.cornerRadius, c.radius, 1e-4);
        EXPECT_EQ(g.cardCamera, c.spec.card.has_value());
        EXPECT_EQ(g.cameraCard, g.screenRect);
    }
}

TEST(StageGeometry, ZoomTransformScalesAboutTheCentreAndKeepsTheCanvasCovered)
{
    const QSizeF canvas(1280, 720);
    const StageGeometry full(canvas, canvas, plain(0, 0), false);
    ASSERT_EQ(full.screenRect, QRectF(QPointF(0, 0), canvas));
    const struct {
        ZoomState zoom;
        QTransform expected;
    } cases[] = {
        { { 1.0, 0.3, 0.3 }, QTransform() }, { { 1.0001, 0.3, 0.3 }, QTransform() },
        { { 2, 0, 0 }, QTransform(2, 0, 0, 2, 0, -720) }, // the top-left quarter fills the canvas
        { { 2, 1, 1 }, QTransform(2, 0, 0, 2, -1280, 0) }, { { 2, 0.5, 0.5 }, QTransform(2, 0, 0, 2, -640, -360) },
        { { 3, -1, 2 }, QTransform(3, 0, 0, 3, 0, 0) }, // beyond the picture: clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(full.zoomTransform(c.zoom), c.expected) << c.zoom.scale << " " << c.zoom.centerX;
}

TEST(StageGeometry, RecordedPointsRoundTripThroughTheCanvasAndTheZoom)
{
    const struct {
        const char* name;
        QSizeF canvas;
        QSizeF content;
        StageSpec spec;
    } shapes[] = {
        { "landscape", { 1280, 720 }, { 1920, 1080 }, plain() },
        { "vertical", { 1080, 1920 }, { 1920, 1080 }, plain() },
        { "square", { 1080, 1080 }, { 1920, 1080 }, carded(0.08, 0.02) },
        { "iPhone", { 1080, 1920 }, { 1179, 2556 }, carded(0.05, 0.1) },
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const StageGeometry g(shape.canvas, shape.content, shape.spec, false);
        // Recording pixels (y down) onto the card (y up) and back.
        const QRectF recorded(QPointF(0, 0), shape.content);
        const QTransform fit = StageGeometry::sourceFit(recorded, g.screenRect);
        expectPoint(fit.map(recorded.topLeft()), g.screenRect.topLeft(), 1e-6);
        expectPoint(fit.map(recorded.bottomRight()), g.screenRect.bottomRight(), 1e-6);
        for (const QPointF unit : { QPointF(0.5, 0.5), QPointF(0.3, 0.6), QPointF(0.45, 0.55) }) {
            const QPointF pixel(unit.x() * shape.content.width(), unit.y() * shape.content.height());
            expectPoint(fit.inverted().map(fit.map(pixel)), pixel, 1e-6);
            // A zoom about a point away from the edges keeps that point in place
            // (plain camera); the card camera brings the card's centre to the canvas's.
            const QTransform zoom = g.zoomTransform({ 1.5, unit.x(), unit.y() });
            const QPointF at = onCanvas(g, unit);
            if (!g.cardCamera)
                expectPoint(zoom.map(at), at, 1e-6);
            else if (unit == QPointF(0.5, 0.5))
                expectPoint(zoom.map(at), QPointF(shape.canvas.width() / 2, shape.canvas.height() / 2), 1e-6);
            expectPoint(zoom.inverted().map(zoom.map(at)), at, 1e-6);
        }
    }
}

TEST(StageGeometry, CardCameraMovesItsRegionFromTheCanvasToTheCard)
{
    const QSizeF canvas(1920, 1080);
    // A card that fills the canvas keeps the view inside it from the first zoom step.
    const QRectF filling(QPointF(0, 0), canvas);
    EXPECT_EQ(
        StageGeometry::cardCameraTransform(1.01, QPointF(0, 0), filling, canvas), QTransform(1.01, 0, 0, 1.01, 0, 0));
    // A card of half the canvas: at scale 1.5 (r = 0.5) the region spans half way.
    const QRectF card(480, 270, 960, 540);
    const QTransform half = StageGeometry::cardCameraTransform(1.5, QPointF(0, 0), card, canvas);
    // Region left 240, width 1440; the window of 1280 sits at its left end.
    expectPoint(half.inverted().map(QPointF(0, 0)), QPointF(240, 135), 1e-9);
    // At scale 2 the window is the card itself, wherever the focus asks.
    const QTransform two = StageGeometry::cardCameraTransform(2, QPointF(1900, 1000), card, canvas);
    expectPoint(two.inverted().map(QPointF(0, 0)), card.topLeft(), 1e-9);
    for (const double bad : { 1.0, std::nan(""), inf })
        EXPECT_TRUE(StageGeometry::cardCameraTransform(bad, QPointF(0, 0), card, canvas).isIdentity()) << bad;
    for (const double bad : { std::nan(""), inf })
        EXPECT_TRUE(StageGeometry::cardCameraTransform(2, QPointF(0, bad), card, canvas).isIdentity()) << bad;
    EXPECT_TRUE(StageGeometry::cardCameraTransform(2, QPointF(0, 0), QRectF(0, 0, 0, 10), canvas).isIdentity());
    EXPECT_TRUE(StageGeometry::cardCameraTransform(2, QPointF(0, 0), card, QSizeF(0, 1080)).isIdentity());
}

TEST(StageGeometry, SourceFitCentresTheSourceAndRefusesUnusableRectangles)
{
    const QTransform fit = StageGeometry::sourceFit(QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1000, 1000));
    EXPECT_NEAR(fit.m11(), 0.5208333333, 1e-9);
    EXPECT_NEAR(fit.dy(), (1000 - 562.5) / 2, 1e-9);
    EXPECT_NEAR(fit.dx(), 0, 1e-9);
    const QTransform moved = StageGeometry::sourceFit(QRectF(100, 50, 200, 100), QRectF(10, 20, 400, 400));
    expectPoint(moved.map(QPointF(100, 50)), QPointF(10, 120));
    const QRectF bad[] = { QRectF(), QRectF(0, 0, -5, 10), QRectF(0, 0, inf, 10), QRectF(std::nan(""), 0, 10, 10) };
    for (const QRectF& source : bad)
        EXPECT_TRUE(StageGeometry::sourceFit(source, QRectF(0, 0, 100, 100)).isIdentity());
    EXPECT_TRUE(StageGeometry::sourceFit(QRectF(0, 0, 10, 10), QRectF(0, 0, 0, 100)).isIdentity());
}

TEST(DeviceFrameGeometry, PhoneFrameFitsTheBodyInsideThePaddedCanvas)
{
    const struct {
        const char* name;
        StageSpec spec;
        QRectF screen;
    } cases[] = {
        { "plain", plain(), { 145.98, 105.78, 788.05, 1708.44 } },
        { "no padding still leaves 6%", plain(0), { 145.98, 105.78, 788.05, 1708.44 } },
        { "card", carded(0.05, 0.1), { 122.09, 54, 835.82, 1812 } },
    };
    const QSizeF canvas(1080, 1920);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceFrameGeometry g(canvas, QSizeF(1179, 2556), c.spec);
        expectRect(g.screen, c.screen);
        const double sw = g.screen.width();
        EXPECT_NEAR(g.bezel, 0.052 * sw, 1e-9);
        expectRect(g.body, g.screen.adjusted(-g.bezel, -g.bezel, g.bezel, g.bezel), 1e-9);
        EXPECT_NEAR(g.bodyRadius, 0.135 * sw + g.bezel, 1e-9);
        EXPECT_NEAR(g.rim, std::max(1.0, 0.18 * g.bezel), 1e-9);
        if (!c.spec.card) {
            // The body, not only the screen, keeps 6% of the short side clear.
            EXPECT_GE(g.body.top(), 64.8 - 1e-6);
            EXPECT_GE(g.body.left(), 64.8 - 1e-6);
        }
    }
    // The card camera of a framed phone moves over the phone's screen.
    const StageGeometry framed(canvas, QSizeF(1179, 2556), carded(0.05, 0.1), true);
    EXPECT_EQ(framed.cameraCard, DeviceFrameGeometry(canvas, QSizeF(1179, 2556), carded(0.05, 0.1)).screen);
}

TEST(DeviceFrameGeometry, PhoneScreenOnEachCanvasShape)
{
    const struct {
        const char* name;
        QSizeF canvas;
        QRectF screen;
    } cases[] = {
        { "landscape", { 1280, 720 }, { 506.19, 69.92, 267.61, 580.17 } },
        { "vertical", { 1080, 1920 }, { 145.98, 105.78, 788.05, 1708.44 } },
        { "square", { 1080, 1080 }, { 330.84, 86.55, 418.32, 906.89 } },
        { "iPhone", { 1179, 2556 }, { 119.61, 259.30, 939.78, 2037.39 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceFrameGeometry g(c.canvas, QSizeF(1179, 2556), plain());
        expectRect(g.screen, c.screen);
        // Bezel and all, the phone stays inside the canvas with 6% of the short side to spare.
        const double margin = 0.06 * std::min(c.canvas.width(), c.canvas.height()) - 1e-6;
        EXPECT_GE(g.body.left(), margin);
        EXPECT_GE(g.body.top(), margin);
        EXPECT_LE(g.body.right(), c.canvas.width() - margin);
        EXPECT_LE(g.body.bottom(), c.canvas.height() - margin);
    }
}

TEST(DeviceFrameGeometry, IslandIsACapsuleBelowTheScreenTop)
{
    const DeviceFrameGeometry g(QSizeF(300, 600), QSizeF(300, 600), carded(0, 0));
    ASSERT_EQ(g.screen, QRectF(0, 0, 300, 600));
    expectRect(g.island, QRectF(102, 600 - 9 - 28.5, 96, 28.5), 1e-9);
    EXPECT_DOUBLE_EQ(g.islandRadius, 14.25);
    // Degenerate content is raised to 1 x 1.
    const DeviceFrameGeometry tiny(QSizeF(300, 600), QSizeF(0, -4), carded(0, 0));
    EXPECT_EQ(tiny.screen, QRectF(0, 150, 300, 300));
}
