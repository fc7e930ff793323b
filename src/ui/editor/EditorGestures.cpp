#include "ui/editor/EditorModel.h"

#include "edit/EditPlanJson.h"
#include "ui/editor/PreviewLayout.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

// The editor's edit gestures: each turns a press or drag into one document
// operation and keeps the playhead and the selection where the person sees the
// result. Drags are measured from the span saved when they began plus the whole
// travel, never stepped, so a drag out and back returns exactly.

namespace Surfaces
{

namespace
{

// A zoom is centred where the pointer is this long after its start.
constexpr double kZoomAimAhead = 1;
// A trimmed object keeps at least this length.
constexpr double kShortestObject = 0.3;
// A dragged start or body shows this share of the object at most, and at most kDragLeadIn s.
constexpr double kDragShare = 0.6;
constexpr double kDragLeadIn = 0.9;
// The playhead stays this far before a dragged end.
constexpr double kEndMargin = 0.05;
// A dragged clip end shows the clip's last frame.
constexpr double kLastFrame = 0.001;

} // namespace

QPointF EditorModel::pointer(double at) const
{
    const QPointF centre(0.5, 0.5);
    if (!track_ || track_->samples.empty() || !std::isfinite(at))
        return centre;
    const double target = double(track_->videoStartOffsetMS) + std::trunc(at * 1000);
    const CursorSample* best = nullptr;
    for (const CursorSample& sample : track_->samples) {
        if (!best || std::abs(double(sample.t) - target) < std::abs(double(best->t) - target))
            best = &sample;
        if (double(sample.t) > target)
            break;
    }
    return track_->normalized(best->x, best->y, best->t);
}

void EditorModel::addZoom(std::optional<double> at)
{
    const double t = at.value_or(player_->rawTime());
    const QUuid id = document_.addZoom(t, pointer(t + kZoomAimAhead));
    const QString text = planjson::uuidText(id);
    for (const StripObject& object : stripObjects()) {
        if (object.kind == StripObject::Kind::zoom && object.id == text) {
            select(object);
            return;
        }
    }
}

void EditorModel::addBlur()
{
    // With a zoom on screen the new box could lie in the part of the picture the zoom
    // leaves out, out of sight and out of reach: it is then laid where it would show
    // unzoomed, within the part that is shown, in the same undo step.
    const bool ownStep = !document_.inGesture();
    if (ownStep)
        document_.beginGesture();
    // The picture as it stands, before the new edits reach the player.
    const auto camera = player_->stageCamera();
    const QUuid id = document_.addBlur(player_->rawTime());
    const auto mask = document_.blur(id);
    if (camera && mask) {
        const KivoLook& look = document_.edits().look;
        const ::PreviewLayout layout(QRectF(QPointF(0, 0), camera->canvas), look.shape, player_->sourceSize(), look,
            document_.isPhoneKivo());
        const QRectF shown = layout.shownPart(::PreviewLayout::Camera { camera->transform, camera->canvas });
        const QRectF box(mask->x, mask->y, mask->w, mask->h);
        if (!shown.isEmpty() && !shown.contains(box)) {
            document_.resizeBlur(id, box.width() * shown.width(), box.height() * shown.height());
            document_.moveBlur(id, shown.x() + box.x() * shown.width(), shown.y() + box.y() * shown.height());
        }
    }
    if (ownStep)
        document_.endGesture();
    const QString text = planjson::uuidText(id);
    for (const StripObject& object : stripObjects()) {
        if (object.kind == StripObject::Kind::blur && object.id == text) {
            select(object);
            return;
        }
    }
}

void EditorModel::cut()
{
    const auto result = document_.splitClip(player_->rawTime());
    if (result.kind() == KivoDocument::SplitResult::Kind::refused) {
        setToast(result.sentence());
        return;
    }
    setSelection(std::nullopt);
    player_->setAiming(std::nullopt);
    setToast(std::nullopt);
}

void EditorModel::removeSelected()
{
    if (!selection_)
        return;
    const Selection selected = *selection_;
    const auto id = parsedUuid(selected.id);
    switch (selected.kind) {
    case StripObject::Kind::skip:
        document_.setPauseSpeed(selected.id, PauseSpeed::fullSpeed);
        break;
    case StripObject::Kind::clip:
        if (id) {
            if (const auto refusal = document_.deleteClip(*id)) {
                setToast(*refusal);
                return;
            }
        }
        break;
    case StripObject::Kind::blur:
        if (id)
            document_.removeBlur(*id);
        break;
    case StripObject::Kind::voiceover:
        if (id)
            document_.removeVoiceover(*id);
        break;
    case StripObject::Kind::zoom:
        if (id)
            document_.removeZoom(*id);
        break;
    }
    setSelection(std::nullopt);
    player_->setAiming(std::nullopt);
}

void EditorModel::beginDrag(const StripObject& object, Grab grab)
{
    player_->pause();
    drag = ObjectDrag { object, grab, object.start, object.end };
    setSelection(Selection { object.kind, object.id });
    setIsAiming(false);
    player_->setAiming(std::nullopt);
    document_.beginGesture();
}

void EditorModel::dragObject(double delta)
{
    if (!std::isfinite(delta) || !drag)
        return;
    const double s0 = drag->start;
    const double e0 = drag->end;
    const double D = document_.duration();
    double start = s0;
    double end = e0;
    switch (drag->grab) {
    case Grab::body:
        start = std::min(std::max(D - (e0 - s0), 0.0), std::max(s0 + delta, 0.0));
        // Moved from the saved end, not as start + length: back at the saved start
        // it is the saved end to the last bit.
        end = e0 + (start - s0);
        break;
    case Grab::start:
        start = std::min(e0 - kShortestObject, std::max(s0 + delta, 0.0));
        end = e0;
        break;
    case Grab::end:
        start = s0;
        end = std::max(s0 + kShortestObject, std::min(D, e0 + delta));
        break;
    }

    const StripObject& object = drag->object;
    const auto id = parsedUuid(object.id);
    switch (object.kind) {
    case StripObject::Kind::zoom: {
        if (!id)
            return;
        if (drag->grab == Grab::body) {
            QPointer<EditorModel> self(this);
            document_.moveZoom(*id, start, [self](double t) { return self ? self->pointer(t) : QPointF(0.5, 0.5); });
            // The document keeps the length it finds, which rounding wears down
            // over a long drag; the span from the drag's start holds it exactly.
            document_.setZoomSpan(*id, start, end);
        } else {
            document_.setZoomSpan(*id, start, end);
        }
        break;
    }
    case StripObject::Kind::skip: {
        // A skip's id follows its start, so the selection holds the current one.
        const QString current = selection_ ? selection_->id : object.id;
        if (const auto moved = document_.setPauseSpan(current, start, end))
            setSelection(Selection { StripObject::Kind::skip, *moved });
        break;
    }
    case StripObject::Kind::blur:
        if (id)
            document_.setBlurSpan(*id, start, end);
        break;
    case StripObject::Kind::voiceover:
        if (id)
            document_.moveVoiceover(*id, start);
        break;
    case StripObject::Kind::clip:
        break;
    }

    if (drag && drag->grab == Grab::end)
        player_->seek(end - kEndMargin);
    else
        player_->seek(std::min(start + std::min((end - start) * kDragShare, kDragLeadIn), end - kEndMargin));
}

void EditorModel::endDrag()
{
    drag.reset();
    document_.endGesture();
    aimPlayer();
}

void EditorModel::beginClipDrag(const QUuid& id, Grab grab)
{
    const auto clip = document_.clip(id);
    if (!clip)
        return;
    player_->pause();
    clipDrag = ClipDrag { id, grab, clip->start, clip->end };
    setSelection(Selection { StripObject::Kind::clip, planjson::uuidText(id) });
    player_->setAiming(std::nullopt);
    document_.beginGesture();
}

void EditorModel::dragClipEnd(double delta)
{
    if (!clipDrag || !std::isfinite(delta) || clipDrag->grab == Grab::body)
        return;
    const QUuid id = clipDrag->id;
    if (clipDrag->grab == Grab::start) {
        document_.setClipStart(id, clipDrag->start + delta);
        if (const auto clip = document_.clip(id))
            player_->seek(clip->start);
    } else {
        document_.setClipEnd(id, clipDrag->end + delta);
        if (const auto clip = document_.clip(id))
            player_->seek(std::max(clip->start, clip->end - kLastFrame));
    }
}

void EditorModel::dropBubble(KivoLook::Corner corner)
{
    document_.setLook([corner](KivoLook& look) { look.bubbleCorner = corner; });
}

} // namespace Surfaces
