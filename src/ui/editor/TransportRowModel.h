#pragma once

#include "ui/editor/EditorModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace Surfaces
{

// The band under the preview: the play/pause disc and the time readout, and the
// buttons that add a voiceover, captions, a zoom, a cut and a blur at the playhead.
// Reads state and forwards presses; keeps none of its own. Main thread only.
class TransportRowModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(QString timeNow READ timeNow NOTIFY changed)
    Q_PROPERTY(QString timeLength READ timeLength NOTIFY changed)
    Q_PROPERTY(QString voiceoverHelp READ voiceoverHelp NOTIFY changed)
    Q_PROPERTY(QString captionsTitle READ captionsTitle NOTIFY changed)
    Q_PROPERTY(bool captionsOn READ captionsOn NOTIFY changed)

public:
    explicit TransportRowModel(QObject* parent = nullptr);

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);

    bool isPlaying() const;
    QString timeNow() const;
    QString timeLength() const;
    QString voiceoverHelp() const;
    QString captionsTitle() const;
    bool captionsOn() const;

    // Decides by the player's state at the press.
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void voiceover();
    Q_INVOKABLE void captions();
    Q_INVOKABLE void addZoom();
    Q_INVOKABLE void cut();
    Q_INVOKABLE void addBlur();

    // A clock with tenths, "m:ss.t": minutes never folded into hours, halves rounded
    // away from zero; a negative or non-finite time reads 0:00.0.
    static QString preciseClock(double seconds);
    // The voiceover button's tooltip for whether a voiceover is being recorded.
    static QString voiceoverHelp(bool recording);

signals:
    void changed();

private:
    QPointer<EditorModel> editor_;
};

} // namespace Surfaces
