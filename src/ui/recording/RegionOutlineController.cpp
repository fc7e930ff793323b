#include "ui/recording/RegionOutlineController.h"

#include "design/Kivo4Style.h"
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

namespace Surfaces
{

namespace
{

class OutlinePanel : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRectF bounds(0, 0, width(), height());
        // The red band, wholly inside the panel and so wholly outside the recorded area.
        QColor red = Kivo4Style::Palette::red();
        red.setAlphaF(0.9);
        const double band = RegionOutlineController::kBand;
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRect(QRectF(0, 0, bounds.width(), band));
        p.drawRect(QRectF(0, bounds.height() - band, bounds.width(), band));
        p.drawRect(QRectF(0, band, band, bounds.height() - 2 * band));
        p.drawRect(QRectF(bounds.width() - band, band, band, bounds.height() - 2 * band));
        // A dark hairline along the outer edge and a light one along the inner edge.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35), 0.5));
        p.drawRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3), 0.5));
        p.drawRect(bounds.adjusted(2.5 + 0.25, 2.5 + 0.25, -2.5 - 0.25, -2.5 - 0.25));
    }
};

} // namespace

RegionOutlineController& RegionOutlineController::shared()
{
    static RegionOutlineController* controller = new RegionOutlineController; // lives as long as the process
    return *controller;
}

std::optional<QRectF> RegionOutlineController::outlinedArea(const CaptureSubject& subject,
    RecordingController::Phase::Kind phase, std::optional<int> countdown, double rootPixelsPerPoint)
{
    const QRectF* area = subject.area();
    if (!area || area->isEmpty())
        return std::nullopt;
    using Kind = RecordingController::Phase::Kind;
    if (!(phase == Kind::rolling || (phase == Kind::starting && countdown)))
        return std::nullopt;
    const double scale = rootPixelsPerPoint > 0 ? rootPixelsPerPoint : 1;
    return QRectF(area->x() / scale, area->y() / scale, area->width() / scale, area->height() / scale);
}

QRectF RegionOutlineController::panelFrame(const QRectF& area)
{
    return area.adjusted(-kBand, -kBand, kBand, kBand);
}

void RegionOutlineController::startFollowingState()
{
    RecordingController& recorder = RecordingController::shared();
    disconnect(&recorder, nullptr, this, nullptr);
    auto follow
        = [this, &recorder] { deliver(recorder.currentSubject(), recorder.phase().kind(), recorder.countdown()); };
    connect(&recorder, &RecordingController::phaseChanged, this, follow);
    connect(&recorder, &RecordingController::countdownChanged, this, follow);
    connect(&recorder, &RecordingController::currentSubjectChanged, this, follow);
    follow();
}

void RegionOutlineController::deliver(
    const CaptureSubject& subject, RecordingController::Phase::Kind phase, std::optional<int> countdown)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    const double scale = primary ? primary->devicePixelRatio() : 1;
    if (const auto area = outlinedArea(subject, phase, countdown, scale))
        show(*area);
    else
        hide();
}

void RegionOutlineController::show(const QRectF& area)
{
    if (!QGuiApplication::primaryScreen())
        return;
    if (!panel_) {
        auto panel = std::make_unique<OutlinePanel>();
        QSurfaceFormat format;
        format.setAlphaBufferSize(8); // the middle is clear where a compositor shows it
        panel->setFormat(format);
        panel->setTitle(QStringLiteral("Kivo"));
        // An override-redirect window: a managed one gets a frame from the window manager
        // that would catch the clicks the outline lets through.
        prepareSurface(*panel, SurfaceKind::overlay, true);
        panel_ = std::move(panel);
        connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, this, [this] { applyShape(); });
    }
    const QRect frame = panelFrame(area).toAlignedRect();
    panel_->setGeometry(frame);
    // Without a compositor the clear middle would hide what is recorded; the band alone
    // is the window's shape then.
    applyShape();
    if (!panel_->isVisible())
        showSurface(*panel_, false);
    panel_->requestUpdate();
}

void RegionOutlineController::applyShape()
{
    if (!panel_)
        return;
    const int band = int(kBand);
    const QSize size = panel_->geometry().size();
    QRegion ring(QRect(QPoint(0, 0), size));
    ring -= QRegion(QRect(band, band, size.width() - 2 * band, size.height() - 2 * band));
    panel_->setMask(DesktopWatch::shared().compositing() ? QRegion() : ring);
}

void RegionOutlineController::hide()
{
    if (panel_ && panel_->isVisible())
        panel_->hide();
}

bool RegionOutlineController::isShown() const
{
    return panel_ && panel_->isVisible();
}

} // namespace Surfaces
