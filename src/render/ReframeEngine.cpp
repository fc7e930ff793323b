#include "render/ReframeEngine.h"

#include "captions/values/CaptionTrack.h"
#include "capture/CursorSmoother.h"
#include "capture/KeystrokeTrack.h"
#include "edit/ZoomCurve.h"
#include "platform/media/MovieReader.h"
#include "render/GlideSprings.h"
#include "render/ReframeMath.h"
#include "render/RenderWatchdog.h"
#include "render/StagingEnginePlan.h"
#include "stage/ImageFilters.h"
#include "stage/StageCompositor.h"
#include "stage/StagingEngineImages.h"
#include "stage/StagingEngineText.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace ReframeEngine
{

using platform::media::MovieReader;

namespace
{

constexpr double kFrameStep = 1.0 / 60;
constexpr double kShortestOutput = 0.2;
constexpr double kGlideFrequency = 5; // radians per second
constexpr double kKeyLinger = 1.3; // seconds

constexpr OfflineRender::Words kWords { "A reframed frame was refused.", "No frames could be reframed." };

// Everything a frame is dressed with, made once per render and shared read-only by the
// drawing threads.
struct Dressing {
    QSizeF raw;
    QSizeF output;
    QImage backdrop;
    EditPlan plan;
    double rawDuration = 0;
    bool device = false;
    std::vector<ClickMark> clicks;
    std::optional<QImage> clickSprite;
    double clickRadius = 0;
    double clickLife = 0;
    ClickStyle clickStyle = ClickStyle::none;
    QImage cursor;
    QRectF bubble; // output pixels, origin bottom left
    QImage bubbleMask;
    QImage bubbleRing; // null without a ring
    QImage clear;
    bool cameraMirror = false;
    KeystrokeTrack keys;
    CaptionTrack captions;
    StageSpec spec;
    double unit = 1; // overlay unit
    ReframeMath::BottomStack insets;
};

// Output pixels (origin bottom left) to the image's own rows (origin top left).
QPointF onImage(QPointF up, double height)
{
    return QPointF(up.x(), height - up.y());
}

// A raw point (bottom-left origin) in output pixels (bottom-left origin).
QPointF toOutput(QPointF raw, const OfflineRender::FrameContext& f)
{
    return QPointF((raw.x() - f.crop.x()) * f.scale, (raw.y() - f.crop.y()) * f.scale + f.offset);
}

void blurRegion(QImage& image, const QRect& rect, double sigma)
{
    const int reach = int(std::ceil(3 * sigma));
    const QRect around = rect.adjusted(-reach, -reach, reach, reach).intersected(image.rect());
    QImage part = image.copy(around);
    stage::gaussianBlur(part, sigma, stage::BlurEdge::clamp);
    QPainter painter(&image);
    painter.drawImage(rect.topLeft(), part, rect.translated(-around.topLeft()));
}

// Cells of `cell` pixels laid so that one is centred on `centre`, each filled with its
// average colour.
void pixelateRegion(QImage& image, const QRect& rect, QPointF centre, double cell)
{
    const double startX = centre.x() - cell / 2 - std::ceil((centre.x() - cell / 2 - rect.left()) / cell) * cell;
    const double startY = centre.y() - cell / 2 - std::ceil((centre.y() - cell / 2 - rect.top()) / cell) * cell;
    QPainter painter(&image);
    painter.setClipRect(rect);
    for (double y = startY; y < rect.bottom() + 1; y += cell) {
        for (double x = startX; x < rect.right() + 1; x += cell) {
            const QRect box = QRectF(x, y, cell, cell).toAlignedRect().intersected(rect);
            if (box.isEmpty())
                continue;
            quint64 sum[4] = {};
            for (int py = box.top(); py <= box.bottom(); ++py) {
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(py));
                for (int px = box.left(); px <= box.right(); ++px) {
                    sum[0] += qRed(line[px]);
                    sum[1] += qGreen(line[px]);
                    sum[2] += qBlue(line[px]);
                    sum[3] += qAlpha(line[px]);
                }
            }
            const quint64 n = quint64(box.width()) * quint64(box.height());
            painter.fillRect(QRectF(x, y, cell, cell),
                QColor::fromRgba(qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n))));
        }
    }
}

QImage drawFrame(const Dressing& dress, const QImage& source, const OfflineRender::FrameContext& f)
{
    const double w = dress.output.width();
    const double h = dress.output.height();
    const double W = dress.raw.width();
    const double H = dress.raw.height();
    QImage image = dress.backdrop.copy();
    {
        // 1. The screen through the crop window.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QTransform transform;
        transform.translate(-f.crop.x() * f.scale, h - f.offset - (H - f.crop.y()) * f.scale);
        transform.scale(f.scale, f.scale);
        painter.setTransform(transform);
        painter.drawImage(QPointF(0, 0), source);
    }

    // 2. Masks, each over what the ones before it made.
    for (const MaskRegion& mask : dress.plan.masksAt(f.rawTime)) {
        const QRectF r = mask.rect();
        const QPointF a = onImage(toOutput(QPointF(r.x() * W, H - (r.y() + r.height()) * H), f), h);
        const QPointF b = onImage(toOutput(QPointF((r.x() + r.width()) * W, H - r.y() * H), f), h);
        const QRectF mapped = QRectF(a, b).normalized().intersected(QRectF(0, 0, w, h));
        if (!(mapped.width() > 1 && mapped.height() > 1))
            continue;
        const double s = std::min(mapped.width(), mapped.height());
        const QRect pixels = mapped.toAlignedRect().intersected(image.rect());
        if (mask.style == MaskRegion::Style::blur)
            blurRegion(image, pixels, std::max(10.0, 0.14 * s));
        else
            pixelateRegion(image, pixels, mapped.center(), std::max(10.0, 0.09 * s));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // 3. Click marks, growing about their centres.
    if (dress.clickSprite && dress.clickLife > 0) {
        for (const ClickMark& click : dress.clicks) {
            const double age = f.rawTime - click.t;
            if (!(age >= 0 && age < dress.clickLife))
                continue;
            const QPointF at = onImage(toOutput(QPointF(click.x, click.y), f), h);
            const auto look = StagingEngine::clickAnim(dress.clickStyle, age / dress.clickLife);
            painter.save();
            painter.translate(at);
            painter.scale(look.grow, look.grow);
            painter.setOpacity(std::clamp(look.alpha, 0.0, 1.0));
            painter.drawImage(QPointF(-dress.clickRadius, -dress.clickRadius), *dress.clickSprite);
            painter.restore();
        }
    }

    // 4. The camera bubble: the picture's middle square at the bubble's size.
    if (!f.camera.isNull() && !dress.bubbleMask.isNull()) {
        const double d = dress.bubble.width();
        const double shortSide = std::min(f.camera.width(), f.camera.height());
        if (shortSide > 0 && d >= 1) {
            const int side = int(std::lround(d));
            QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
            square.fill(Qt::transparent);
            {
                QPainter p(&square);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                const double scale = d / shortSide;
                p.translate(d / 2, d / 2);
                p.scale(scale, scale);
                p.drawImage(QPointF(-f.camera.width() / 2.0, -f.camera.height() / 2.0), f.camera);
            }
            if (dress.cameraMirror)
                square = StageCompositor::mirrored(square, QRectF(0, 0, side, side));
            QImage bubble = StagingEngine::blendWithMask(square, dress.bubbleMask, dress.clear);
            if (!dress.bubbleRing.isNull()) {
                QPainter p(&bubble);
                p.drawImage(QPointF(0, 0), dress.bubbleRing);
            }
            painter.drawImage(onImage(QPointF(dress.bubble.x(), dress.bubble.y() + d), h), bubble);
        }
    }

    // 5. The cursor, its tip on the pointer, whatever the zoom.
    if (!dress.device && !dress.cursor.isNull())
        painter.drawImage(onImage(toOutput(f.pointer, f), h), dress.cursor);
    painter.end();

    // 6. Keycaps, stacked above the bubble.
    if (!dress.keys.events.empty()) {
        const auto showing = dress.keys.captions(f.rawTime, kKeyLinger);
        if (!showing.empty())
            StagingEngine::compositeKeycaps(
                showing, image, dress.output, f.rawTime, dress.unit, dress.insets.keycapInset);
    }
    // 7. The caption line.
    if (!dress.captions.lines.empty()) {
        if (const auto line = dress.captions.line(f.rawTime))
            StagingEngine::compositeCaption(line->text, image, dress.output, dress.spec.captionLook,
                dress.spec.captionSize, dress.spec.captionPlace, dress.unit, dress.insets.captionInset);
    }

    // 8. The edit's transition.
    return StageCompositor::applyTransition(
        dress.plan.transition(f.rawTime, dress.rawDuration), image, dress.output, dress.backdrop);
}

} // namespace

QString ReframeError::errorDescription() const
{
    switch (kind_) {
    case Kind::unreadable:
        return QStringLiteral("The raw kivo could not be read: ") + detail_;
    case Kind::writerFailed:
        return QStringLiteral("The reframed clip could not be written: ") + detail_;
    case Kind::stalled:
        return QStringLiteral("The reframe made no progress for ") + QString::number(qint64(StallGauge::kLimitSeconds))
            + QStringLiteral(" seconds ") + QStringLiteral("and was stopped.");
    case Kind::emptyEdit:
        return QString::fromUtf8(OfflineRender::kEmptyEditSentence);
    }
    return {};
}

QString describe(const ReframeFailure& failure)
{
    return OfflineRender::describeFailure(failure);
}

CropWindow cropWindow(QSizeF raw, QSizeF output, QPointF centre, double zoom, bool device)
{
    const double W = raw.width();
    const double H = raw.height();
    const double w = output.width();
    const double h = output.height();
    const double z = std::max(zoom, 1.0);
    double width = W * (device ? 1.0 : 0.5) / z;
    width = W > 0 ? std::clamp(width, 0.18 * W, W) : 0;
    CropWindow window;
    if (W > 0 && H > 0 && w > 0) {
        const double rw = std::min(W, std::max(1.0, width));
        const double rh = std::min(H, rw * h / w);
        const double rx = std::min(W - rw, std::max(0.0, centre.x() - rw / 2));
        const double ry = std::min(H - rh, std::max(0.0, centre.y() - rh / 2));
        window.rect = QRectF(rx, ry, rw, rh);
    }
    if (window.rect.width() > 0) {
        window.k = w / window.rect.width();
        window.o = (h - window.rect.height() * window.k) / 2;
    }
    return window;
}

std::vector<ClickMark> clickMarks(const CursorTrack& track, const EditPlan& plan, QSizeF raw)
{
    std::vector<ClickMark> marks;
    for (const ClickEvent& click : track.clicks) {
        const double t = double(click.t) / 1000 - double(track.videoStartOffsetMS) / 1000;
        if (t < 0)
            continue;
        const QPointF n = track.normalized(click.x, click.y, click.t);
        marks.push_back({ t, n.x() * raw.width(), (1 - n.y()) * raw.height() });
    }
    for (const TapMark& tap : plan.taps)
        marks.push_back({ tap.t, tap.x * raw.width(), (1 - tap.y) * raw.height() });
    return marks;
}

std::expected<Result, ReframeFailure> reframe(const RawKivo& kivo, const StageSpec& spec,
    const std::optional<QString>& wallpaperURL, const std::optional<EditPlan>& givenPlan, QSizeF outputSize,
    const QString& to, const std::function<void(double)>& progress)
{
    if (!(outputSize.width() >= 2 && outputSize.height() >= 2))
        return std::unexpected(ReframeError::writerFailed(QStringLiteral("The requested output frame is empty.")));
    const QString& movie = kivo.movieURL;
    auto opened = MovieReader::open(movie);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<MovieReader> reader = std::move(*opened);
    if (!reader->hasVideo())
        return std::unexpected(ReframeError::unreadable(QStringLiteral("No video track in the raw file.")));
    const bool hasSound = reader->audioTrackCount() > 0;
    const QSize natural = reader->info().naturalSize;
    if (natural.width() <= 0 || natural.height() <= 0)
        return std::unexpected(ReframeError::unreadable(QStringLiteral("The raw video reports a zero size.")));
    const QSizeF raw(natural);
    const QSize output(int(outputSize.width()), int(outputSize.height()));

    const KeystrokeTrack keys = KeystrokeTrack::read(movie).value_or(KeystrokeTrack {});
    const EditPlan plan = givenPlan ? *givenPlan : StagingEngine::automaticPlan(kivo, keys.events, hasSound);

    const double d = kivo.duration;
    OfflineRender::Job job;
    job.remap = TimeRemap(plan.steps(d));
    if (d > 0 && job.remap.output(d) < kShortestOutput)
        return std::unexpected(ReframeError::emptyEdit());

    auto dress = std::make_shared<Dressing>();
    dress->raw = raw;
    dress->output = QSizeF(output);
    dress->plan = plan;
    dress->rawDuration = d;
    dress->device = kivo.track.subjectKind == QStringLiteral("device");
    dress->clicks = clickMarks(kivo.track, plan, raw);
    dress->clickStyle = spec.clickStyle;
    dress->clickRadius = 0.03 * output.width();
    dress->clickLife = StagingEngine::clickLifetime(spec.clickStyle);
    dress->clickSprite = StagingEngine::clickLayer(spec.clickStyle, spec.clickTint, dress->clickRadius);
    dress->backdrop = StagingEngine::backdropImage(spec, QSizeF(output), wallpaperURL);
    dress->clear = QImage();
    const double unit = output.width() / 1280.0 * 1.4;
    dress->cursor = StagingEngine::cursorImage(unit);
    dress->cameraMirror = plan.cameraMirror.value_or(false);

    const QString cameraURL = platform::files::sidecarPath(movie, QStringLiteral("camera.mov"));
    bool cameraWanted
        = kivo.track.cameraOffsetMS && plan.cameraCorner != QStringLiteral("off") && QFileInfo::exists(cameraURL);
    if (cameraWanted) {
        // A camera movie without a picture draws no bubble, so nothing is lifted above
        // one. One that cannot be opened is left to fail the render as before.
        if (const auto camera = MovieReader::open(cameraURL); camera && !(*camera)->hasVideo())
            cameraWanted = false;
    }
    dress->bubble = ReframeMath::bubbleRect(QSizeF(output));
    const double diameter = dress->bubble.width();
    const bool card = plan.cameraShape == QStringLiteral("card");
    dress->bubbleMask = card
        ? StagingEngine::roundedMask(QRectF(0, 0, diameter, diameter), 0.18 * diameter, QSizeF(diameter, diameter))
        : StagingEngine::circleMask(diameter);
    if (plan.cameraBorder.value_or(false))
        dress->bubbleRing = StageCompositor::bubbleRing(card ? CameraShape::card : CameraShape::circle, diameter);
    dress->clear = QImage(dress->bubbleMask.size(), QImage::Format_ARGB32_Premultiplied);
    dress->clear.fill(Qt::transparent);

    dress->keys = keys;
    dress->captions = CaptionTrack::read(movie);
    dress->spec = spec;
    dress->unit = unit;
    dress->insets = ReframeMath::bottomStack(QSizeF(output),
        cameraWanted ? std::optional(dress->bubble.bottom()) : std::nullopt, !dress->keys.events.empty());

    const auto smoother = std::make_shared<CursorSmoother>(kivo.track);
    const auto zoom = std::make_shared<ZoomCurve>(plan.zooms, spec.zoomStyle);
    auto glide = std::make_shared<std::optional<CropGlide>>();

    job.movieURL = movie;
    job.rawDuration = d;
    job.outputSize = output;
    job.removed = plan.removedSpans(d);
    job.droppedAudio = plan.droppedAudioSpans(d);
    job.container = platform::media::MovieWriter::Container::mpeg4;
    job.minimumBitRate = 4'000'000;
    job.destination = to;
    job.withAudio = hasSound;
    if (cameraWanted)
        job.cameraURL = cameraURL;
    job.cameraOffset = kivo.track.cameraOffsetMS ? double(*kivo.track.cameraOffsetMS) / 1000 : 0;
    job.watchdogLabel = QStringLiteral("kivo.reframe.watchdog");
    job.progress = progress;
    // The glide follows the frames written, in order.
    job.prepare = [=](OfflineRender::FrameContext& f) {
        const auto [x, y] = smoother->position(f.rawTime);
        const QPointF pointer(x * raw.width(), (1 - y) * raw.height());
        if (!*glide)
            *glide = CropGlide { pointer.x(), pointer.y(), 0, 0, kGlideFrequency };
        const double dt = f.previousOutputTime < 0 ? 0 : f.outputTime - f.previousOutputTime;
        const auto centre = (*glide)->glide(pointer.x(), pointer.y(), dt);
        const CropWindow window
            = cropWindow(raw, QSizeF(output), QPointF(centre.x, centre.y), zoom->state(f.rawTime).scale, dress->device);
        f.pointer = pointer;
        f.crop = window.rect;
        f.scale = window.k;
        f.offset = window.o;
    };
    job.makeDraw = [dress] {
        return [dress](
                   const QImage& source, const OfflineRender::FrameContext& f) { return drawFrame(*dress, source, f); };
    };

    auto rendered = OfflineRender::run(job, std::move(reader));
    if (!rendered)
        return std::unexpected(OfflineRender::worded<ReframeError, ReframeFailure>(rendered.error(), kWords));
    return Result { to, std::max(rendered->lastOutputTime, 0.0) + kFrameStep, plan };
}

} // namespace ReframeEngine
