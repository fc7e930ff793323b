#pragma once

#include "captions/values/CaptionTrack.h"

#include <QRectF>
#include <QStringList>

#include <optional>

namespace Surfaces
{

// What the captions panel needs of the editor's preview player. The editor's
// player implements it. Main thread only.
class CaptionsPreview
{
public:
    virtual ~CaptionsPreview() = default;
    // The track drawn over the picture.
    virtual void setCaptions(const CaptionTrack& track) = 0;
    // Redraws the preview after a change of its edits or captions; with `asset`
    // true it builds a new preview movie as well.
    virtual void scheduleRebuild(bool asset) = 0;
    virtual void pause() = 0;
    // Moves the playhead to `raw` seconds of the recording, clamped into the kivo.
    virtual void seek(double raw) = 0;
};

// The geometry of the editor preview, as the captions panel needs it: the picture
// rectangle, the overlay scale unit, and the rectangle that captions fill.
class PreviewLayout
{
public:
    virtual ~PreviewLayout() = default;
    virtual QRectF slot() const = 0;
    virtual double overlayUnit() const = 0;
    // The union of the rectangles of these caption texts; none when nothing lays out.
    virtual std::optional<QRectF> captionBand(const QStringList& texts) const = 0;
};

} // namespace Surfaces
