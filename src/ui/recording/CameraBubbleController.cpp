#include "ui/recording/CameraBubbleController.h"

#include "capture/CaptureSession.h"
#include "design/Kivo4Style.h"
#include "live/values/LiveFrameBox.h"
#include "stage/ImageFilters.h"
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/SurfaceWindowController.h"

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

// The bubble's shadow, as a floating window casts one: the kit's toast shadow.
const Kivo4Style::Shadow& bubbleShadow()
{
    return Kivo4Style::Shadows::toast();
}

// Where the circle lies in the bubble's window, in points.
QRect circleRect()
{
    const int room = CameraBubbleController::kShadowRoom;
    return QRect(room, room, CameraBubbleController::kSide, CameraBubbleController::kSide);
}

// The circle's shadow over the whole window, at `devicePixelRatio`.
QImage shadowPicture(qreal devicePixelRatio)
{
    const int side = CameraBubbleController::kSide + 2 * CameraBubbleController::kShadowRoom;
    QImage image(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bubbleShadow().color);
        const QRectF circle = QRectF(circleRect()).translated(0, bubbleShadow().y);
        painter.drawEllipse(QRectF(circle.topLeft() * devicePixelRatio, circle.size() * devicePixelRatio));
    }
    // The kit draws a shadow with a radius of half its blur, about two standard deviations.
    stage::gaussianBlur(image, bubbleShadow().radius() / 2 * devicePixelRatio, stage::BlurEdge::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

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
        const int side = CameraBubbleController::kSide + 2 * CameraBubbleController::kShadowRoom;
        resize(side, side);
        // Without a compositor the clear corners and the shadow's room would show black:
        // only the circle stands, with hard edges. With one, only the circle is hit.
        followShape(*this, QRegion(circleRect(), QRegion::Ellipse), ShapeInput::shape);
        QObject::connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, this, [this] { requestUpdate(); });
        refresh.setInterval(kRefreshMs);
        QObject::connect(&refresh, &QTimer::timeout, this, [this] { requestUpdate(); });
        refresh.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Drawn in the screen's own pixels, so the picture stays sharp at any scale.
        const qreal ratio = devicePixelRatio();
        const auto snapshot = preview->snapshot();
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (DesktopWatch::shared().compositing()) {
            if (shadow.isNull() || shadow.devicePixelRatio() != ratio)
                shadow = shadowPicture(ratio);
            painter.drawImage(QPoint(), shadow);
        }
        painter.drawImage(
            circleRect().topLeft(), CameraBubbleController::render(snapshot.buffer.value_or(QImage()), ratio));
    }
    // Dragged by the circle.
    void mousePressEvent(QMouseEvent* event) override
    {
        grabbedAt = event->position().toPoint();
        dragging = QRegion(circleRect(), QRegion::Ellipse).contains(grabbedAt);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (dragging && (event->buttons() & Qt::LeftButton))
            setPosition(position() + event->position().toPoint() - grabbedAt);
    }

private:
    std::shared_ptr<LiveFrameBox> preview;
    QTimer refresh;
    QPoint grabbedAt;
    bool dragging = false;
    QImage shadow;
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
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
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
        // The circle stands at the inset; the window reaches around it for the shadow.
        const QRect visible = screen->availableGeometry();
        panel->setPosition(visible.left() + kInset - kShadowRoom, visible.bottom() + 1 - kInset - kSide - kShadowRoom);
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
    QObject::connect(
        &recorder, &RecordingController::phaseChanged, this, [this, &recorder] { deliver(recorder.phase().kind()); });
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
