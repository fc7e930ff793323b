#pragma once

#include "edit/EditPlan.h"
#include "edit/EditPlanElements.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The camera bubble's ring, the mirrored camera picture and the transitions laid
// over a finished frame. Pure; any thread.
namespace StageCompositor
{

// A white ring 1.2% of the diameter wide following the bubble's shape, on a clear
// d x d image; a clear (possibly empty) image when no ring fits.
QImage bubbleRing(CameraShape shape, double diameter);

// The image flipped left to right about `about`'s vertical centre line.
QImage mirrored(const QImage& image, const QRectF& about);

// The frame with the transition at its phase laid over it, canvas-sized; the
// frame unchanged without a transition or with a phase that is not positive.
QImage applyTransition(const std::optional<EditPlan::TransitionPhase>& transition, const QImage& frame, QSizeF canvas,
    const QImage& backdrop);

// The same on `frame` itself, a canvas-sized premultiplied image; `scratch` is
// kept by the caller and reused from frame to frame.
void applyTransition(
    const std::optional<EditPlan::TransitionPhase>& transition, QImage& frame, const QImage& backdrop, QImage& scratch);

} // namespace StageCompositor
