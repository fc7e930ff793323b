#include "render/StagingCompositor.h"

#include "edit/KivoLook.h"
#include "stage/StageCompositor.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace StagingEngine
{

namespace
{

constexpr double kShortestCursorScale = 0.6;

double clickLifeOf(ClickStyle style, bool cardLook)
{
    if (cardLook)
        return style == ClickStyle::none ? 0 : 0.62;
    return StagingEngine::clickLifetime(style);
}

void layOver(QImage& bottom, const QImage& top)
{
    QPainter painter(&bottom);
    painter.drawImage(0, 0, top);
}

} // namespace

KivoCompositor stagingCompositor(const StageSpec& spec, const RawKivo& kivo, const std::optional<QString>& wallpaperURL,
    QSizeF canvas, const EditPlan& plan, const KeystrokeTrack& keystrokes, const CaptionTrack& captions)
{
    const double W = canvas.width();
    const double H = canvas.height();
    const CursorTrack& track = kivo.track;
    const bool device = track.subjectKind == QStringLiteral("device");
    const bool cardLook = spec.card.has_value();

    KivoCompositor compositor;
    compositor.canvas = canvas;
    compositor.look = KivoLook::fromKivo3(spec, plan);
    compositor.plan = plan;
    compositor.deviceKivo = device;
    compositor.frameStep = 1.0 / 60;

    StageRenderer& r = compositor.renderer;
    r.canvas = canvas;
    r.canvasRect = QRectF(0, 0, W, H);
    r.geometry = StageGeometry(canvas, canvas, spec, device);
    std::optional<DeviceFrameGeometry> phone;
    if (device)
        phone = DeviceFrameGeometry(canvas, canvas, spec);
    const QRectF screen = phone ? phone->screen : r.geometry.screenRect;
    const double screenRadius = phone ? phone->screenRadius : r.geometry.cornerRadius;
    const QRectF body = phone ? phone->body : r.geometry.screenRect;
    const double bodyRadius = phone ? phone->bodyRadius : r.geometry.cornerRadius;
    r.contentRect = screen;
    r.contentRadius = screenRadius;
    r.motionScale = 1;
    r.spriteSmear = false;
    r.overlayUnitBoost = 1;
    r.backdrop = StagingEngine::backdropImage(spec, canvas, wallpaperURL);
    r.ground = r.backdrop.copy();
    layOver(r.ground,
        cardLook ? StagingEngine::cardShadowImage(body, bodyRadius, spec.card->shadowLayers(), canvas)
                 : StagingEngine::shadowImage(body, bodyRadius, double(spec.shadowPercent) / 100, canvas));
    if (phone) {
        layOver(r.ground, StagingEngine::bezelImage(*phone, canvas));
        r.island = StagingEngine::islandImage(*phone, canvas);
    }

    // The pointer at the size it had on the recorded screen, never smaller than 0.6.
    double pixelScale = kShortestCursorScale;
    if (W > 0) {
        const double s = track.displayWidth > 0 ? W / track.displayWidth : track.scale;
        const double p = r.geometry.screenRect.width() / W * std::min(W / 1280, s) * double(spec.cursorSize) / 100;
        if (std::isfinite(p) && p >= kShortestCursorScale)
            pixelScale = p;
    }
    r.cursorLayer = StagingEngine::cursorImage(pixelScale);
    r.spec = spec;
    r.rippleRadius = 0.022 * W;
    r.rippleLayer = StagingEngine::clickLayer(spec.clickStyle, spec.clickTint, r.rippleRadius);

    // The camera bubble.
    const double fraction = plan.cameraScale ? std::clamp(*plan.cameraScale, 0.08, 0.3) : 0.14;
    const double d = fraction * W;
    const QString corner = plan.cameraCorner.value_or(QStringLiteral("bl"));
    QPointF origin;
    if (plan.cameraX && plan.cameraY) {
        origin = QPointF(std::min(std::max(W - d, 0.0), std::max(*plan.cameraX * W - d / 2, 0.0)),
            std::min(std::max(H - d, 0.0), std::max((1 - *plan.cameraY) * H - d / 2, 0.0)));
    } else {
        const double m = 0.03 * W;
        origin = QPointF(corner.endsWith(u'r') ? W - d - m : m, corner.startsWith(u't') ? H - d - m : m);
    }
    r.showsCameraBubble = plan.cameraCorner != QStringLiteral("off");
    r.bubbleDiameter = d;
    r.bubbleShape = plan.cameraShape == QStringLiteral("card") ? CameraShape::card : CameraShape::circle;
    r.bubbleOrigin = origin;
    r.bubbleMask = r.bubbleShape == CameraShape::card
        ? StagingEngine::roundedMask(QRectF(0, 0, d, d), 0.18 * d, QSizeF(d, d))
        : StagingEngine::circleMask(d);
    if (plan.cameraBorder.value_or(false)) {
        // Canvas-sized, the ring where the bubble is (the origin is its lower-left corner, y up).
        QImage placed = StagingEngine::rasterized(canvas, false, [](QPainter&, const QRectF&) {});
        QPainter painter(&placed);
        painter.drawImage(QPointF(origin.x(), H - origin.y() - d), StageCompositor::bubbleRing(r.bubbleShape, d));
        painter.end();
        r.bubbleRingLayer = placed;
    }
    r.bubbleMirrored = plan.cameraMirror.value_or(false);
    r.kivo4.reset();
    r.kivo4Unit = r.kivo4SpriteUnit = r.kivo4ContentScale = r.kivo4Pixel = 0;
    r.kivo4BubbleDecoration.reset();
    r.kivo4Sprite.reset();
    r.deviceKivo = device;
    r.zoomBlurStrength = 1;

    RecordedMomentSource& m = compositor.momentSource;
    m.curve = ZoomCurve { plan.zooms, spec.zoomStyle };
    m.smoother = CursorSmoother(track);
    m.plan = plan;
    m.keystrokes = keystrokes;
    m.captions = captions;
    m.clickBeats = RecordedMomentSource::beats(track, plan);
    m.clickLife = clickLifeOf(spec.clickStyle, cardLook);
    m.emitsClicks = spec.clickStyle != ClickStyle::none;
    m.reportsMotion = true;
    m.hasCursor = !device;
    m.reportsPointer = !device && (!cardLook || !track.samples.empty());
    m.hidesIdleCursor = spec.cursorHideWhenIdle;
    m.rawDuration = kivo.duration;
    m.keyLinger = cardLook ? 1.5 : 1.3;
    // A staging draws with the plan it was given, to the end.
    compositor.settle();
    return compositor;
}

std::expected<Result, StageFailure> stage(const RawKivo& kivo, const StageSpec& spec,
    const std::optional<QString>& wallpaperURL, const std::optional<EditPlan>& plan, const Progress& progress)
{
    return stage(kivo, plan, progress,
        [&](QSize canvas, const EditPlan& chosen, const KeystrokeTrack& keys, const CaptionTrack& captions) {
            auto compositor = std::make_shared<const KivoCompositor>(
                stagingCompositor(spec, kivo, wallpaperURL, QSizeF(canvas), chosen, keys, captions));
            StagingCompositor staging;
            staging.canvas = canvas;
            staging.plan = compositor->plan;
            staging.showsCameraBubble = compositor->renderer.showsCameraBubble;
            // Each drawing thread draws with a copy: a renderer keeps its canvas between frames.
            staging.makeDraw = [compositor] {
                return [own = *compositor](const QImage& source, const OfflineRender::FrameContext& f) mutable {
                    if (f.decoded.isNull() || !f.unpacker)
                        return own.frame(f.rawTime, source, f.camera);
                    const StagePicture picture { f.decoded.size(), f.decoded.opaque(),
                        [&](QImage& into, QPoint at) { return f.unpacker->unpackInto(f.decoded, into, at); },
                        [&] { return f.unpacker->unpack(f.decoded); } };
                    return own.frame(f.rawTime, picture, f.camera);
                };
            };
            staging.drawsDecoded = true;
            return staging;
        });
}

} // namespace StagingEngine
