#include "app/surfaces/RecordPanelWindowController.h"

#include "app/surfaces/MenuBarItemController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>

namespace Surfaces
{

RecordPanelWindowController& RecordPanelWindowController::shared()
{
    static RecordPanelWindowController* controller = new RecordPanelWindowController; // lives as long as the process
    return *controller;
}

QPoint RecordPanelWindowController::placedOrigin(const QRect& visible, const QSize& size)
{
    constexpr int margin = 8;
    // 26 points above the free area's bottom, less a 64-point drop.
    constexpr int belowBottom = 64 - 26;
    int x = visible.x() + (visible.width() - size.width()) / 2;
    x = std::min(x, visible.x() + visible.width() - size.width() - margin);
    x = std::max(x, visible.x() + margin);
    const int y = visible.y() + visible.height() + belowBottom - size.height();
    return { x, y };
}

void RecordPanelWindowController::show(std::optional<QString> tip)
{
    if (tip)
        tip_ = *tip;
    present([this] { return makePanel(); }, true);
    ++presentations_;
    if (QQuickWindow* panel = window())
        if (QQuickItem* root = panel->contentItem()->childItems().value(0))
            root->setProperty("line", tip_);
    place();
    MenuBarItemController::shared().panelOpen = true;
    MenuBarItemController::shared().refresh();
}

std::unique_ptr<QQuickWindow> RecordPanelWindowController::makePanel()
{
    auto panel = makeQuickSurface(viewUrl(QStringLiteral("PlainSurfaceView")), kSize,
        { { QStringLiteral("title"), QStringLiteral("Record") }, { QStringLiteral("line"), tip_ } });
    if (!panel)
        return panel;
    panel->setTitle(QStringLiteral("Kivo"));
    prepareSurface(*panel, SurfaceKind::panel);
    // A panel that grows or shrinks is placed again at once.
    connect(panel.get(), &QWindow::widthChanged, this, &RecordPanelWindowController::place);
    connect(panel.get(), &QWindow::heightChanged, this, &RecordPanelWindowController::place);
    return panel;
}

void RecordPanelWindowController::place()
{
    QQuickWindow* panel = window();
    if (!panel)
        return;
    QScreen* screen = MenuBarItemController::shared().anchorOnScreen().screen;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint origin = placedOrigin(screen->availableGeometry(), panel->size());
    if (panel->position() != origin)
        panel->setPosition(origin);
}

void RecordPanelWindowController::willShow()
{
    isOpen_ = true;
    if (!escMonitor_) {
        QCoreApplication::instance()->installEventFilter(this);
        escMonitor_ = true;
    }
}

void RecordPanelWindowController::didClose()
{
    if (escMonitor_) {
        QCoreApplication::instance()->removeEventFilter(this);
        escMonitor_ = false;
    }
    isOpen_ = false;
    MenuBarItemController::shared().panelOpen = false;
    MenuBarItemController::shared().refresh();
}

bool RecordPanelWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Esc anywhere in Kivo while the panel is up closes it; other keys pass on.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() && isShown()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return SurfaceWindowController::eventFilter(watched, event);
}

} // namespace Surfaces
