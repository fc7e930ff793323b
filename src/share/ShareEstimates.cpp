#include "share/ShareEngine.h"

#include "share/ShareOptions.h"
#include "stage/KivoCompositor.h"

#include "edit/ClipTimeline.h"
#include "edit/TimeRemap.h"
#include "platform/text/Clock.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Bytes per second of a GIF for each quality.
int64_t gifBytesPerSecond(ShareQuality quality)
{
    switch (quality) {
    case ShareQuality::p720:
        return 900000;
    case ShareQuality::p1080:
        return 1700000;
    case ShareQuality::p4K:
        return 3600000;
    }
    return 0;
}

// A byte count that an absurd duration pushed past what 64 bits hold stays at the largest.
int64_t clampedBytes(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    return int64_t(value);
}

// The sound track the video sink writes, in bits per second.
constexpr double kSoundBitRate = 160000;

} // namespace

double ShareEngine::playedSeconds(const KivoEdits& edits, double rawDuration)
{
    if (!std::isfinite(rawDuration) || rawDuration <= 0)
        return 0;
    const EditPlan worn = KivoCompositor::planWearing(edits.plan, edits.look);
    return TimeRemap(worn.steps(rawDuration)).output(rawDuration);
}

double ShareEngine::playedSeconds(const ShareKivo& of, double rawDuration)
{
    if (of.isFinished())
        return rawDuration;
    return playedSeconds(*of.edits, rawDuration);
}

int64_t ShareEngine::bitRate(QSizeF canvas)
{
    const double pixels = std::max(1.0, canvas.width() * canvas.height());
    return int64_t(9500000 * std::pow(pixels / 2073600, 0.82));
}

double ShareEngine::shortEdge(ShareQuality quality)
{
    switch (quality) {
    case ShareQuality::p720:
        return 720;
    case ShareQuality::p1080:
        return 1080;
    case ShareQuality::p4K:
        return 2160;
    }
    return 1080;
}

QSizeF ShareEngine::finishedCanvas(QSizeF natural, double shortEdge)
{
    const double half = std::floor(shortEdge * 0.5);
    const double a = natural.width() / natural.height();
    const QSizeF canvas = a >= 1 ? QSizeF(2 * std::floor(a * shortEdge * 0.5), 2 * half)
                                 : QSizeF(2 * half, 2 * std::floor(shortEdge / a * 0.5));
    return QSizeF(std::max(2.0, canvas.width()), std::max(2.0, canvas.height()));
}

int64_t ShareEngine::estimatedBytes(
    ShareKind kind, ShareQuality quality, double seconds, int64_t recordedBytes, QSizeF videoCanvas)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    switch (kind) {
    case ShareKind::original:
        return std::max<int64_t>(recordedBytes, 0);
    case ShareKind::gif:
        return clampedBytes(seconds * double(gifBytesPerSecond(quality)) + 50000);
    case ShareKind::video:
        break;
    }
    const double bits = double(bitRate(videoCanvas));
    return clampedBytes(seconds * (bits + kSoundBitRate) * 0.125 * 1.02 + 100000);
}

int64_t ShareEngine::estimate(
    const ShareKivo& kivo, ShareKind kind, ShareQuality quality, double rawDuration, std::optional<QSizeF> finishedSize)
{
    const QFileInfo file(kivo.movieURL);
    const int64_t recorded = file.exists() ? int64_t(file.size()) : 0;
    const double edge = shortEdge(quality);
    QSizeF canvas;
    if (finishedSize && finishedSize->width() >= 2 && finishedSize->height() >= 2) {
        canvas = finishedCanvas(*finishedSize, edge);
    } else {
        const KivoLook::Shape shape = kivo.edits ? kivo.edits->look.shape : KivoLook::Shape::landscape;
        canvas = KivoCompositor::canvasFor(shape, std::max(2.0, 2 * std::floor(edge * 0.5)));
    }
    return estimatedBytes(kind, quality, playedSeconds(kivo, rawDuration), recorded, canvas);
}

QString ShareEngine::count(int64_t value)
{
    const QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(value));
    return text.isEmpty() ? QString::number(value) : text;
}

QString ShareEngine::editTitle(const EditPlan& plan, const KivoLook& look)
{
    QString title = QStringLiteral("Applying the trim");
    if (look.deadAir) {
        const auto n
            = std::count_if(plan.skips.begin(), plan.skips.end(), [](const SkipDecision& s) { return !s.keep; });
        if (n > 0)
            title += QStringLiteral(", %1 sped-up pause%2").arg(n).arg(n == 1 ? "" : "s");
    }
    if (plan.clips) {
        const std::vector<KivoClip>& clips = *plan.clips;
        for (size_t i = 0; i + 1 < clips.size(); ++i) {
            if (clips[i].start > clips[i + 1].start)
                return title + QStringLiteral(" and %1 clips in their new order").arg(clips.size());
        }
    }
    const auto k = plan.cuts.size();
    if (k > 0)
        title += QStringLiteral(" and %1 cut%2").arg(k).arg(k == 1 ? "" : "s");
    return title;
}

std::vector<int64_t> ShareEngine::zoomStartFrames(const EditPlan& plan, double rawDuration, double fps)
{
    std::vector<int64_t> frames;
    if (!std::isfinite(fps))
        return frames;
    const ClipTimeline timeline(plan, rawDuration);
    for (const ZoomBlock& zoom : plan.zooms) {
        if (!std::isfinite(zoom.start) || !(zoom.start < zoom.end))
            continue;
        const double start = std::clamp(zoom.start, 0.0, std::max(0.0, rawDuration));
        const double frame = std::floor(timeline.outputNearest(start) * fps);
        frames.push_back(std::isfinite(frame) ? int64_t(std::clamp(frame, -9.0e18, 9.0e18)) : 0);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

QString ShareEngine::framesTitle(const std::optional<std::vector<int64_t>>& zoomStarts, int64_t done, bool finished)
{
    if (!zoomStarts)
        return QStringLiteral("Drawing frames");
    const int64_t n = int64_t(zoomStarts->size());
    if (n == 0)
        return finished ? QStringLiteral("Rendered") : QStringLiteral("Rendering the staged kivo");
    if (finished)
        return QStringLiteral("Rendered %1 zoom%2").arg(n).arg(n == 1 ? "" : "s");
    // `done` frames drawn are frames 0 to done - 1: a zoom counts once its first frame is drawn.
    int64_t reached = std::count_if(zoomStarts->begin(), zoomStarts->end(), [done](int64_t f) { return f < done; });
    reached = std::clamp<int64_t>(reached, 1, n);
    return QStringLiteral("Rendering zooms %1 of %2").arg(reached).arg(n);
}

ShareStage ShareEngine::captionsStage(int burnedLines)
{
    ShareStage stage;
    stage.id = ShareStage::ID::captions;
    stage.state = ShareStage::State::waiting;
    if (burnedLines >= 1) {
        stage.title = QStringLiteral("Burning in captions");
        stage.detail = QStringLiteral("%1 line%2").arg(burnedLines).arg(burnedLines == 1 ? "" : "s");
        stage.skips = false;
    } else {
        stage.title = QStringLiteral("Captions are off");
        stage.detail = QStringLiteral("skipped");
        stage.skips = true;
    }
    return stage;
}

QString ShareEngine::renderFootline(double fraction, int64_t done, int64_t total)
{
    int percent = 0;
    if (std::isfinite(fraction) && fraction > 0)
        percent = int(std::floor(std::min(fraction, 1.0) * 100));
    return QStringLiteral("%1% \u00B7 frame %2 of %3").arg(percent).arg(count(done), count(total));
}

QString ShareEngine::kindFormat(ShareKind kind, QSizeF canvas)
{
    const auto whole = [](double v) { return std::isfinite(v) ? qlonglong(std::trunc(v)) : 0; };
    return QStringLiteral("%1\u00D7%2 \u00B7 %3")
        .arg(whole(canvas.width()))
        .arg(whole(canvas.height()))
        .arg(kind == ShareKind::gif ? QStringLiteral("gif") : QStringLiteral("mp4"));
}

namespace ShareOptions
{

QString formatBytes(int64_t bytes)
{
    const double mb = bytes < 1 ? 0 : double(bytes) / 1000000;
    if (mb < 1)
        return QStringLiteral("%1 KB").arg(qlonglong(std::llround(mb * 1000)));
    if (mb < 10)
        return QStringLiteral("%1 MB").arg(QString::number(mb, 'f', 1));
    return QStringLiteral("%1 MB").arg(qlonglong(std::llround(mb)));
}

QString clock(double seconds)
{
    return platform::text::clock(seconds);
}

std::optional<QString> enlargementNote(ShareKind kind, ShareQuality quality, std::optional<QSizeF> recorded)
{
    if (kind != ShareKind::video || !recorded || !(recorded->width() >= 2) || !(recorded->height() >= 2))
        return std::nullopt;
    const double m = std::min(recorded->width(), recorded->height());
    const double limit = quality == ShareQuality::p720 ? 720 : quality == ShareQuality::p1080 ? 1080 : 2160;
    if (!(m + 1 < limit))
        return std::nullopt;
    return QStringLiteral("This kivo was recorded at %1p, so %2 is enlarged from it, not sharper.")
        .arg(qlonglong(std::trunc(m)))
        .arg(rawValue(quality));
}

} // namespace ShareOptions
