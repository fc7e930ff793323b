#include "app/StopFlow.h"

#include "capture/KeystrokeTrack.h"
#include "capture/SpeechSpans.h"
#include "edit/AutoEdit.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "ui/main-window/MainWindow4Controller.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace StopFlow::detail
{

namespace
{

// A recorded window or area: its rectangle in global screen points.
std::optional<QRectF> subjectRect(const CaptureSubject& subject, double rootPixelsPerPoint)
{
    const double scale = rootPixelsPerPoint > 0 && std::isfinite(rootPixelsPerPoint) ? rootPixelsPerPoint : 1;
    const auto inPoints = [scale](const QRectF& r) {
        return QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale);
    };
    if (const auto* window = subject.window())
        return inPoints(window->frame);
    if (const auto* area = subject.area())
        return inPoints(*area);
    return std::nullopt;
}

// Half-open, so a centre on the edge between two screens belongs to one of them.
bool holds(const QRectF& screen, const QPointF& point)
{
    return point.x() >= screen.left() && point.x() < screen.right() && point.y() >= screen.top()
        && point.y() < screen.bottom();
}

constexpr double kCardHeightShare = 0.7;
constexpr double kPhoneAspectWidth = 9;
constexpr double kPhoneAspectHeight = 19.5;
constexpr int kSmallestWallpaperPixels = 256;
// The reveal starts one frame at 30 per second before the end: the last frame shown.
constexpr double kLastFrameLead = 1.0 / 30;
// How far before that time the picture then on screen may lie.
constexpr double kLastFrameTolerance = 1;

} // namespace

Surfaces::StagedMoment::Source source(const CaptureSubject& subject)
{
    using Source = Surfaces::StagedMoment::Source;
    switch (subject.kind()) {
    case CaptureSubject::Kind::display:
        return Source::screen;
    case CaptureSubject::Kind::window:
        return Source::window;
    case CaptureSubject::Kind::area:
        return Source::area;
    case CaptureSubject::Kind::device:
        return Source::phone;
    }
    return Source::screen;
}

double rootPixelsPerPoint()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->devicePixelRatio() : 1;
}

QRectF screenFrame(const CaptureSubject& subject, const QList<QRectF>& screens, const std::optional<QRectF>& main,
    double rootPixelsPerPoint)
{
    const QRectF fallback = main ? *main : (screens.isEmpty() ? QRectF() : screens.first());
    const auto rect = subjectRect(subject, rootPixelsPerPoint);
    if (!rect)
        return fallback;
    const QPointF centre = rect->center();
    for (const QRectF& screen : screens)
        if (holds(screen, centre))
            return screen;
    return fallback;
}

QRectF screenFrame(const CaptureSubject& subject)
{
    QList<QRectF> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << QRectF(screen->geometry());
    std::optional<QRectF> main;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        main = QRectF(primary->geometry());
    return screenFrame(subject, screens, main, rootPixelsPerPoint());
}

QRectF sourceRect(
    const CaptureSubject& subject, const QRectF& screen, const QSize& lastFrame, double rootPixelsPerPoint)
{
    if (const auto rect = subjectRect(subject, rootPixelsPerPoint))
        return *rect;
    if (subject.kind() != CaptureSubject::Kind::device)
        return screen;
    const bool sized = lastFrame.width() > 0 && lastFrame.height() > 0;
    const double aspectWidth = sized ? lastFrame.width() : kPhoneAspectWidth;
    const double aspectHeight = sized ? lastFrame.height() : kPhoneAspectHeight;
    const double height = kCardHeightShare * screen.height();
    const double width = aspectWidth * height / aspectHeight;
    QRectF card(0, 0, width, height);
    card.moveCenter(screen.center());
    return card;
}

QImage wallpaperImage(double maxPixel, const std::optional<QString>& url)
{
    if (!url)
        return {};
    QImageReader reader(*url);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    const double wanted = std::isfinite(maxPixel) ? std::max(std::trunc(maxPixel), double(kSmallestWallpaperPixels))
                                                  : double(kSmallestWallpaperPixels);
    const int longer = std::max(stored.width(), stored.height());
    // A thumbnail: never larger than the picture itself. The longer side stays the
    // longer one whichever way the file says to turn it.
    if (longer > wanted) {
        const double scale = wanted / longer;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
            std::max(1, int(std::lround(stored.height() * scale)))));
    }
    return reader.read();
}

QImage lastFrame(const QString& movieURL)
{
    const auto fail = [&](const QString& why) {
        platform::log::write(QStringLiteral("Kivo: the staged moment could not read the last frame of %1 (%2); it "
                                            "starts on an empty card.")
                                 .arg(QFileInfo(movieURL).fileName(), why));
        return QImage();
    };
    auto opened = platform::media::MovieReader::open(movieURL);
    if (!opened)
        return fail(opened.error().message);
    platform::media::MovieReader& reader = **opened;
    if (!reader.hasVideo())
        return fail(QStringLiteral("the movie has no video track"));
    const double length = reader.info().durationSeconds;
    const double duration = std::isfinite(length) ? std::max(0.0, length) : 0.0;
    const double at = std::max(duration - kLastFrameLead, 0.0);
    // The picture on screen at `at`: the last frame that starts at or before it.
    constexpr int32_t kScale = 600;
    const auto range = platform::media::MediaTimeRange::fromSeconds(
        std::max(at - kLastFrameTolerance, 0.0), at + 1.0 / kScale, kScale);
    if (auto seeked = reader.setVideoRange(range); !seeked)
        return fail(seeked.error().message);
    QImage last;
    for (;;) {
        auto frame = reader.nextVideoFrame();
        if (!frame)
            return fail(frame.error().message);
        if (!*frame || (*frame)->seconds > at + 1e-6)
            break;
        last = std::move((*frame)->image);
    }
    if (last.isNull())
        return fail(QStringLiteral("no picture near its end"));
    return last;
}

QString planSummary(const RawKivo& kivo)
{
    // Without sound nothing keeps silences from being sped up.
    const auto probed = platform::media::probeMovie(kivo.movieURL);
    const bool deadAirSpedUp = !probed || probed->audioTrackCount() == 0;
    const auto keys = KeystrokeTrack::read(kivo.movieURL);
    const AutoEdit::Performance performance(kivo.track, keys ? keys->events : std::vector<KeyEvent>(),
        SpeechSpans::read(kivo.movieURL), kivo.duration, std::nullopt);
    return AutoEdit::summary(AutoEdit::make(performance), kivo.duration, deadAirSpedUp, true);
}

std::optional<QRectF> previewArea()
{
    const QWindow* window = Surfaces::MainWindow4Controller::shared().window;
    if (!window || !window->isVisible())
        return std::nullopt;
    const auto inWindow = Surfaces::MainWindow4Controller::shared().model().previewAreaInWindow;
    if (!inWindow)
        return std::nullopt;
    return inWindow->translated(window->mapToGlobal(QPoint(0, 0)));
}

} // namespace StopFlow::detail
