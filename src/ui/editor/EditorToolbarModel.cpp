#include "ui/editor/EditorToolbarModel.h"

namespace Surfaces
{

EditorToolbarModel::EditorToolbarModel(QObject* parent)
    : QObject(parent)
{
}

void EditorToolbarModel::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    if (editor_)
        editor_->disconnectFrom(this);
    editor_ = editor;
    if (editor_) {
        connect(editor_, &EditorModel::madeChanged, this, &EditorToolbarModel::changed);
        connect(&editor_->player(), &KivoPlayer4::outputDurationChanged, this, &EditorToolbarModel::changed);
        connect(&editor_->document(), &KivoDocument::editsChanged, this, &EditorToolbarModel::changed);
    }
    emit changed();
}

QString EditorToolbarModel::meta() const
{
    if (!editor_)
        return {};
    return EditorModel::meta(
        editor_->made(), editor_->player().outputDuration(), editor_->document().edits().look.shape);
}

void EditorToolbarModel::undo()
{
    if (editor_)
        editor_->undo();
}

} // namespace Surfaces
