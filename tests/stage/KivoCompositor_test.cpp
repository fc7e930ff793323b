// The look-driven compositor's builder, its static sizes and plan, and the stage
// renderer it makes, over single frames and over a sequence.

#include "stage/KivoCompositor.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CursorTrack screenTrack(QSizeF size)
{
    CursorTrack track;
    track.displayWidth = size.width();
    track.displayHeight = size.height();
    track.samples.push_back(CursorSample { 0, size.width() / 2, size.height() / 2, 0 });
    return track;
}

KivoCompositor build(const KivoLook& look, const EditPlan& plan, const CursorTrack& track, QSizeF source, QSizeF canvas,
    const CaptionTrack& captions = {})
{
    return KivoCompositor(look, plan, track, KeystrokeTrack {}, captions, source, canvas, 10, std::nullopt);
}

// White with a black square of 100 x 100 in the middle of 640 x 360.
QImage squarePicture()
{
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter(&image).fillRect(270, 130, 100, 100, Qt::black);
    return image;
}

int darkRun(const QImage& image, int y)
{
    int count = 0;
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
        count += std::max({ qRed(row[x]), qGreen(row[x]), qBlue(row[x]) }) < 100 ? 1 : 0;
    return count;
}

bool same(const QImage& a, const QImage& b, const QRect& r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

} // namespace

TEST(KivoCompositor, CanvasSizesOfEachShape)
{
    using S = KivoLook::Shape;
    const struct {
        S shape;
        double shortEdge;
        QSizeF size;
    } canvases[] = {
        { S::landscape, 1080, { 1920, 1080 } },
        { S::vertical, 1080, { 1080, 1920 } },
        { S::square, 1080, { 1080, 1080 } },
        { S::iPhone, 720, { 720, 1280 } },
        { S::landscape, 1081, { 1920, 1080 } },
        { S::vertical, 1, { 2, 2 } },
        { S::landscape, 1, { 2, 2 } },
        { S::square, kNaN, { 1080, 1080 } },
    };
    for (const auto& c : canvases)
        EXPECT_EQ(KivoCompositor::canvasFor(c.shape, c.shortEdge), c.size) << rawValue(c.shape).toStdString();

    const struct {
        S shape;
        QSizeF fitting;
        QSizeF size;
    } previews[] = {
        { S::landscape, { 1000, 1000 }, { 1000, 562 } },
        { S::vertical, { 3000, 8000 }, { 2560, 4550 } },
        { S::vertical, { 800, 600 }, { 336, 600 } },
        { S::square, { 1, 500 }, { 360, 360 } },
        { S::landscape, { kNaN, 500 }, { 640, 360 } },
    };
    for (const auto& c : previews)
        EXPECT_EQ(KivoCompositor::previewCanvas(c.shape, c.fitting), c.size) << rawValue(c.shape).toStdString();
}

TEST(KivoCompositor, PlanAndStageAsTheLookWearsThem)
{
    EditPlan plan;
    plan.cameraCorner = QStringLiteral("tl");
    plan.cameraX = 0.3;
    plan.cameraY = 0.4;
    plan.skips.push_back(SkipDecision { IdleSpan { 1, 3 }, false, 4 });
    KivoLook look = KivoLook::standard;
    look.cameraBubble = true;
    look.bubbleCorner = KivoLook::Corner::bottomRight;
    look.deadAir = false;
    EditPlan worn = KivoCompositor::planWearing(plan, look);
    EXPECT_EQ(worn.cameraCorner, QStringLiteral("br"));
    EXPECT_FALSE(worn.cameraX);
    EXPECT_FALSE(worn.cameraY);
    ASSERT_EQ(worn.skips.size(), 1u);
    EXPECT_TRUE(worn.skips[0].keep);
    EXPECT_EQ(worn.skips[0].rate, 4);
    look.deadAir = true;
    look.cameraBubble = false;
    worn = KivoCompositor::planWearing(plan, look);
    EXPECT_EQ(worn.cameraCorner, QStringLiteral("off"));
    EXPECT_FALSE(worn.skips[0].keep);

    look.backdrop = KivoLook::Backdrop::ember;
    StageSpec spec = KivoCompositor::stageSpec(look);
    EXPECT_EQ(spec.backdrop, StageSpec::Backdrop::duo("FFD27A", "D9336D"));
    ASSERT_TRUE(spec.card);
    EXPECT_EQ(spec.card->backdrop, QStringLiteral("ember"));
    look.backdrop = KivoLook::Backdrop::desk;
    spec = KivoCompositor::stageSpec(look);
    EXPECT_EQ(spec.backdrop.kind, StageSpec::Backdrop::Kind::wallpaper);
    EXPECT_FALSE(spec.card->backdrop);
}

TEST(KivoCompositor, BuilderForScreenAndDeviceRecordings)
{
    const QSizeF hd(1920, 1080);
    KivoLook look = KivoLook::standard;
    look.cameraBubble = true;
    look.bubbleCorner = KivoLook::Corner::topRight;
    look.shape = KivoLook::Shape::iPhone; // a screen kivo cannot wear it
    look.captions = true; // nor captions it does not have
    KivoCompositor screen = build(look, {}, screenTrack(hd), hd, hd);
    EXPECT_EQ(screen.look.shape, KivoLook::Shape::landscape);
    EXPECT_FALSE(screen.look.captions);
    EXPECT_FALSE(screen.camera);
    EXPECT_NEAR(screen.renderer.bubbleDiameter, 280.8, 1e-9);
    EXPECT_NEAR(screen.renderer.bubbleOrigin.x(), 1585.2, 1e-9);
    EXPECT_NEAR(screen.renderer.bubbleOrigin.y(), 745.2, 1e-9);
    EXPECT_TRUE(screen.renderer.showsCameraBubble);
    EXPECT_TRUE(screen.renderer.kivo4Sprite);
    EXPECT_FALSE(screen.renderer.island);
    EXPECT_TRUE(screen.momentSource.hasCursor);
    EXPECT_TRUE(screen.momentSource.reportsPointer);
    EXPECT_NEAR(screen.renderer.kivo4ContentScale, screen.renderer.contentRect.width() / 1920, 1e-12);
    EXPECT_DOUBLE_EQ(screen.momentSource.clickLife, 0.62);

    look.cameraBubble = false;
    CursorTrack bare = screenTrack(hd);
    bare.samples.clear();
    bare.displayWidth = 0;
    KivoCompositor quiet = build(look, {}, bare, hd, hd);
    EXPECT_FALSE(quiet.renderer.showsCameraBubble);
    EXPECT_FALSE(quiet.renderer.bubbleMask.isNull());
    EXPECT_TRUE(quiet.momentSource.hasCursor);
    EXPECT_FALSE(quiet.momentSource.reportsPointer);
    EXPECT_NEAR(quiet.renderer.kivo4ContentScale, quiet.renderer.contentRect.width() / 1320, 1e-12);

    const QSizeF phone(1179, 2556);
    const CursorTrack device = CursorTrack::deviceTrack(1179, 2556);
    KivoCompositor framed = build(KivoLook::standard, {}, device, phone, hd);
    EXPECT_TRUE(framed.deviceKivo);
    EXPECT_TRUE(framed.renderer.island);
    EXPECT_FALSE(framed.renderer.kivo4Sprite);
    EXPECT_FALSE(framed.momentSource.hasCursor);
    EXPECT_FALSE(framed.momentSource.reportsPointer);
    EXPECT_NEAR(framed.renderer.kivo4ContentScale, framed.renderer.contentRect.width() / 390, 1e-12);

    KivoLook tall = KivoLook::standard;
    tall.shape = KivoLook::Shape::vertical;
    KivoCompositor upright = build(tall, {}, device, phone, QSizeF(1080, 1920));
    EXPECT_FALSE(upright.renderer.island);
    EXPECT_TRUE(upright.camera);
    EXPECT_DOUBLE_EQ(upright.renderer.overlayUnitBoost, 1.5);
    EXPECT_DOUBLE_EQ(upright.renderer.kivo4Unit, 1.5 * 1080 / 450);
}

TEST(StageRenderer, EmptyMomentIsTheGroundAndTheBubbleIgnoresTheZoom)
{
    const QSizeF canvas(320, 180);
    KivoLook look = KivoLook::standard;
    look.cameraBubble = true;
    KivoCompositor compositor = build(look, {}, screenTrack(canvas), canvas, canvas);
    const QImage bare = compositor.renderer.render(QImage(), StageMoment {}).copy();
    EXPECT_EQ(bare, compositor.renderer.ground);

    QImage camera(64, 48, QImage::Format_ARGB32_Premultiplied);
    camera.fill(QColor(20, 200, 40));
    StageMoment moment;
    moment.cameraFrame = camera;
    const QImage flat = compositor.renderer.render(squarePicture(), moment).copy();
    moment.zoom = ZoomState { 2, 0.2, 0.3 };
    const QImage zoomed = compositor.renderer.render(squarePicture(), moment).copy();
    const QPointF o = compositor.renderer.bubbleOrigin;
    const double d = compositor.renderer.bubbleDiameter;
    const QRect face = QRectF(o.x() + d * 0.3, 180 - o.y() - d * 0.7, d * 0.4, d * 0.4).toAlignedRect();
    EXPECT_TRUE(same(flat, zoomed, face));
    EXPECT_EQ(QColor(flat.pixel(face.center())), QColor(20, 200, 40));
    EXPECT_NE(flat, zoomed);

    // A copy renders on its own pictures, the same frame.
    StageRenderer copy = compositor.renderer;
    EXPECT_EQ(copy.render(squarePicture(), moment).copy(), zoomed);
}

TEST(StageRenderer, PointerHalvedByItsAlphaAndRegionsHidden)
{
    const QSizeF canvas(320, 180);
    KivoCompositor compositor = build(KivoLook::standard, {}, screenTrack(canvas), QSizeF(640, 360), canvas);
    StageMoment moment;
    const QImage plain = compositor.renderer.render(squarePicture(), moment).copy();
    moment.cursor = StageMoment::Cursor { 0.2, 0.2, 0.2, 0.2, 1, 0 };
    const QImage shown = compositor.renderer.render(squarePicture(), moment).copy();
    moment.cursor->alpha = 0.5;
    const QImage half = compositor.renderer.render(squarePicture(), moment).copy();
    // The sprite's darkest pixel: black fully, about half way to white at half alpha.
    int darkest = 255, halfDarkest = 255;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            if (plain.pixel(x, y) != shown.pixel(x, y)) {
                darkest = std::min(darkest, qGray(shown.pixel(x, y)));
                halfDarkest = std::min(halfDarkest, qGray(half.pixel(x, y)));
            }
    EXPECT_LT(darkest, 40);
    EXPECT_NEAR(halfDarkest, (255 + darkest) / 2, 25);

    // Over a fine checker, a pixelated region changes colour only at its cells' edges
    // and a blurred one is an even grey; a region beyond the canvas changes nothing.
    QImage checker(640, 360, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            checker.setPixel(x, y, ((x / 8 + y / 8) % 2) ? 0xff000000 : 0xffffffff);
    StageMoment masked;
    masked.masks.push_back(MaskRegion { QUuid(), 0.25, 0.25, 0.5, 0.5, 0, 1, MaskRegion::Style::pixelate });
    auto changesAlong = [](const QImage& image, int y) {
        int changes = 0;
        for (int x = 121; x < 200; ++x)
            changes += image.pixel(x, y) != image.pixel(x - 1, y) ? 1 : 0;
        return changes;
    };
    const QImage sharp = compositor.renderer.render(checker, StageMoment {}).copy();
    const QImage cells = compositor.renderer.render(checker, masked).copy();
    EXPECT_GT(changesAlong(sharp, 90), 20);
    EXPECT_LE(changesAlong(cells, 90), 9);
    masked.masks[0].style = MaskRegion::Style::blur;
    const QImage blurred = compositor.renderer.render(checker, masked).copy();
    for (int x = 130; x < 190; x += 7)
        EXPECT_NEAR(qGray(blurred.pixel(x, 90)), 128, 16) << x;
    masked.masks[0] = MaskRegion { QUuid(), 1.5, 1.5, 0.2, 0.2, 0, 1, MaskRegion::Style::blur };
    EXPECT_EQ(compositor.renderer.render(checker, masked).copy(), sharp);
}

TEST(KivoCompositor, ZoomEasesInAndOutOverTheFramesOfItsCurve)
{
    const QSizeF canvas(320, 180);
    KivoLook look = KivoLook::standard;
    look.clickRings = false;
    EditPlan plan;
    ZoomBlock zoom;
    zoom.start = 1;
    zoom.end = 2;
    zoom.scale = 2;
    plan.zooms.push_back(zoom);
    CursorTrack track = screenTrack(QSizeF(640, 360));
    KivoCompositor compositor = build(look, plan, track, QSizeF(640, 360), canvas);
    const ZoomCurve curve { plan.zooms, ZoomStyle::smooth };
    const QImage picture = squarePicture();
    // The square's width on a row above the pointer's tip, at rest and fully in.
    const double unzoomed = 100 * compositor.renderer.contentRect.width() / 640;
    double previous = 0;
    int easingIn = 0, easingOut = 0;
    for (int i = 0; i <= 60 * 3; ++i) {
        const double t = i / 60.0;
        const QImage& frame = compositor.frame(t, picture);
        const double expected = unzoomed * curve.state(t).scale;
        const double measured = darkRun(frame, 90 - int(0.25 * expected));
        EXPECT_NEAR(measured, expected, 1.5) << t;
        if (t < 1 && curve.state(t).scale > 1.001) {
            ++easingIn;
            EXPECT_GE(measured, previous - 1) << t;
        }
        if (t > 2 && curve.state(t).scale > 1.001) {
            ++easingOut;
            EXPECT_LE(measured, previous + 1) << t;
        }
        previous = measured;
    }
    EXPECT_GT(easingIn, 5);
    EXPECT_GT(easingOut, 5);
}

// A settled compositor lets go of the backdrop unless a dip to it can show, and of the
// bubble's pictures without a bubble; every frame stays as it was, dips included.
TEST(KivoCompositor, SettlingKeepsEveryFrame)
{
    const QSizeF canvas(320, 180);
    const TransitionSpec toBackdrop { TransitionSpec::Kind::dipToBackdrop, 0.5 };
    const TransitionSpec toBlack { TransitionSpec::Kind::dipToBlack, 0.5 };
    struct Case {
        const char* name;
        EditPlan plan;
        bool keepsBackdrop;
    };
    std::vector<Case> cases(4);
    cases[0] = { "no transitions", {}, false };
    cases[1].name = "fading in from the backdrop";
    cases[1].plan.fadeIn = toBackdrop;
    cases[1].keepsBackdrop = true;
    cases[2].name = "fading out to black";
    cases[2].plan.fadeOut = toBlack;
    cases[2].keepsBackdrop = false;
    cases[3].name = "a cut dipping to the backdrop";
    cases[3].plan.cuts = { CutRange { QUuid::createUuid(), 4, 5, toBackdrop } };
    cases[3].keepsBackdrop = true;
    KivoLook look = KivoLook::standard;
    look.cameraBubble = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivoCompositor as = build(look, c.plan, screenTrack(QSizeF(640, 360)), QSizeF(640, 360), canvas);
        KivoCompositor settled = as;
        settled.settle();
        EXPECT_EQ(settled.renderer.backdrop.isNull(), !c.keepsBackdrop);
        EXPECT_FALSE(as.renderer.backdrop.isNull());
        EXPECT_FALSE(settled.renderer.kivo4BubbleDecoration);
        EXPECT_FALSE(settled.renderer.bubbleRingLayer);
        for (const double t : { 0.0, 0.1, 0.3, 3.8, 3.95, 5.1, 5.3, 9.7, 9.95 }) {
            SCOPED_TRACE(t);
            const QImage expected = as.frame(t, squarePicture()).copy();
            EXPECT_EQ(settled.frame(t, squarePicture()), expected);
        }
    }
}
