#include "stage/StageCompositor.h"

#include "stage/StagingEngineImages.h"
#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{

// White left of `split` (half the width unless given), black right of it.
QImage halves(QSize size, int split = -1)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < (split < 0 ? size.width() / 2 : split); ++x)
            image.setPixelColor(x, y, Qt::white);
    }
    return image;
}

EditPlan::TransitionPhase phase(TransitionSpec::Kind kind, double p)
{
    return { kind, p };
}

} // namespace

TEST(StageCompositorRing, FollowsTheBubbleShape)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : { 0.0, -10.0, inf, std::nan("") })
        EXPECT_TRUE(StageCompositor::bubbleRing(CameraShape::circle, bad).isNull()) << bad;

    const QImage circle = StageCompositor::bubbleRing(CameraShape::circle, 100);
    const QImage card = StageCompositor::bubbleRing(CameraShape::card, 100);
    for (const QImage& ring : { circle, card }) {
        ASSERT_EQ(ring.size(), QSize(100, 100));
        // 1.2 pixels wide along the edge, white at 92%.
        EXPECT_NEAR(ring.pixelColor(50, 0).alphaF(), 0.92, 0.04);
        EXPECT_EQ(ring.pixelColor(50, 0).red(), 255);
        EXPECT_EQ(ring.pixelColor(0, 50).alpha(), ring.pixelColor(50, 0).alpha());
        EXPECT_EQ(ring.pixelColor(50, 3).alpha(), 0);
        EXPECT_EQ(ring.pixelColor(50, 50).alpha(), 0);
    }
    // The card's corner is rounded by 18 pixels: its ring passes near (5.3, 5.3),
    // where the circle's ring is far away.
    EXPECT_GT(card.pixelColor(5, 5).alpha(), 40);
    EXPECT_EQ(circle.pixelColor(5, 5).alpha(), 0);
    EXPECT_GT(circle.pixelColor(15, 15).alpha(), 40);
}

TEST(StageCompositorMirror, FlipsAboutTheRectanglesCentreLine)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(10, 20, Qt::red);
    const QImage flipped = StageCompositor::mirrored(image, QRectF(0, 0, 200, 100));
    EXPECT_EQ(flipped.pixelColor(189, 20), QColor(Qt::red)); // pixel 10 spans 10...11, so 189...190
    EXPECT_EQ(flipped.pixelColor(10, 20).alpha(), 0);
    EXPECT_EQ(StageCompositor::mirrored(image, QRectF()), image);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(StageCompositor::mirrored(image, QRectF(0, 0, inf, 10)), image);
}

TEST(StageCompositorTransition, UnusableInputsLeaveTheFrameAlone)
{
    const QImage frame = halves(QSize(320, 180));
    const QImage backdrop = StagingEngine::backdropImage(StageSpec {}, QSizeF(320, 180), std::nullopt);
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto kind : TransitionSpec::allKinds) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        EXPECT_EQ(StageCompositor::applyTransition(std::nullopt, frame, QSizeF(320, 180), backdrop), frame);
        for (const double p : { 0.0, -0.2, std::nan(""), inf })
            EXPECT_EQ(StageCompositor::applyTransition(phase(kind, p), frame, QSizeF(320, 180), backdrop), frame) << p;
        for (const QSizeF canvas : { QSizeF(0, 180), QSizeF(320, inf), QSizeF(-1, 180) })
            EXPECT_EQ(StageCompositor::applyTransition(phase(kind, 0.5), frame, canvas, backdrop), frame);
        // Beyond 1 the phase acts as 1.
        EXPECT_EQ(StageCompositor::applyTransition(phase(kind, 1.7), frame, QSizeF(320, 180), backdrop),
            StageCompositor::applyTransition(phase(kind, 1), frame, QSizeF(320, 180), backdrop));
    }
}

TEST(StageCompositorTransition, EachKindAtItsPhase)
{
    const QSizeF canvas(320, 180);
    const QImage frame = halves(canvas.toSize());
    QImage backdrop(canvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    backdrop.fill(QColor(0, 0, 200));
    auto apply = [&](TransitionSpec::Kind kind, double p) {
        return StageCompositor::applyTransition(phase(kind, p), frame, canvas, backdrop);
    };
    using Kind = TransitionSpec::Kind;
    EXPECT_NEAR(apply(Kind::dipToBlack, 0.5).pixelColor(10, 10).red(), 128, 1);
    EXPECT_EQ(apply(Kind::dipToBlack, 1).pixelColor(10, 10), QColor(Qt::black));
    const QColor half = apply(Kind::dipToBackdrop, 0.5).pixelColor(10, 10);
    EXPECT_NEAR(half.red(), 128, 1);
    EXPECT_NEAR(half.blue(), 228, 1);
    EXPECT_EQ(apply(Kind::dipToBackdrop, 1).pixelColor(10, 10), QColor(0, 0, 200));

    // Blur: sigma 1.8 at phase 0.5 and 3.6 at 1 on this canvas; the edge at x = 160
    // softens more at full phase, the far edges keep their colour (edges extended).
    const QImage soft = apply(Kind::blur, 0.5);
    const QImage softer = apply(Kind::blur, 1);
    EXPECT_LT(softer.pixelColor(157, 90).red(), soft.pixelColor(157, 90).red());
    EXPECT_LT(soft.pixelColor(157, 90).red(), 255);
    EXPECT_EQ(softer.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(softer.pixelColor(319, 179), QColor(Qt::black));

    // Punch grows the frame about the centre by 6%: the edge moves, the corners stay covered.
    // An edge at x = 80 moves to 160 - 80 x 1.06 = 75.2.
    const QImage quarter = halves(canvas.toSize(), 80);
    const QImage punched = StageCompositor::applyTransition(phase(Kind::punch, 1), quarter, canvas, backdrop);
    EXPECT_EQ(punched.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(punched.pixelColor(319, 179), QColor(Qt::black));
    EXPECT_EQ(punched.pixelColor(74, 90), QColor(Qt::white));
    EXPECT_EQ(punched.pixelColor(77, 90), QColor(Qt::black));
    EXPECT_EQ(quarter.pixelColor(77, 90), QColor(Qt::white));
    // Half way, the edge has moved half as far.
    const QImage halfway = StageCompositor::applyTransition(phase(Kind::punch, 0.5), quarter, canvas, backdrop);
    EXPECT_EQ(halfway.pixelColor(76, 90), QColor(Qt::white));
    EXPECT_EQ(halfway.pixelColor(78, 90), QColor(Qt::black));
}
