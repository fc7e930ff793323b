#include "ui/editor/EditorPaneModel.h"

#include "edit/ClipTimeline.h"
#include "stage/KivoCompositor.h"
#include "ui/editor/TransportRowModel.h"

#include <QKeyCombination>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace
{

constexpr double kTransportGap = 8;
constexpr double kTransportHeight = 36;
constexpr double kLookPanelTop = 58;
constexpr double kFooterBottom = 8; // the bar's bottom above the pane's
// Rail rows and pills, shared with the strip.
constexpr double kRowPitch = 22;
constexpr double kPillHeight = 20;
constexpr double kPillMinimumWidth = 14;

} // namespace

EditorPaneModel::EditorPaneModel(QObject* parent)
    : QObject(parent)
{
    connect(this, &EditorPaneModel::layoutChanged, this, &EditorPaneModel::placesChanged);
    connect(this, &EditorPaneModel::changed, this, &EditorPaneModel::placesChanged);
}

void EditorPaneModel::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    if (editor_)
        editor_->disconnectFrom(this);
    editor_ = editor;
    if (editor_) {
        connect(editor_, &EditorModel::changed, this, &EditorPaneModel::changed);
        connect(editor_, &EditorModel::selectionChanged, this, &EditorPaneModel::changed);
        connect(editor_, &EditorModel::toastChanged, this, &EditorPaneModel::changed);
        connect(editor_, &EditorModel::saveProblemChanged, this, &EditorPaneModel::changed);
        connect(&editor_->document(), &KivoDocument::editsChanged, this, &EditorPaneModel::changed);
        connect(&editor_->player(), &KivoPlayer4::outputDurationChanged, this, &EditorPaneModel::changed);
        connect(&editor_->player(), &KivoPlayer4::problemChanged, this, &EditorPaneModel::changed);
        connect(&editor_->captions(), &CaptionsModel::stateChanged, this, &EditorPaneModel::changed);
        connect(&editor_->captions(), &CaptionsModel::isOpenChanged, this, &EditorPaneModel::changed);
        connect(&editor_->voiceover(), &VoiceoverModel::stateChanged, this, &EditorPaneModel::changed);
    }
    emit editorChanged();
    emit changed();
}

void EditorPaneModel::setSize(QSizeF size)
{
    if (size == size_)
        return;
    const double width = stripWidth();
    size_ = size;
    emit layoutChanged();
    if (stripWidth() != width)
        emit stripWidthChanged();
    emit changed();
}

QRectF EditorPaneModel::transport() const
{
    const QRectF p = preview();
    return { p.left(), p.bottom() + kTransportGap, p.width(), kTransportHeight };
}

void EditorPaneModel::setStripHeight(double height)
{
    if (!std::isfinite(height))
        return;
    height = std::max(height, 0.0);
    if (height == stripHeight_)
        return;
    stripHeight_ = height;
    emit layoutChanged();
}

void EditorPaneModel::setFooterHeight(double height)
{
    if (!std::isfinite(height))
        return;
    height = std::max(height, 0.0);
    if (height == footerHeight_)
        return;
    footerHeight_ = height;
    emit layoutChanged();
}

QRectF EditorPaneModel::strip() const
{
    return { layout().stripOrigin(), QSizeF(preview().width(), stripHeight_) };
}

QRectF EditorPaneModel::captionsFrame() const
{
    return editor_ ? editor_->captionsListFrame(layout()) : QRectF();
}

QString EditorPaneModel::clock(const KivoDocument& document, double raw)
{
    const KivoEdits& edits = document.edits();
    const ClipTimeline timeline(KivoCompositor::planWearing(edits.plan, edits.look), document.duration());
    return TransportRowModel::preciseClock(timeline.outputNearest(raw));
}

QRectF EditorPaneModel::lookPanel() const
{
    return lookPanel(size_);
}

QRectF EditorPaneModel::lookPanel(QSizeF size)
{
    return { size.width() - EditorLayout::kLookPanelMargin - EditorLayout::kLookPanelWidth, kLookPanelTop,
        EditorLayout::kLookPanelWidth, std::max(size.height() - kLookPanelTop - EditorLayout::kLookPanelMargin, 1.0) };
}

QList<EditorModel::SummaryRun> EditorPaneModel::summaryText(const QList<EditorModel::SummaryPart>& parts)
{
    QList<EditorModel::SummaryRun> runs;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            runs.append({ QStringLiteral(" · "), false });
        runs.append(parts[i]);
    }
    return runs;
}

QVariantList EditorPaneModel::summaryRuns() const
{
    QVariantList out;
    if (!editor_)
        return out;
    for (const EditorModel::SummaryRun& run : summaryText(editor_->summaryParts()))
        out.append(QVariantMap { { QStringLiteral("text"), run.text }, { QStringLiteral("strong"), run.strong } });
    return out;
}

QStringList EditorPaneModel::problems() const
{
    QStringList out;
    if (!editor_)
        return out;
    out += editor_->notes();
    if (editor_->player().problem())
        out.append(*editor_->player().problem());
    if (const auto save = editor_->saveProblem())
        out.append(*save);
    const CaptionsModel::State& captions = editor_->captions().state();
    if (captions.kind == CaptionsModel::State::Kind::failed)
        out.append(captions.sentence);
    return out;
}

bool EditorPaneModel::hasObject() const
{
    return editor_ && editor_->selectedObject().has_value();
}

QString EditorPaneModel::objectID() const
{
    const auto o = editor_ ? editor_->selectedObject() : std::nullopt;
    return o ? o->id : QString();
}

void EditorPaneModel::setObjectBarWidth(double width)
{
    if (!std::isfinite(width) || width == objectBarWidth_)
        return;
    objectBarWidth_ = std::max(width, 0.0);
    emit changed();
}

QPointF EditorPaneModel::objectBarOrigin() const
{
    const QRectF p = preview();
    const double y = size_.height() - kFooterBottom - kObjectBarHeight;
    const auto o = editor_ ? editor_->selectedObject() : std::nullopt;
    if (!o)
        return { p.left(), y };
    const QRectF pill = pillFrame(*o, p.width(), editor_->document().duration());
    return { objectBarX(p, pill.center().x(), objectBarWidth_), y };
}

QRectF EditorPaneModel::pillFrame(const StripObject& object, double width, double duration)
{
    const double y = object.row * kRowPitch + 1;
    if (duration > 0 && width <= 0)
        return { 0, y, kPillMinimumWidth, kPillHeight };
    auto xOf = [&](double t) {
        if (!(duration > 0) || !std::isfinite(t))
            return 0.0;
        return std::clamp(t / duration, 0.0, 1.0) * width;
    };
    const double x = xOf(object.start);
    const double w = xOf(object.end) - x;
    return { x, y, std::isnan(w) ? kPillMinimumWidth : std::max(w, kPillMinimumWidth), kPillHeight };
}

double EditorPaneModel::objectBarX(const QRectF& preview, double pillMidX, double barWidth)
{
    const double wanted = preview.left() + pillMidX - barWidth / 2;
    return std::min(std::max(wanted, preview.left()), std::max(preview.left(), preview.right() - barWidth));
}

QString EditorPaneModel::toast() const
{
    return editor_ ? editor_->toastText() : QString();
}

int EditorPaneModel::toastSerial() const
{
    return editor_ ? editor_->toastSerial() : 0;
}

bool EditorPaneModel::captionsOpen() const
{
    return editor_ && editor_->captions().isOpen();
}

bool EditorPaneModel::voiceoverShown() const
{
    return editor_ && editor_->voiceover().state().kind != VoiceoverModel::State::Kind::idle;
}

void EditorPaneModel::dismissToast()
{
    if (editor_)
        editor_->setToast(std::nullopt);
}

bool EditorPaneModel::key(int key, int modifiers, bool editingText)
{
    if (!editor_)
        return false;
    const auto k
        = EditorModel::key(QKeyCombination(Qt::KeyboardModifiers(modifiers), static_cast<Qt::Key>(key)), editingText);
    return k && editor_->handle(*k);
}

} // namespace Surfaces
