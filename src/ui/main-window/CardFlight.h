#pragma once

#include <QRectF>

// The flight of a card's picture between the library and the editor's preview: where a
// proxy of the picture starts and ends, and whether it flies or only fades. Pure, so the
// view only animates what this decides.
namespace Surfaces::CardFlight
{

enum class Kind {
    none, // nothing to show: there is no preview to fly to or from
    fly, // the proxy springs from one rectangle to the other
    fade, // the card is gone or out of sight: the proxy fades where the preview is
};

struct Plan {
    Kind kind = Kind::none;
    QRectF from;
    QRectF to;
    double fromOpacity = 1;
    double toOpacity = 1;
    bool operator==(const Plan&) const = default;
};

// Whether a card's picture at `card` can be seen in the grid's `viewport` (both in window
// coordinates): its centre lies inside. An empty rectangle is a card that is not there.
bool cardInSight(const QRectF& card, const QRectF& viewport);

// Opening (`opening` true) flies the picture from `card` into `preview`; going back flies
// it from `preview` home to `card`. A card out of sight fades in (opening) or out (going
// back) at the preview; without a preview there is no flight.
Plan plan(bool opening, const QRectF& card, const QRectF& viewport, const QRectF& preview);

const char* kindName(Kind kind);

} // namespace Surfaces::CardFlight
