#pragma once

#include "ui/editor/EditorModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace Surfaces
{

// The editor's top bar: the title, the meta line (made, edited length, shape),
// recomputed on every change, and undo. Back and share belong to the main window.
class EditorToolbarModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString meta READ meta NOTIFY changed)

public:
    explicit EditorToolbarModel(QObject* parent = nullptr);

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);
    QString title() const { return editor_ ? editor_->title() : QString(); }
    QString meta() const;

    // Undoes, or says there is nothing to undo; never disabled.
    Q_INVOKABLE void undo();

signals:
    void changed();

private:
    QPointer<EditorModel> editor_;
};

} // namespace Surfaces
