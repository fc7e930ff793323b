#pragma once

#include "ui/editor/EditorModel.h"
#include "ui/panels/CaptionsListModel.h"
#include "ui/panels/VoiceoverCard.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <memory>

namespace Surfaces
{

// The editor pane's floating panels: the captions list and the voiceover card over the
// open kivo's captions and voiceover models, their times written on the output timeline
// of the current edit. Made by the pane with its `editor`. Main thread only.
class EditorPanels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY editorChanged)
    // A CaptionsListModel and a VoiceoverCard; none without an editor.
    Q_PROPERTY(QObject* captionsList READ captionsList NOTIFY editorChanged)
    Q_PROPERTY(QObject* voiceoverCard READ voiceoverCard NOTIFY editorChanged)

public:
    explicit EditorPanels(QObject* parent = nullptr);
    ~EditorPanels() override;

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);
    QObject* captionsList() const { return captionsList_.get(); }
    QObject* voiceoverCard() const { return voiceoverCard_.get(); }

signals:
    void editorChanged();

private:
    QPointer<EditorModel> editor_;
    std::unique_ptr<CaptionsListModel> captionsList_;
    std::unique_ptr<VoiceoverCard> voiceoverCard_;
};

} // namespace Surfaces
