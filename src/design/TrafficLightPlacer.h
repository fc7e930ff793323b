#pragma once

#include <QPointF>

class QWindow;

namespace Surfaces
{

// Kivo's windows on X11 wear the window manager's decorations, whose close, minimise
// and zoom buttons no client can move: placing them is a no-op, kept so that views
// written against the placer need no branch.
class TrafficLightPlacer
{
public:
    explicit TrafficLightPlacer(QPointF origin = {})
        : origin_(origin)
    {
    }

    QPointF origin() const { return origin_; }
    void setOrigin(QPointF origin) { origin_ = origin; }
    // Leaves the window, its frame and its geometry as they are.
    void apply(QWindow* window) const;

private:
    QPointF origin_;
};

} // namespace Surfaces
