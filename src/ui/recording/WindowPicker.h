#pragma once

#include "platform/screen/ShareableWindow.h"

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace Surfaces
{

// One window the window picker can highlight and pick.
struct PickableWindow {
    quint32 id = 0; // the X window id, as the stacking list gives it
    QRectF frame; // global root pixels (origin top left of the primary monitor), frame extents included
    QString label; // the label pill's text

    bool operator==(const PickableWindow&) const = default;
};

namespace WindowPickMath
{
// The windows of `frontFirst` (the desktop's stacking list, front-most first) that can be
// picked, in that order: among the `recordable` ids, a normal window or dialog that is
// not the desktop, not a window of process `ownPID` (a window naming no process stays),
// wider than 120 points and higher than 90. `rootPixelsPerPoint` turns root pixels into
// points for the size test.
std::vector<PickableWindow> pickable(const std::vector<platform::screen::ShareableWindow>& frontFirst, qint64 ownPID,
    const std::set<quint32>& recordable, double rootPixelsPerPoint = 1);

// The first window of `windows` whose frame holds `point` (global root pixels), its left
// and top edges in and its right and bottom edges out; none when no frame holds it.
std::optional<PickableWindow> window(QPointF point, const std::vector<PickableWindow>& windows);

// The pill's text for a window of `owner` (the program) named `name`: "owner · name",
// the owner alone when the name is empty or the same, the name alone without an owner.
QString label(const QString& owner, const QString& name);

// Where a window's `frame` (global root pixels) lies in a picker panel that covers
// `panel` (Qt's logical pixels), in the panel's own logical pixels.
QRectF highlightRect(const QRectF& frame, const QRect& panel, double rootPixelsPerPoint = 1);
} // namespace WindowPickMath

} // namespace Surfaces
