#include "ui/editor/EditorLayout.h"

#include "ui/editor/CaptionsList.h"

#include <algorithm>
#include <cmath>

namespace
{

// The transport row lies this far below the preview and is this high; the strip
// starts the same distance below it.
constexpr double kTransportGap = 8;
constexpr double kTransportHeight = 36;
// The captions list keeps this far from the pane's sides and the caption band.
constexpr double kCaptionsMargin = 10;
constexpr double kCaptionsInset = 14;
// The voiceover card's origin lies this far above the preview's bottom.
constexpr double kVoiceoverCardRise = 78;

} // namespace

double EditorLayout::previewYield() const
{
    const double strip = std::isfinite(stripHeight) ? std::max(stripHeight, 0.0) : 0;
    const double footer = std::isfinite(footerHeight) ? std::clamp(footerHeight, 0.0, kFooterMostRoom) : 0;
    const double wanted = kTransportGap + kTransportHeight + kTransportGap + strip + kFooterGap
        + std::max(footer, kObjectBarRise) + kFooterBottom;
    return std::max(wanted - kBelowPreview, 0.0);
}

QRectF EditorLayout::preview() const
{
    return { kPreviewLeft, kPreviewTop,
        std::max(size.width() - kPreviewLeft - kPreviewGap - kLookPanelWidth - kLookPanelMargin, 1.0),
        std::max(size.height() - kPreviewTop - kBelowPreview - previewYield(), 1.0) };
}

QPointF EditorLayout::stripOrigin() const
{
    const QRectF p = preview();
    return { p.left(), p.bottom() + kTransportGap + kTransportHeight + kTransportGap };
}

double EditorLayout::captionsPopoverLeading() const
{
    const QRectF p = preview();
    return p.left() + (p.width() - kCaptionsListWidth) / 2 + kCaptionsInset;
}

QRectF EditorLayout::captionsPopoverFrame(double natural, const std::optional<QRectF>& band) const
{
    const QRectF p = preview();
    const double floor = std::min(CaptionsList::minimumHeight(), kCaptionsListMaxHeight);
    const double n = std::isfinite(natural) ? natural : floor;
    double height = std::max(floor, std::min(n, kCaptionsListMaxHeight));
    const double x = std::min(std::max(captionsPopoverLeading(), kCaptionsMargin),
        std::max(kCaptionsMargin, size.width() - kCaptionsListWidth - kCaptionsMargin));
    double y = p.bottom() - height;
    if (band && !band->isEmpty() && std::isfinite(band->width()) && std::isfinite(band->height())
        && QRectF(x, y, kCaptionsListWidth, height)
               .intersects(band->adjusted(-kCaptionsMargin, -kCaptionsMargin, kCaptionsMargin, kCaptionsMargin))) {
        const double top = std::min(p.bottom(), band->top() - kCaptionsMargin);
        const double above = top - (p.top() + kCaptionsMargin);
        if (above >= floor) {
            height = std::min(above, height);
            y = top - height;
        } else {
            y = band->bottom() + kCaptionsMargin;
            const double below = p.bottom() - kCaptionsMargin - y;
            if (below >= floor) {
                height = std::min(below, height);
            } else {
                y = std::max(band->bottom(), p.bottom()) + kCaptionsMargin;
                height = std::min(height, std::max(size.height() - kCaptionsMargin - y, 1.0));
            }
        }
    }
    return { x, y, kCaptionsListWidth, height };
}

QRectF EditorLayout::voiceoverHUD() const
{
    const QRectF p = preview();
    return { p.left() + (p.width() - kVoiceoverCardWidth) / 2, p.bottom() - kVoiceoverCardRise, kVoiceoverCardWidth,
        0 };
}
