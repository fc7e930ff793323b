#include "ui/recording/WindowPicker.h"

namespace Surfaces::WindowPickMath
{

namespace
{

constexpr double kMinWidth = 120;
constexpr double kMinHeight = 90;

} // namespace

QString label(const QString& owner, const QString& name)
{
    if (owner.isEmpty())
        return name;
    if (name.isEmpty() || name == owner)
        return owner;
    return owner + QStringLiteral(" \u00B7 ") + name;
}

std::vector<PickableWindow> pickable(const std::vector<platform::screen::ShareableWindow>& frontFirst, qint64 ownPID,
    const std::set<quint32>& recordable, double rootPixelsPerPoint)
{
    const double scale = rootPixelsPerPoint > 0 ? rootPixelsPerPoint : 1;
    std::vector<PickableWindow> result;
    for (const platform::screen::ShareableWindow& window : frontFirst) {
        if (window.windowID == 0 || !recordable.contains(window.windowID))
            continue;
        // Docks, tool strips, menus and the desktop are not ordinary windows.
        if (window.isDesktop || !window.isNormalOrDialog)
            continue;
        if (window.processID != 0 && window.processID == ownPID)
            continue;
        const QRectF& frame = window.frame;
        if (!frame.isValid() || !(frame.width() / scale > kMinWidth) || !(frame.height() / scale > kMinHeight))
            continue;
        result.push_back({ window.windowID, frame, label(window.applicationName, window.title) });
    }
    return result;
}

std::optional<PickableWindow> window(QPointF point, const std::vector<PickableWindow>& windows)
{
    for (const PickableWindow& candidate : windows) {
        const QRectF& f = candidate.frame;
        if (point.x() >= f.left() && point.x() < f.left() + f.width() && point.y() >= f.top()
            && point.y() < f.top() + f.height())
            return candidate;
    }
    return std::nullopt;
}

QRectF highlightRect(const QRectF& frame, const QRect& panel, double rootPixelsPerPoint)
{
    const double scale = rootPixelsPerPoint > 0 ? rootPixelsPerPoint : 1;
    return { frame.x() / scale - panel.x(), frame.y() / scale - panel.y(), frame.width() / scale,
        frame.height() / scale };
}

} // namespace Surfaces::WindowPickMath
