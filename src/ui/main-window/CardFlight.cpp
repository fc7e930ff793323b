#include "ui/main-window/CardFlight.h"

#include <cmath>

namespace Surfaces::CardFlight
{

namespace
{

// A rectangle of finite numbers with room in it; anything else is no rectangle.
bool usable(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() > 0 && r.height() > 0;
}

} // namespace

bool cardInSight(const QRectF& card, const QRectF& viewport)
{
    if (!usable(card) || !usable(viewport))
        return false;
    const QPointF centre = card.center();
    return centre.x() >= viewport.left() && centre.x() <= viewport.right() && centre.y() >= viewport.top()
        && centre.y() <= viewport.bottom();
}

Plan plan(bool opening, const QRectF& card, const QRectF& viewport, const QRectF& preview)
{
    if (!usable(preview))
        return {};
    if (!cardInSight(card, viewport))
        return { Kind::fade, preview, preview, opening ? 0.0 : 1.0, opening ? 1.0 : 0.0 };
    if (opening)
        return { Kind::fly, card, preview, 1, 1 };
    return { Kind::fly, preview, card, 1, 1 };
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::fly:
        return "fly";
    case Kind::fade:
        return "fade";
    case Kind::none:
        break;
    }
    return "none";
}

} // namespace Surfaces::CardFlight
