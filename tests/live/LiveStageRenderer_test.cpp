#include "live/LiveStageRenderer.h"

#include "live/LiveFormat.h"
#include "stage/KivoCompositor.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

const QSizeF live = LiveFormat::standard().canvas;

} // namespace

TEST(LiveStageRenderer, TheBubbleTakesItsStandardSizeInTheLooksCorner)
{
    const struct {
        KivoLook::Corner corner;
        QString code;
        QPointF origin; // lower-left, y up
    } corners[] = {
        { KivoLook::Corner::bottomLeft, QStringLiteral("bl"), { 57.6, 57.6 } },
        { KivoLook::Corner::bottomRight, QStringLiteral("br"), { 1593.6, 57.6 } },
        { KivoLook::Corner::topLeft, QStringLiteral("tl"), { 57.6, 753.6 } },
        { KivoLook::Corner::topRight, QStringLiteral("tr"), { 1593.6, 753.6 } },
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(LiveStageRenderer::cornerCode(c.corner), c.code);
        KivoLook look = KivoLook::standard;
        look.bubbleCorner = c.corner;
        const StageRenderer r = LiveStageRenderer::renderer(look, live, std::nullopt);
        EXPECT_TRUE(r.showsCameraBubble);
        EXPECT_NEAR(r.bubbleDiameter, 268.8, 1e-9);
        EXPECT_NEAR(r.bubbleOrigin.x(), c.origin.x(), 1e-9);
        EXPECT_NEAR(r.bubbleOrigin.y(), c.origin.y(), 1e-9);
        EXPECT_EQ(r.bubbleShape, CameraShape::circle);
        EXPECT_FALSE(r.bubbleMirrored);
        EXPECT_FALSE(r.bubbleRingLayer);
        EXPECT_EQ(r.bubbleMask.size(), StagingEngine::circleMask(268.8).size());
    }
}

TEST(LiveStageRenderer, ALiveCanvasCardWithoutPhoneOrVersionFourOverlays)
{
    const KivoLook look = KivoLook::standard;
    const StageRenderer r = LiveStageRenderer::renderer(look, live, std::nullopt);
    const StageSpec spec = KivoCompositor::stageSpec(look);

    EXPECT_EQ(r.canvas, live);
    EXPECT_EQ(r.canvasRect, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(r.spec, spec);
    const StageGeometry geometry(live, live, spec, false);
    EXPECT_EQ(r.geometry.screenRect, geometry.screenRect);
    EXPECT_EQ(r.contentRect, geometry.screenRect);
    EXPECT_NEAR(r.rippleRadius, 42.24, 1e-9);
    EXPECT_EQ(r.rippleLayer.has_value(), spec.clickStyle != ClickStyle::none);
    EXPECT_EQ(r.motionScale, 1.0);
    EXPECT_FALSE(r.spriteSmear);
    EXPECT_EQ(r.overlayUnitBoost, 1.0);
    EXPECT_FALSE(r.island);
    EXPECT_FALSE(r.kivo4);
    EXPECT_FALSE(r.kivo4BubbleDecoration);
    EXPECT_FALSE(r.kivo4Sprite);
    EXPECT_EQ(r.kivo4Unit, 0.0);
    EXPECT_EQ(r.kivo4SpriteUnit, 0.0);
    EXPECT_EQ(r.kivo4ContentScale, 0.0);
    EXPECT_EQ(r.kivo4Pixel, 0.0);
    EXPECT_FALSE(r.deviceKivo);
    EXPECT_EQ(r.clearScreen.size(), QSize(1920, 1080));
    EXPECT_EQ(r.mask.size(), QSize(1920, 1080));

    // The ground is the backdrop with the card's shadow over it.
    QImage ground = r.backdrop.copy();
    {
        QPainter painter(&ground);
        painter.drawImage(0, 0, LiveStageRenderer::shadow(spec, r.contentRect, r.contentRadius, live));
    }
    EXPECT_EQ(r.ground, ground);

    // The clicks of the look without rings draw nothing.
    KivoLook plain = look;
    plain.clickRings = false;
    EXPECT_FALSE(LiveStageRenderer::renderer(plain, live, std::nullopt).rippleLayer);
}

TEST(LiveStageRenderer, TheShadowComesFromTheCardOrTheShadowPercent)
{
    const QRectF rect(200, 100, 1520, 880);
    StageSpec spec = KivoCompositor::stageSpec(KivoLook::standard);
    ASSERT_TRUE(spec.card);
    EXPECT_EQ(LiveStageRenderer::shadow(spec, rect, 20, live),
        StagingEngine::cardShadowImage(rect, 20, spec.card->shadowLayers(), live));

    spec.card.reset();
    spec.shadowPercent = 40;
    const QImage plain = LiveStageRenderer::shadow(spec, rect, 20, live);
    EXPECT_EQ(plain, StagingEngine::shadowImage(rect, 20, 0.4, live));
    EXPECT_NE(plain, StagingEngine::shadowImage(rect, 20, 0.8, live));
}

TEST(LiveStageRenderer, ZoomBlurIsClampedAndTheCursorHasAFloor)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double blur;
        double strength;
    } blurs[] = { { 0.4, 0.4 }, { 1.7, 1.0 }, { -0.3, 0.0 }, { notANumber, 0.0 },
        { std::numeric_limits<double>::infinity(), 0.0 } };
    for (const auto& c : blurs) {
        KivoLook look = KivoLook::standard;
        look.zoomBlur = c.blur;
        EXPECT_EQ(LiveStageRenderer::renderer(look, QSizeF(320, 180), std::nullopt).zoomBlurStrength, c.strength)
            << c.blur;
    }

    StageSpec spec;
    const struct {
        qint64 cursorSize;
        QSizeF canvas;
        double contentWidth;
        double scale;
    } cursors[] = {
        { 100, { 1920, 1080 }, 1600, 1600.0 / 1920 },
        { 50, { 1920, 1080 }, 1600, 0.6 },
        { 200, { 640, 360 }, 640, 1.0 },
        { 100, { 0, 0 }, 0, 0.6 },
    };
    for (const auto& c : cursors) {
        SCOPED_TRACE(c.cursorSize);
        spec.cursorSize = c.cursorSize;
        EXPECT_NEAR(LiveStageRenderer::cursorScale(spec, c.canvas, QRectF(0, 0, c.contentWidth, 10)), c.scale, 1e-12);
    }
    const StageRenderer r = LiveStageRenderer::renderer(KivoLook::standard, live, std::nullopt);
    EXPECT_EQ(r.cursorLayer.size(),
        StagingEngine::cursorImage(LiveStageRenderer::cursorScale(r.spec, live, r.contentRect)).size());
}
