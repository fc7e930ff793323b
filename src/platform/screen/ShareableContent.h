#pragma once

#include "platform/screen/ShareableWindow.h"

#include <QRect>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace platform::screen
{

// One monitor of the X screen as RandR lists it.
struct ShareableDisplay {
    quint32 displayID = 0; // displayID(name)
    QString name; // the RandR monitor name
    QRect bounds; // root pixels, whatever Qt's scale factor
    bool primary = false;
    bool operator==(const ShareableDisplay&) const = default;
};

// What can be recorded right now: the displays, and the top-level windows that are
// on screen in stacking order, bottom first.
struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;

    // The display carrying the primary output; without one, the first display at the
    // origin of global coordinates, else the first one.
    std::optional<ShareableDisplay> mainDisplay() const;
    const ShareableWindow* window(quint32 windowID) const;

    // Lists the displays (RandR monitors; the whole screen as one display when RandR
    // lists none) and the windows: the window manager's stacking list
    // (_NET_CLIENT_LIST_STACKING) with frame extents, or, without a window manager,
    // the root's mapped children. Fails with a sentence when the X display cannot
    // be reached or lacks what recording needs.
    static std::expected<ShareableContent, QString> current();
};

// The frame (extents included) of one window now, in global display points; none when
// the window is gone, unmapped or has no size.
std::optional<QRectF> currentWindowFrame(quint32 windowID);

} // namespace platform::screen
