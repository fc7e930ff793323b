#include "stage/KivoCompositor.h"

#include "stage/Kivo4Overlays.h"
#include "stage/Kivo4Pointer.h"
#include "stage/StageMath.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kDeviceReferenceWidth = 390;
constexpr double kFallbackReferenceWidth = 1320;
constexpr double kSpriteZoom = 2.5;
constexpr double kClickLife = 0.62;
constexpr double kKeyLinger = 1.5;
constexpr double kPreviewMaxWidth = 2560;

double even(double v)
{
    return std::max(2.0, 2 * std::floor(v / 2));
}

double aspect(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return 16.0 / 9;
    case KivoLook::Shape::square:
        return 1;
    case KivoLook::Shape::vertical:
    case KivoLook::Shape::iPhone:
        return 0.5625;
    }
    return 16.0 / 9;
}

StageSpec::Backdrop stageBackdrop(KivoLook::Backdrop backdrop)
{
    using B = KivoLook::Backdrop;
    switch (backdrop) {
    case B::dawn:
        return StageSpec::Backdrop::duo("FFA184", "8B5CFF");
    case B::lagoon:
        return StageSpec::Backdrop::duo("33D3C4", "4A2FD0");
    case B::meadow:
        return StageSpec::Backdrop::duo("E6F59C", "1C9C95");
    case B::ember:
        return StageSpec::Backdrop::duo("FFD27A", "D9336D");
    case B::graphite:
        return StageSpec::Backdrop::duo("3A3C45", "121317");
    case B::paper:
        return StageSpec::Backdrop::duo("FBF9F5", "E4DDD2");
    case B::desk:
        return StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::wallpaper);
    }
    return StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::wallpaper);
}

// `top` laid over `bottom`, both canvas-sized.
void layOver(QImage& bottom, const QImage& top)
{
    QPainter p(&bottom);
    p.drawImage(0, 0, top);
}

} // namespace

KivoCompositor::KivoCompositor(const KivoLook& look_, const EditPlan& plan_, const CursorTrack& track,
    const KeystrokeTrack& keystrokes, const CaptionTrack& captions, QSizeF source, QSizeF canvas_, double rawDuration,
    const std::optional<QString>& wallpaperURL)
    : canvas(canvas_)
{
    const double W = canvas.width();
    const double H = canvas.height();
    const double shortSide = std::min(W, H);
    deviceKivo = track.subjectKind == QStringLiteral("device");
    look = look_.fitted(deviceKivo, !captions.lines.empty());
    plan = planWearing(plan_, look);
    const StageSpec spec = stageSpec(look);
    const bool vertical = look.shape == KivoLook::Shape::vertical;

    StageRenderer& r = renderer;
    r.overlayUnitBoost = vertical ? 1.5 : 1;
    r.zoomBlurStrength = std::isfinite(look.zoomBlur) ? std::clamp(look.zoomBlur, 0.0, 1.0) : 0;
    r.kivo4Pixel = shortSide / 450;
    r.kivo4Unit = stage::finitePositive(shortSide) ? (vertical ? 1.5 : 1) * shortSide / 450 : 0;
    r.motionScale = stage::finitePositive(W / 1280) ? W / 1280 : 1;

    const bool framed = deviceKivo && !vertical;
    r.geometry = StageGeometry(canvas, source, spec, framed);
    std::optional<DeviceFrameGeometry> phone;
    if (framed)
        phone = DeviceFrameGeometry(canvas, source, spec);
    r.contentRect = phone ? phone->screen : r.geometry.screenRect;
    r.contentRadius = phone ? phone->screenRadius : r.geometry.cornerRadius;
    r.canvasRect = QRectF(0, 0, W, H);

    r.rippleRadius = 0.022 * W;
    r.rippleLayer = StagingEngine::clickLayer(spec.clickStyle, spec.clickTint, r.rippleRadius);
    r.backdrop = StagingEngine::backdropImage(spec, canvas, wallpaperURL);
    const QRectF body = phone ? phone->body : r.geometry.screenRect;
    const double bodyRadius = phone ? phone->bodyRadius : r.geometry.cornerRadius;
    r.ground = r.backdrop.copy();
    layOver(r.ground,
        StagingEngine::cardShadowImage(body, bodyRadius,
            spec.card ? spec.card->shadowLayers() : QList<StageSpec::CardLook::ShadowLayer> {}, canvas));
    if (phone) {
        layOver(r.ground, StagingEngine::bezelImage(*phone, canvas));
        r.island = StagingEngine::islandImage(*phone, canvas);
    }

    const double p0 = 0.6 * r.motionScale;
    double pixelScale = p0;
    if (W > 0) {
        const double k = track.displayWidth > 0 ? W / track.displayWidth : track.scale;
        const double p1
            = r.geometry.screenRect.width() / W * std::min(r.motionScale, k) * double(spec.cursorSize) / 100;
        pixelScale = std::isfinite(p1) ? std::max(p0, p1) : p0;
    }
    r.cursorLayer = StagingEngine::cursorImage(pixelScale);

    double refWidth = deviceKivo ? kDeviceReferenceWidth : track.displayWidth;
    if (!stage::finitePositive(refWidth))
        refWidth = kFallbackReferenceWidth;
    r.kivo4ContentScale = stage::finitePositive(r.contentRect.width()) ? r.contentRect.width() / refWidth : 0;
    r.kivo4SpriteUnit = Kivo4Pointer::pointerPixelsPerUnit(r.kivo4ContentScale, kSpriteZoom, 0);
    if (!deviceKivo && r.kivo4SpriteUnit > 0)
        r.kivo4Sprite = Kivo4Pointer::sprite(r.kivo4SpriteUnit);

    const double d = (vertical ? 0.30 : 0.26) * shortSide;
    r.bubbleDiameter = d;
    r.bubbleMask = StagingEngine::circleMask(d);
    r.bubbleShape = CameraShape::circle;
    r.showsCameraBubble = plan.cameraCorner != QStringLiteral("off");
    r.bubbleMirrored = plan.cameraMirror.value_or(false);
    const double margin = 0.05 * shortSide;
    const QString code = plan.cameraCorner.value_or(QStringLiteral("bl"));
    r.bubbleOrigin = QPointF(code.endsWith(QLatin1Char('r')) ? W - d - margin : margin,
        code.startsWith(QLatin1Char('t')) ? H - d - margin : margin);
    r.kivo4BubbleDecoration
        = Kivo4Overlays::bubbleDecoration(QRectF(r.bubbleOrigin, QSizeF(d, d)), r.kivo4Unit, canvas);
    r.kivo4 = Kivo4Overlays::Config { vertical, look.bubbleCorner };

    r.canvas = canvas;
    r.spec = spec;
    r.spriteSmear = true;
    r.deviceKivo = deviceKivo;

    RecordedMomentSource& m = momentSource;
    m.curve = ZoomCurve { plan.zooms, spec.zoomStyle };
    m.smoother = CursorSmoother(track);
    m.plan = plan;
    m.keystrokes = look.keys ? keystrokes : KeystrokeTrack {};
    m.captions = look.captions ? captions : CaptionTrack {};
    m.clickBeats = RecordedMomentSource::beats(track, plan);
    m.emitsClicks = spec.clickStyle != ClickStyle::none;
    m.clickLife = m.emitsClicks ? kClickLife : 0;
    m.reportsMotion = true;
    m.hasCursor = !deviceKivo;
    m.reportsPointer = !deviceKivo && !track.samples.empty();
    m.hidesIdleCursor = spec.cursorHideWhenIdle;
    m.rawDuration = rawDuration;
    m.keyLinger = kKeyLinger;

    if (vertical)
        camera = VerticalCamera(plan, track, rawDuration);
    frameStep = 1.0 / 60;
}

const QImage& KivoCompositor::frame(double t, const QImage& source, const QImage& cameraFrame)
{
    StageMoment moment = momentSource.moment(t, frameStep);
    moment.cameraFrame = cameraFrame;
    return renderer.render(source, moment, stageTransform(moment, t));
}

const QImage& KivoCompositor::frame(double t, const StagePicture& source, const QImage& cameraFrame)
{
    StageMoment moment = momentSource.moment(t, frameStep);
    moment.cameraFrame = cameraFrame;
    return renderer.render(source, moment, stageTransform(moment, t));
}

void KivoCompositor::settle()
{
    const auto dips = [](const std::optional<TransitionSpec>& t) {
        return t && t->kind == TransitionSpec::Kind::dipToBackdrop;
    };
    if (!dips(plan.fadeIn) && !dips(plan.fadeOut)
        && std::ranges::none_of(plan.cuts, [&](const CutRange& cut) { return dips(cut.transition); }))
        renderer.backdrop = QImage();
    if (!renderer.showsCameraBubble) {
        renderer.kivo4BubbleDecoration.reset();
        renderer.bubbleRingLayer.reset();
    }
}

QSizeF KivoCompositor::canvasFor(KivoLook::Shape shape, double shortEdge)
{
    double s = std::isfinite(shortEdge) ? 2 * std::floor(shortEdge / 2) : 1080;
    s = std::max(s, 2.0);
    switch (shape) {
    case KivoLook::Shape::landscape:
        return { even(16 * s / 9), s };
    case KivoLook::Shape::square:
        return { even(s), s };
    case KivoLook::Shape::vertical:
    case KivoLook::Shape::iPhone:
        return { s, even(s / 0.5625) };
    }
    return { even(16 * s / 9), s };
}

QSizeF KivoCompositor::previewCanvas(KivoLook::Shape shape, QSizeF fitting)
{
    const double W = fitting.width();
    const double H = fitting.height();
    if (!std::isfinite(W) || !std::isfinite(H) || W < 2 || H < 2)
        return canvasFor(shape, 360);
    const double a = aspect(shape);
    double w = std::min({ kPreviewMaxWidth, W, H * a });
    double h = w / a;
    if (h > H) {
        w = H * a;
        h = H;
    }
    return { even(w), even(h) };
}

StageSpec KivoCompositor::stageSpec(const KivoLook& look)
{
    StageSpec spec = look.stageSpec();
    spec.backdrop = stageBackdrop(look.backdrop);
    if (look.backdrop != KivoLook::Backdrop::desk && spec.card)
        spec.card->backdrop = rawValue(look.backdrop);
    return spec;
}

EditPlan KivoCompositor::planWearing(const EditPlan& plan, const KivoLook& look)
{
    EditPlan out = plan;
    out.cameraCorner = look.cameraBubble ? rawValue(look.bubbleCorner) : QStringLiteral("off");
    out.cameraX.reset();
    out.cameraY.reset();
    if (!look.deadAir) {
        for (auto& skip : out.skips)
            skip.keep = true;
    }
    return out;
}
