#include "live/LiveStageRenderer.h"

#include "edit/EditPlan.h"
#include "stage/KivoCompositor.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QString LiveStageRenderer::cornerCode(KivoLook::Corner corner)
{
    // The same codes the look stores, so the preview places the bubble where the movie will.
    const QString code = rawValue(corner);
    return code.isEmpty() ? QStringLiteral("bl") : code;
}

StageRenderer LiveStageRenderer::renderer(
    const KivoLook& look, QSizeF canvas, const std::optional<QString>& wallpaperURL)
{
    // An empty plan: no camera fields, so the bubble takes its standard size and place.
    const EditPlan plan;
    const QString code = plan.cameraCorner.value_or(cornerCode(look.bubbleCorner));
    const StageSpec spec = KivoCompositor::stageSpec(look);
    const double W = canvas.width();
    const double H = canvas.height();

    StageRenderer r;
    r.zoomBlurStrength = std::isfinite(look.zoomBlur) ? std::clamp(look.zoomBlur, 0.0, 1.0) : 0.0;
    r.geometry = StageGeometry(canvas, canvas, spec, false);
    r.rippleRadius = rippleShare * W;
    r.rippleLayer = StagingEngine::clickLayer(spec.clickStyle, spec.clickTint, r.rippleRadius);
    r.contentRect = r.geometry.screenRect;
    r.contentRadius = r.geometry.cornerRadius;
    r.backdrop = StagingEngine::backdropImage(spec, canvas, wallpaperURL);
    r.mask = StagingEngine::roundedMask(r.contentRect, r.contentRadius, canvas);

    r.ground = r.backdrop.copy();
    {
        QPainter painter(&r.ground);
        painter.drawImage(0, 0, shadow(spec, r.contentRect, r.contentRadius, canvas));
    }
    r.clearScreen = StagingEngine::rasterized(canvas, false, [](QPainter&, const QRectF&) {});
    r.cursorLayer = StagingEngine::cursorImage(cursorScale(spec, canvas, r.contentRect));

    const double d = bubbleShare * W;
    const double m = marginShare * W;
    r.bubbleDiameter = d;
    r.bubbleShape = CameraShape::circle;
    r.bubbleMask = StagingEngine::circleMask(d);
    // Lower-left corner, y counting up from the bottom edge.
    r.bubbleOrigin
        = QPointF(code.endsWith(QLatin1Char('r')) ? W - d - m : m, code.startsWith(QLatin1Char('t')) ? H - d - m : m);
    r.bubbleMirrored = false;
    r.bubbleRingLayer.reset();
    r.showsCameraBubble = code != QStringLiteral("off");

    r.canvas = canvas;
    r.canvasRect = QRectF(0, 0, W, H);
    r.motionScale = 1.0;
    r.spriteSmear = false;
    r.overlayUnitBoost = 1.0;
    r.island.reset();
    r.spec = spec;
    r.kivo4.reset();
    r.kivo4Unit = 0;
    r.kivo4SpriteUnit = 0;
    r.kivo4ContentScale = 0;
    r.kivo4Pixel = 0;
    r.kivo4BubbleDecoration.reset();
    r.kivo4Sprite.reset();
    r.deviceKivo = false;
    return r;
}

QImage LiveStageRenderer::shadow(const StageSpec& spec, const QRectF& rect, double radius, QSizeF canvas)
{
    if (spec.card)
        return StagingEngine::cardShadowImage(rect, radius, spec.card->shadowLayers(), canvas);
    return StagingEngine::shadowImage(rect, radius, double(spec.shadowPercent) / 100.0, canvas);
}

double LiveStageRenderer::cursorScale(const StageSpec& spec, QSizeF canvas, const QRectF& contentRect)
{
    const double W = canvas.width();
    double s = 0;
    if (W > 0)
        s = double(spec.cursorSize) / 100.0 * std::min(W / 1280.0, 1.0) * (contentRect.width() / W);
    // NaN fails the comparison and takes the floor too.
    return s >= 0.6 ? s : 0.6;
}
