#pragma once

#include "edit/DocumentEdits.h"
#include "edit/KivoEdits.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The open edit document of one kivo: its edits in memory with undo and redo,
// drags that count as one undo step, a dirty flag, and saving back to the
// edits file. Main thread only. While a kivo is open its document is the only
// writer of its edits file.
//
// Every edit operation goes through change(): a copy of the edits is changed,
// and only a copy that differs is published (editsChanged), marks the document
// dirty and becomes one undo step (or part of the open gesture's step).
class KivoDocument : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY isDirtyChanged)

public:
    // Earlier states kept for undo; each is a whole copy of the edits.
    static constexpr qsizetype kMaxUndoStates = 80;

    class OpenResult
    {
    public:
        enum class Kind { opened, refused };

        Kind kind() const { return kind_; }
        // The new document (the caller owns it) for `opened`.
        std::unique_ptr<KivoDocument>& document() { return document_; }
        // The sentence for the person for `refused`.
        const QString& sentence() const { return sentence_; }

    private:
        friend class KivoDocument;
        Kind kind_ = Kind::refused;
        std::unique_ptr<KivoDocument> document_;
        QString sentence_;
    };

    // The outcome of cutting a clip at the playhead: the new right-hand clip, or a
    // sentence for the person.
    class SplitResult
    {
    public:
        enum class Kind { split, refused };

        static SplitResult split(const QUuid& right) { return SplitResult(Kind::split, right, {}); }
        static SplitResult refused(const QString& sentence) { return SplitResult(Kind::refused, {}, sentence); }

        Kind kind() const { return kind_; }
        const QUuid& right() const { return right_; }
        const QString& sentence() const { return sentence_; }

        bool operator==(const SplitResult&) const = default;

    private:
        SplitResult(Kind kind, const QUuid& right, const QString& sentence)
            : kind_(kind)
            , right_(right)
            , sentence_(sentence)
        {
        }
        Kind kind_;
        QUuid right_;
        QString sentence_;
    };

    struct SaveFailure {
        QString sentence;
        bool operator==(const SaveFailure&) const = default;
    };

    // Reads the edits file beside the movie. A file of a newer format refuses
    // (firstEdit is not called); a missing or unreadable file opens with
    // firstEdit(), the kivo's automatic edit, called at most once.
    static OpenResult open(
        const QString& movieURL, double duration, bool isPhoneKivo, const std::function<KivoEdits()>& firstEdit);

    ~KivoDocument() override;

    const QString& movieURL() const { return movieURL_; }
    double duration() const { return duration_; }
    bool isPhoneKivo() const { return isPhoneKivo_; }
    const KivoEdits& edits() const { return edits_; }
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    bool isDirty() const { return isDirty_; }

    // Writes the current edits. Always writes, dirty or not. When the file the
    // document opened over could not be read, it is first kept under an
    // ".unreadable" name so that the person's edits in it are not replaced.
    std::expected<void, SaveFailure> save();

    void undo();
    void redo();
    // Bracket a drag so that it becomes one undo step.
    void beginGesture();
    void endGesture();
    bool inGesture() const { return gestureStart_.has_value(); }

    // Trims: the kept range, and its ends.
    RawRange trimRange() const;
    void setTrimIn(double t);
    void setTrimOut(double t);

    // Clips.
    std::optional<KivoClip> clip(const QUuid& id) const;
    void setClipStart(const QUuid& id, double t);
    void setClipEnd(const QUuid& id, double t);
    SplitResult splitClip(double at);
    void moveClip(const QUuid& id, qsizetype position);
    std::optional<QString> deleteClip(const QUuid& id);

    // Zooms.
    std::optional<ZoomBlock> zoom(const QUuid& id) const;
    QUuid addZoom(double at, QPointF center);
    // `followAt`, when given, answers the pointer position at a raw time; an
    // unaimed zoom's centre follows it.
    void moveZoom(const QUuid& id, double toStart, const std::function<QPointF(double)>& followAt = {});
    void setZoomSpan(const QUuid& id, double start, double end);
    void aimZoom(const QUuid& id, double x, double y);
    void setZoomLevel(const QUuid& id, ZoomLevel level);
    void removeZoom(const QUuid& id);

    // Dead-air skips, found by their "skip-<ms>" id.
    std::optional<SkipDecision> skip(const QString& id) const;
    void setPauseSpeed(const QString& id, PauseSpeed speed);
    // The skip's new id, which follows its new start.
    std::optional<QString> setPauseSpan(const QString& id, double start, double end);

    // Blur regions.
    std::optional<MaskRegion> blur(const QUuid& id) const;
    QUuid addBlur(double at);
    void moveBlur(const QUuid& id, double x, double y);
    void resizeBlur(const QUuid& id, double w, double h);
    void setBlurSpan(const QUuid& id, double start, double end);
    void removeBlur(const QUuid& id);

    // Voiceovers. Removing one leaves its audio file on disk.
    bool addVoiceover(const Voiceover& voiceover);
    void moveVoiceover(const QUuid& id, double toStart);
    void removeVoiceover(const QUuid& id);

    // Look and captions.
    void setLook(const std::function<void(KivoLook&)>& mutation);
    std::optional<QString> setShape(KivoLook::Shape shape);
    void applyLook(const KivoLook& look);
    void setCaptionsFile(const std::optional<QString>& name);

signals:
    void editsChanged();
    void canUndoChanged();
    void canRedoChanged();
    void isDirtyChanged();

private:
    KivoDocument(const QString& movieURL, double duration, bool isPhoneKivo, const KivoEdits& edits);

    void change(const std::function<void(KivoEdits&)>& mutation);
    void record(const KivoEdits& previous);
    void publish(KivoEdits edits);
    void setDirty(bool dirty);
    void updateFlags(bool hadUndo, bool hadRedo);
    std::expected<void, SaveFailure> keepUnreadableFile();
    SaveFailure saveFailure(const QString& description) const;

    double clampTime(double t) const;
    RawRange clipRange(double at) const;
    RawRange span(double a, double b) const;
    RawRange timelineReach(const QUuid& id) const;
    void changeClips(const std::vector<KivoClip>& clips);
    double startInClip(double at, RawRange& clipAt) const;

    const QString movieURL_;
    const double duration_;
    const bool isPhoneKivo_;
    KivoEdits edits_;
    bool isDirty_ = false;
    std::vector<KivoEdits> undoStack_; // oldest first
    std::vector<KivoEdits> redoStack_; // oldest first
    std::optional<KivoEdits> gestureStart_;
    // The edits file as it was when it could not be read at open, until a save
    // has kept it aside.
    bool unreadableFileOnDisk_ = false;
};

// The debounced save of an open document: a burst of edits (a drag, a slider)
// writes the edits file once, `delay` after the last change. Main thread only.
// A failed save is kept as saveProblem, logged, and tried again on the next
// change or saveNow().
class DocumentAutosave : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)

public:
    // Holds the document weakly: a document that goes away saves nothing more.
    DocumentAutosave(KivoDocument* document, std::chrono::milliseconds delay, QObject* parent = nullptr);

    // Restarts the wait; the save runs after `delay` without a new change.
    void scheduleSave();
    // Saves at once when the document is dirty (call before dropping it).
    void saveNow();
    bool isPending() const { return timer_.isActive(); }

    // Plain text: it holds the movie's name. Empty when the last save worked.
    const QString& saveProblem() const { return saveProblem_; }

signals:
    void saveProblemChanged();

private:
    QPointer<KivoDocument> document_;
    QTimer timer_;
    QString saveProblem_;
};
