#pragma once

#include <QRectF>
#include <QString>

namespace platform::screen
{

// A top-level window that can be recorded on its own, as listed by the window
// manager.
struct ShareableWindow {
    quint32 windowID = 0; // the X window id of the client window
    bool isDesktop = false; // the desktop (icons) window: _NET_WM_WINDOW_TYPE_DESKTOP
    QRectF frame; // root pixels, frame extents included
    QString title;
    QString applicationName;
    qint64 processID = 0; // 0 when the window does not say
    // A normal window or a dialog (a window that names no type counts as normal), as
    // opposed to a dock, a tool strip, a menu or a splash.
    bool isNormalOrDialog = true;
    bool operator==(const ShareableWindow&) const = default;
};

} // namespace platform::screen
