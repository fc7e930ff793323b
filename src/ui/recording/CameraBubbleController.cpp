#include "ui/recording/CameraBubbleController.h"

#include "capture/CaptureSession.h"
#include "live/values/LiveFrameBox.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

namespace Surfaces
{

namespace
{

constexpr int kRefreshMs = 33;

class BubblePanel : public QRasterWindow
{
public:
    explicit BubblePanel(std::shared_ptr<LiveFrameBox> preview)
        : preview(std::move(preview))
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8); // clear corners where a compositor shows them
        setFormat(format);
        resize(CameraBubbleController::kSide, CameraBubbleController::kSide);
        refresh.setInterval(kRefreshMs);
        QObject::connect(&refresh, &QTimer::timeout, this, [this] { requestUpdate(); });
        refresh.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto snapshot = preview->snapshot();
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(), CameraBubbleController::render(snapshot.buffer.value_or(QImage()), 1));
    }
    // Dragged by its background.
    void mousePressEvent(QMouseEvent* event) override { grabbedAt = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            setPosition(position() + event->position().toPoint() - grabbedAt);
    }

private:
    std::shared_ptr<LiveFrameBox> preview;
    QTimer refresh;
    QPoint grabbedAt;
};

} // namespace

CameraBubbleController& CameraBubbleController::shared()
{
    static CameraBubbleController* instance = new CameraBubbleController();
    return *instance;
}

QImage CameraBubbleController::render(const QImage& frame, qreal devicePixelRatio)
{
    const int side = int(kSide * devicePixelRatio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    if (!frame.isNull() && frame.width() > 0 && frame.height() > 0) {
        // Fill the circle, cropping the longer side at the centre.
        const double scale = std::max(double(side) / frame.width(), double(side) / frame.height());
        const QSizeF drawn(frame.width() * scale, frame.height() * scale);
        painter.drawImage(QRectF(QPointF((side - drawn.width()) / 2, (side - drawn.height()) / 2), drawn), frame);
    } else {
        painter.fillRect(image.rect(), QColor(20, 20, 20));
    }
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 64), devicePixelRatio));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    return image;
}

void CameraBubbleController::show(std::shared_ptr<LiveFrameBox> preview)
{
    hide();
    if (!preview)
        return;
    // A show that reaches the main thread after its recording has ended is left out.
    using Kind = RecordingController::Phase::Kind;
    if (phase_ && *phase_ != Kind::starting && *phase_ != Kind::rolling)
        return;
    auto panel = std::make_unique<BubblePanel>(std::move(preview));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        panel->setPosition(visible.left() + kInset, visible.bottom() + 1 - kInset - kSide);
    }
    panel->show();
    panel_ = std::move(panel);
}

void CameraBubbleController::hide()
{
    if (panel_) {
        panel_->hide();
        panel_.reset();
    }
}

QWindow* CameraBubbleController::panel() const
{
    return panel_.get();
}

void CameraBubbleController::deliver(RecordingController::Phase::Kind phase)
{
    phase_ = phase;
    if (phase != RecordingController::Phase::Kind::starting && phase != RecordingController::Phase::Kind::rolling)
        hide();
}

void CameraBubbleController::followRecording()
{
    RecordingController& recorder = RecordingController::shared();
    deliver(recorder.phase().kind());
    QObject::connect(&recorder, &RecordingController::phaseChanged, this,
        [this, &recorder] { deliver(recorder.phase().kind()); });
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { hide(); });
}

void CameraBubbleController::connectToCapture()
{
    CaptureSession::Neighbours neighbours;
    neighbours.showCameraBubble = [](std::shared_ptr<LiveFrameBox> preview) { shared().show(std::move(preview)); };
    neighbours.hideCameraBubble = [] { shared().hide(); };
    CaptureSession::setNeighbours(std::move(neighbours));
}

} // namespace Surfaces
