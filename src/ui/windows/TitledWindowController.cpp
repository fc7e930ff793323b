#include "ui/windows/TitledWindowController.h"

#include "design/qml/KivoDesignModule.h"
#include "ui/windows/AppMenuModel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace Surfaces
{

TitledWindowController::TitledWindowController(Look look)
    : look_(std::move(look))
{
}

TitledWindowController::~TitledWindowController() = default;

QQmlEngine& TitledWindowController::engine()
{
    static QQmlEngine* shared = [] {
        auto* made = new QQmlEngine(qApp);
        KivoDesignModule::prepare(*made);
        return made;
    }();
    return *shared;
}

QQuickWindow* TitledWindowController::make()
{
    auto* view = new QQuickView(&engine(), nullptr);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    QVariantMap properties { { QStringLiteral("windowTitle"), look_.title } };
    if (look_.carriesMenus)
        properties.insert(QStringLiteral("menuBar"), QVariant::fromValue<QObject*>(new AppMenuBar(view)));
    view->setInitialProperties(properties);
    view->setSource(QUrl(QStringLiteral("qrc:/kivo/windows/PlainWindowView.qml")));
    return view;
}

QRect TitledWindowController::fitted(const QRect& frame, const QList<QRect>& areas)
{
    const QRect* nearest = nullptr;
    qint64 bestOverlap = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        if (area.isEmpty())
            continue;
        const QRect common = area & frame;
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        const QPoint centre = frame.center();
        const qint64 dx = std::max({ 0, area.left() - centre.x(), centre.x() - area.right() });
        const qint64 dy = std::max({ 0, area.top() - centre.y(), centre.y() - area.bottom() });
        const qint64 distance = dx * dx + dy * dy;
        if (!nearest || overlap > bestOverlap || (overlap == bestOverlap && overlap == 0 && distance < bestDistance)) {
            nearest = &area;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    if (!nearest)
        return frame;
    const QSize size = frame.size().boundedTo(nearest->size());
    const int x = std::clamp(frame.x(), nearest->left(), nearest->left() + nearest->width() - size.width());
    const int y = std::clamp(frame.y(), nearest->top(), nearest->top() + nearest->height() - size.height());
    return QRect(QPoint(x, y), size);
}

void TitledWindowController::setFittedGeometry(QQuickWindow& window, const QRect& frame)
{
    asked_ = frame;
    refitPending_ = true;
    fitWithFrame(window);
}

void TitledWindowController::fitWithFrame(QQuickWindow& window)
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    // None until the window manager framed the window.
    const QMargins frame = window.frameMargins();
    const QRect fit = fitted(asked_.marginsAdded(frame), areas).marginsRemoved(frame);
    // A screen smaller than the window's minimum (a scale of 2 on a small screen) takes
    // the window as large as the screen, not larger.
    if (!window.minimumSize().isEmpty())
        window.setMinimumSize(window.minimumSize().boundedTo(fit.size()));
    if (window.geometry() != fit)
        window.setGeometry(fit);
    placed_ = fit;
}

bool TitledWindowController::eventFilter(QObject* watched, QEvent* event)
{
    QQuickWindow* own = window();
    if (refitPending_ && own && watched == own
        && (event->type() == QEvent::Expose || event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && own->isVisible()) {
        if (!own->frameMargins().isNull()) {
            refitPending_ = false;
            fitWithFrame(*own);
        } else if (own->geometry() != placed_) {
            // Moved without a frame (no window manager): the place is the person's now.
            refitPending_ = false;
        }
    }
    return SurfaceWindowController::eventFilter(watched, event);
}

void TitledWindowController::place(QQuickWindow& window)
{
    if (const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        setFittedGeometry(window, frame);
    }
}

std::unique_ptr<QQuickWindow> TitledWindowController::makeTitled()
{
    std::unique_ptr<QQuickWindow> made(make());
    if (!made)
        return nullptr;
    prepareSurface(*made, SurfaceKind::window);
    if (!minimizable())
        made->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    made->setTitle(look_.title);
    made->resize(look_.size);
    if (!look_.minimum.isEmpty())
        made->setMinimumSize(look_.minimum);
    place(*made);
    return made;
}

void TitledWindowController::present(bool focus)
{
    SurfaceWindowController::present([this] { return makeTitled(); }, focus);
}

void TitledWindowController::prepare()
{
    SurfaceWindowController::prepare([this] { return makeTitled(); });
}

} // namespace Surfaces
