#include "ui/editor/qml/EditorPanels.h"

#include "ui/editor/EditorPaneModel.h"

namespace Surfaces
{

namespace
{

// Views still bound to an old panel model let go of it before it goes.
template <typename T>
void retire(std::unique_ptr<T>& model)
{
    if (model)
        model.release()->deleteLater();
}

} // namespace

EditorPanels::EditorPanels(QObject* parent)
    : QObject(parent)
{
}

EditorPanels::~EditorPanels() = default;

void EditorPanels::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    retire(captionsList_);
    retire(voiceoverCard_);
    editor_ = editor;
    if (editor_) {
        // Read at each call, so that a line's time follows every edit.
        QPointer<KivoDocument> document = &editor_->document();
        auto clock = [document](double raw) {
            return document ? EditorPaneModel::clock(*document, raw) : CaptionsListLayout::clock(raw);
        };
        captionsList_ = std::make_unique<CaptionsListModel>(editor_->captions(), editor_->document(), clock);
        voiceoverCard_ = std::make_unique<VoiceoverCard>(editor_->voiceover(), clock);
    }
    emit editorChanged();
}

} // namespace Surfaces
