#pragma once

#include "captions/CaptionsModel.h"
#include "capture/CursorTrack.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "edit/StripObject.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/KivoPlayer4.h"
#include "ui/editor/LookPanelModel.h"
#include "voiceover/VoiceoverModel.h"

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Surfaces
{

// The UUID an element's id text names (36 characters, either case); none otherwise.
std::optional<QUuid> parsedUuid(const QString& text);

// The selected strip object or clip. For a skip the id is its "skip-<ms>" id; for
// the other kinds the element's id as upper-case UUID text.
struct Selection {
    StripObject::Kind kind = StripObject::Kind::zoom;
    QString id;

    bool operator==(const Selection&) const = default;
};

// A handle on the preview picture held by a drag: where the press was and the
// handle's value when it began.
struct HandleDrag {
    enum class Handle { aim, move, resize };
    Handle handle = Handle::aim;
    QPointF press;
    std::pair<double, double> start;

    bool operator==(const HandleDrag&) const = default;
};

// The controller of one kivo open in the editor: the preview player and the look,
// captions and voiceover models it makes and owns, the selection and aiming, the
// toast, the debounced save, the editor's keys, the strip's drags and the editor's
// texts. Every edit goes through the document; this model decides which operation
// runs and keeps the player, selection and save in step. Main thread only.
class EditorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString made READ made WRITE setMade NOTIFY madeChanged)
    Q_PROPERTY(bool isAiming READ isAiming NOTIFY isAimingChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    // The selection's kind ("zoom", "skip", "clip", "blur", "voiceover") and id; empty without one.
    Q_PROPERTY(QString selectionKind READ selectionKind NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionID READ selectionID NOTIFY selectionChanged)
    Q_PROPERTY(QString toast READ toastText NOTIFY toastChanged)
    Q_PROPERTY(int toastSerial READ toastSerial NOTIFY toastChanged)
    Q_PROPERTY(QString saveProblem READ saveProblemText NOTIFY saveProblemChanged)
    Q_PROPERTY(QString removeLabel READ removeLabel NOTIFY selectionChanged)

public:
    // Which part of an object or clip a drag holds.
    enum class Grab { body, start, end };
    // The editor's keys; `delete_` is the Delete or Forward Delete key.
    enum class Key { space, delete_, escape, undo, redo };

    // One run of the summary line; strong runs are drawn emphasised.
    struct SummaryRun {
        QString text;
        bool strong = false;

        bool operator==(const SummaryRun&) const = default;
    };
    using SummaryPart = QList<SummaryRun>;

    // A strip object's drag: the object and its span when the drag began.
    struct ObjectDrag {
        StripObject object;
        Grab grab = Grab::body;
        double start = 0;
        double end = 0;
    };
    // A clip edge's drag: the clip and its span when the drag began.
    struct ClipDrag {
        QUuid id;
        Grab grab = Grab::body;
        double start = 0;
        double end = 0;
    };

    // `document` and `store` must outlive the model. `saveDelay` in seconds: edits
    // are written that long after the last change.
    EditorModel(KivoDocument& document, LookStore& store, const QString& title, const QString& made,
        const QStringList& notes, std::shared_ptr<VoiceoverRecording> recorder, CaptionsModel::Transcriber transcriber,
        double saveDelay, QObject* parent = nullptr);
    ~EditorModel() override;

    KivoDocument& document() const { return document_; }
    KivoPlayer4& player() const { return *player_; }
    LookPanelModel& look() const { return *look_; }
    CaptionsModel& captions() const { return *captions_; }
    VoiceoverModel& voiceover() const { return *voiceover_; }
    // Cuts every connection `receiver` holds to this editor, its player, document, captions
    // and voiceover: what a view model does before it follows another editor.
    void disconnectFrom(QObject* receiver) const;
    const QString& title() const { return title_; }
    const QString& made() const { return made_; }
    void setMade(const QString& made);
    const QStringList& notes() const { return notes_; }
    const std::optional<Selection>& selection() const { return selection_; }
    bool hasSelection() const { return selection_.has_value(); }
    QString selectionKind() const { return selection_ ? StripObject::rawValue(selection_->kind) : QString(); }
    QString selectionID() const { return selection_ ? selection_->id : QString(); }
    bool isAiming() const { return isAiming_; }
    const std::optional<QString>& toast() const { return toast_; }
    QString toastText() const { return toast_.value_or(QString()); }
    // Replaces the toast at once and restarts its timer; none hides it.
    void setToast(const std::optional<QString>& text);
    int toastSerial() const { return toastSerial_; }
    // The sentence of the last failed save; none once a save worked.
    std::optional<QString> saveProblem() const;
    QString saveProblemText() const { return saveProblem().value_or(QString()); }
    // Set by every change of the edits; the thumbnails are redrawn on leaving.
    bool editedSinceOpen() const { return editedSinceOpen_; }
    const std::optional<CursorTrack>& track() const { return track_; }

    // The drags in progress; the strip ends a clip drag itself (clearing clipDrag
    // and closing the document's gesture).
    std::optional<ObjectDrag> drag;
    std::optional<ClipDrag> clipDrag;

    // The editor's key for a press in the main window, none for any other: Space
    // alone while no text is edited, Backspace or Delete, Escape, Ctrl+Z for undo
    // and Ctrl+Shift+Z for redo.
    static std::optional<Key> key(QKeyCombination press, bool editingText);

    // How long a toast of `text` stays, in seconds.
    static double toastSeconds(const QString& text);

    // Writes the edits at once when they changed; call before dropping the model.
    void saveNow();
    void undo();

    void select(const std::optional<StripObject>& object);
    void select(const QUuid& clip);
    // True when the key was used.
    bool handle(Key key);

    std::optional<QUuid> selectedZoomID() const;
    std::optional<KivoClip> selectedClip() const;
    std::optional<StripObject> selectedObject() const;
    // The edits' strip objects, with the voiceover being recorded among them.
    QList<StripObject> stripObjects() const;

    // Edit gestures.
    QPointF pointer(double at) const;
    void addZoom(std::optional<double> at = std::nullopt);
    void addBlur();
    void cut();
    void removeSelected();
    void beginDrag(const StripObject& object, Grab grab);
    void dragObject(double delta);
    void beginClipDrag(const QUuid& id, Grab grab);
    void dragClipEnd(double delta);
    void endDrag();
    void dropBubble(KivoLook::Corner corner);

    // Texts.
    QList<SummaryPart> summaryParts() const;
    static QList<SummaryPart> summaryParts(const KivoEdits& edits, double duration, double played);
    static QString meta(const QString& made, double played, KivoLook::Shape shape);
    static QString levelText(double level);
    QString label(const StripObject& object) const;
    QString accessibilityLabel(const StripObject& object) const;
    QString removeLabel() const;

    // Where the captions list goes in the pane, clear of the captions on the picture.
    QRectF captionsListFrame(const EditorLayout& layout);

signals:
    // The document, captions or voiceover changed: views of the editor redraw.
    void changed();
    void madeChanged();
    void selectionChanged();
    void isAimingChanged();
    void toastChanged();
    void saveProblemChanged();

private:
    void editsChanged();
    void toastChanged_();
    void dropStaleSelection(const KivoEdits& edits);
    void setSelection(const std::optional<Selection>& selection);
    void setIsAiming(bool aiming);
    void aimPlayer();

    KivoDocument& document_;
    std::unique_ptr<KivoPlayer4> player_;
    std::unique_ptr<LookPanelModel> look_;
    std::unique_ptr<CaptionsModel> captions_;
    std::unique_ptr<VoiceoverModel> voiceover_;
    QString title_;
    QString made_;
    QStringList notes_;
    std::optional<Selection> selection_;
    bool isAiming_ = false;
    std::optional<QString> toast_;
    int toastSerial_ = 0;
    QTimer toastTimer_;
    int toastTimerSerial_ = 0; // the serial the running timer may clear
    bool editedSinceOpen_ = false;
    // The debounced save, with the document layer's wait while the kivos folder moves.
    std::unique_ptr<DocumentAutosave> autosave_;
    std::optional<CursorTrack> track_;
};

} // namespace Surfaces
