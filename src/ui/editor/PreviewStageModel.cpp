#include "ui/editor/PreviewStageModel.h"

#include "stage/Kivo4Overlays.h"

#include <algorithm>

namespace Surfaces
{

namespace
{

std::optional<HandleDrag::Handle> handleFromRaw(const QString& raw)
{
    if (raw == QLatin1String("aim"))
        return HandleDrag::Handle::aim;
    if (raw == QLatin1String("move"))
        return HandleDrag::Handle::move;
    if (raw == QLatin1String("resize"))
        return HandleDrag::Handle::resize;
    return std::nullopt;
}

std::optional<::PreviewLayout::Camera> cameraOf(KivoPlayer4& player)
{
    const auto camera = player.stageCamera();
    if (!camera)
        return std::nullopt;
    return ::PreviewLayout::Camera { camera->transform, camera->canvas };
}

} // namespace

PreviewStageModel::PreviewStageModel(QObject* parent)
    : QObject(parent)
{
}

PreviewStageModel::~PreviewStageModel()
{
    if (drag_ && editor_)
        editor_->document().endGesture();
}

void PreviewStageModel::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    if (editor_) {
        endHandleDrag();
        editor_->disconnectFrom(this);
    }
    editor_ = editor;
    if (editor_) {
        KivoPlayer4& player = editor_->player();
        connect(editor_, &EditorModel::changed, this, &PreviewStageModel::changed);
        connect(editor_, &EditorModel::isAimingChanged, this, &PreviewStageModel::changed);
        connect(editor_, &EditorModel::selectionChanged, this, [this] {
            endHandleDrag();
            emit changed();
        });
        connect(&editor_->document(), &KivoDocument::editsChanged, this, [this] {
            reportViewPixels();
            emit changed();
        });
        connect(&player, &KivoPlayer4::isPlayingChanged, this, [this] {
            if (editor_ && editor_->player().isPlaying())
                endHandleDrag();
            emit changed();
        });
        // The blur box follows the zoomed picture, which moves with the playhead.
        connect(&player, &KivoPlayer4::rawTimeChanged, this, &PreviewStageModel::changed);
        connect(&player, &KivoPlayer4::rebuilt, this, &PreviewStageModel::changed);
        connect(&player, &KivoPlayer4::cameraFramesChanged, this, &PreviewStageModel::changed);
        connect(&player, &KivoPlayer4::sourceSizeChanged, this, [this] {
            reportViewPixels();
            emit changed();
        });
    }
    reportedSlot_ = QSizeF();
    reportViewPixels();
    emit editorChanged();
    emit changed();
}

void PreviewStageModel::setSize(QSizeF size)
{
    if (size == size_)
        return;
    size_ = size;
    reportViewPixels();
    emit changed();
}

void PreviewStageModel::setDisplayScale(double scale)
{
    if (!(scale > 0) || scale == displayScale_)
        return;
    displayScale_ = scale;
    reportedSlot_ = QSizeF();
    reportViewPixels();
    emit changed();
}

::PreviewLayout PreviewStageModel::layout() const
{
    if (!editor_)
        return ::PreviewLayout(QRectF(QPointF(0, 0), size_), KivoLook::Shape::landscape, QSizeF(), KivoLook {}, false);
    const KivoLook& look = editor_->document().edits().look;
    return ::PreviewLayout(QRectF(QPointF(0, 0), size_), look.shape, editor_->player().sourceSize(), look,
        editor_->document().isPhoneKivo());
}

void PreviewStageModel::reportViewPixels()
{
    if (!editor_)
        return;
    const QSizeF s = slot().size();
    if (s == reportedSlot_ || s.isEmpty())
        return;
    reportedSlot_ = s;
    editor_->player().setViewPixels(s * displayScale_);
}

QString PreviewStageModel::shape() const
{
    return editor_ ? rawValue(editor_->document().edits().look.shape) : QString();
}

bool PreviewStageModel::isPlaying() const
{
    return editor_ && editor_->player().isPlaying();
}

PreviewStageModel::Handles PreviewStageModel::handles() const
{
    if (!editor_ || editor_->player().isPlaying() || !editor_->selection())
        return {};
    const Selection& selection = *editor_->selection();
    const KivoDocument& document = editor_->document();
    const ::PreviewLayout l = layout();
    switch (selection.kind) {
    case StripObject::Kind::blur: {
        const auto id = parsedUuid(selection.id);
        const auto mask = id ? document.blur(*id) : std::nullopt;
        if (!mask)
            return {};
        const QRectF c = l.content();
        const QRectF r(
            c.x() + c.width() * mask->x, c.y() + c.height() * mask->y, c.width() * mask->w, c.height() * mask->h);
        return { QStringLiteral("blur"), blurTarget(l.onPicture(r, cameraOf(editor_->player()))), 1 };
    }
    case StripObject::Kind::zoom: {
        if (!editor_->isAiming())
            return {};
        const auto id = editor_->selectedZoomID();
        const auto zoom = id ? document.zoom(*id) : std::nullopt;
        if (!zoom)
            return {};
        return { QStringLiteral("aim"), l.aimFrame(zoom->centerX, zoom->centerY, zoom->scale), zoom->scale };
    }
    case StripObject::Kind::skip:
    case StripObject::Kind::clip:
    case StripObject::Kind::voiceover:
        return {};
    }
    return {};
}

QString PreviewStageModel::handleKind() const
{
    return handles().kind;
}

QRectF PreviewStageModel::handleRect() const
{
    return handles().rect;
}

QString PreviewStageModel::aimLabel() const
{
    const Handles h = handles();
    return h.kind == QLatin1String("aim") ? aimLabel(h.level) : QString();
}

QString PreviewStageModel::aimLabel(double level)
{
    return EditorModel::levelText(level) + QStringLiteral("× · drag to aim");
}

bool PreviewStageModel::bubbleShown() const
{
    return editor_ && editor_->document().edits().look.cameraBubble;
}

QString PreviewStageModel::bubbleCorner() const
{
    return editor_ ? rawValue(editor_->document().edits().look.bubbleCorner) : QString();
}

QRectF PreviewStageModel::bubbleRect() const
{
    if (!editor_)
        return {};
    const ::PreviewLayout l = layout();
    const QRectF s = l.slot();
    const KivoLook& look = editor_->document().edits().look;
    return Kivo4Overlays::bubbleRect(s.size(), look.bubbleCorner, l.shape == KivoLook::Shape::vertical)
        .translated(s.topLeft());
}

QObject* PreviewStageModel::frames() const
{
    return editor_ ? editor_->player().frames() : nullptr;
}

QObject* PreviewStageModel::cameraFrames() const
{
    return editor_ ? editor_->player().cameraFrames() : nullptr;
}

void PreviewStageModel::togglePlay()
{
    if (!editor_)
        return;
    if (editor_->player().isPlaying())
        editor_->player().pause();
    else
        editor_->player().play();
}

std::optional<std::pair<double, double>> PreviewStageModel::current(HandleDrag::Handle handle) const
{
    if (!editor_ || !editor_->selection())
        return std::nullopt;
    const KivoDocument& document = editor_->document();
    if (handle == HandleDrag::Handle::aim) {
        const auto id = editor_->selectedZoomID();
        const auto zoom = id ? document.zoom(*id) : std::nullopt;
        if (!zoom)
            return std::nullopt;
        return std::pair { zoom->centerX, zoom->centerY };
    }
    if (editor_->selection()->kind != StripObject::Kind::blur)
        return std::nullopt;
    const auto id = parsedUuid(editor_->selection()->id);
    const auto mask = id ? document.blur(*id) : std::nullopt;
    if (!mask)
        return std::nullopt;
    return handle == HandleDrag::Handle::move ? std::pair { mask->x, mask->y } : std::pair { mask->w, mask->h };
}

void PreviewStageModel::dragHandle(const QString& raw, QPointF press, QPointF translation)
{
    const auto handle = handleFromRaw(raw);
    if (!editor_ || !handle || editor_->player().isPlaying())
        return;
    const auto value = current(*handle);
    if (!value)
        return;
    KivoDocument& document = editor_->document();
    if (!drag_) {
        document.beginGesture();
        drag_ = HandleDrag { *handle, press, *value };
        emit changed();
    } else if (drag_->handle != *handle || drag_->press != press) {
        document.endGesture();
        document.beginGesture();
        drag_ = HandleDrag { *handle, press, *value };
    }
    // Always from the value at the drag's start plus the whole travel, so a drag that
    // goes out and back returns exactly.
    apply(drag_->handle, drag_->start, translation);
}

void PreviewStageModel::apply(HandleDrag::Handle handle, std::pair<double, double> start, QPointF translation)
{
    if (!editor_ || !editor_->selection())
        return;
    KivoDocument& document = editor_->document();
    const ::PreviewLayout l = layout();
    const QSizeF travel(translation.x(), translation.y());
    if (handle == HandleDrag::Handle::aim) {
        const QPointF d = l.unitDelta(travel, 1);
        if (const auto id = editor_->selectedZoomID())
            document.aimZoom(*id, start.first + d.x(), start.second + d.y());
        return;
    }
    if (editor_->selection()->kind != StripObject::Kind::blur)
        return;
    const auto id = parsedUuid(editor_->selection()->id);
    if (!id)
        return;
    const auto camera = editor_->player().stageCamera();
    const double zoom = camera ? camera->transform.m11() : 1;
    const QPointF d = l.unitDelta(travel, zoom);
    if (handle == HandleDrag::Handle::move)
        document.moveBlur(*id, start.first + d.x(), start.second + d.y());
    else
        document.resizeBlur(*id, start.first + d.x(), start.second + d.y());
}

void PreviewStageModel::endHandleDrag()
{
    if (!drag_)
        return;
    drag_.reset();
    if (editor_)
        editor_->document().endGesture();
    emit changed();
}

void PreviewStageModel::dropBubble(QPointF translation)
{
    if (!editor_)
        return;
    const QPointF drop = bubbleRect().center() + translation;
    editor_->dropBubble(nearestCorner(drop, slot()));
}

KivoLook::Corner PreviewStageModel::nearestCorner(QPointF drop, const QRectF& slot)
{
    const bool right = drop.x() > slot.center().x();
    const bool bottom = drop.y() > slot.center().y();
    if (bottom)
        return right ? KivoLook::Corner::bottomRight : KivoLook::Corner::bottomLeft;
    return right ? KivoLook::Corner::topRight : KivoLook::Corner::topLeft;
}

QRectF PreviewStageModel::blurTarget(const QRectF& box)
{
    return { box.x(), box.y(), std::max(box.width(), kMinimumBlurTarget), std::max(box.height(), kMinimumBlurTarget) };
}

} // namespace Surfaces
