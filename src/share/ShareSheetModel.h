#pragma once

#include "edit/KivoDocument.h"
#include "edit/KivoLook.h"
#include "library/folders/KivoRecord.h"
#include "share/ShareEngine.h"
#include "share/ShareModel.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Surfaces
{

// Where a share goes: into the chosen folder, or onto the clipboard.
enum class ShareHow { save, copy };

// What the sheet shows about the kivo.
struct ShareKivoInfo {
    QString title;
    double rawSeconds = 0; // never negative
    double outSeconds = 0; // after the edits
    int zooms = 0;
    int64_t rawBytes = 0; // never negative
    bool isPhoneKivo = false;

    bool operator==(const ShareKivoInfo&) const = default;
};

// A finished export.
struct ShareDone {
    QString url;
    int64_t bytes = 0;
    int64_t estimate = 0;
    bool copied = false;
    bool originalRemoved = false;

    bool operator==(const ShareDone&) const = default;
};

// What opens the sheet: the kivo open in the editor, its library entry and the title
// the sheet shows. The editor owns the document.
struct ShareTarget {
    QPointer<KivoDocument> document;
    std::optional<KivoRecord> record;
    QString title;
};

// Where the export stands.
class SharePhase
{
public:
    enum class Kind { choosing, exporting, done, failed, stopped };

    static SharePhase choosing() { return SharePhase(Kind::choosing); }
    static SharePhase exporting() { return SharePhase(Kind::exporting); }
    static SharePhase done(ShareDone result)
    {
        SharePhase phase(Kind::done);
        phase.done_ = std::move(result);
        return phase;
    }
    static SharePhase failed(QString sentence)
    {
        SharePhase phase(Kind::failed);
        phase.sentence_ = std::move(sentence);
        return phase;
    }
    static SharePhase stopped() { return SharePhase(Kind::stopped); }

    Kind kind() const { return kind_; }
    // `done`: the result.
    const ShareDone& result() const { return done_; }
    // `failed`: a whole sentence for the person.
    const QString& sentence() const { return sentence_; }

    bool operator==(const SharePhase&) const = default;

private:
    explicit SharePhase(Kind kind)
        : kind_(kind)
    {
    }
    Kind kind_;
    ShareDone done_;
    QString sentence_;
};

// The state behind the share sheet: the kivo open in the editor, what to make of it and
// where it goes, one export at a time through its engine, and the result. Main thread
// only. Every change, the engine's included, is announced by `changed`.
class ShareSheetModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString kivoName READ kivoName NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString footline READ footline NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString note READ noteText NOTIFY changed)
    Q_PROPERTY(QString enlargementNote READ enlargementNoteText NOTIFY changed)
    Q_PROPERTY(int phaseKind READ phaseKind NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)

public:
    // The app's hooks, all called on the main thread.
    struct Environment {
        ShareEngine::Environment engine;
        // Shows a file in the file manager.
        std::function<void(const QString& url)> reveal;
        // Lets the person pick a folder, starting in the one given; none when cancelled.
        std::function<std::optional<QString>(const QString& from)> chooseFolder;
        // The folder to offer.
        std::function<QString()> savedFolder;
        // Remembers a picked folder for next time.
        std::function<void(const QString& url)> rememberFolder;
        // A sentence when the remembered folder cannot be used.
        std::function<std::optional<QString>()> folderLoss;

        static Environment app();
    };

    // `engine` stands in for the one made over `environment.engine` (tests).
    explicit ShareSheetModel(
        Environment environment, std::unique_ptr<ShareEngine> engine = nullptr, QObject* parent = nullptr);
    ~ShareSheetModel() override;

    // The app's one sheet model, made on first use.
    static ShareSheetModel& shared();

    // Closes the sheet's window; the window sets it.
    std::function<void()> close = [] {};

    // Loads the sheet for a kivo: its document (kept, not owned), library entry and title.
    void load(KivoDocument* document, const std::optional<KivoRecord>& record, const QString& title);

    void chooseKind(ShareKind kind);
    void chooseQuality(ShareQuality quality);
    void chooseShape(KivoLook::Shape shape);
    void pickFolder();
    void share(ShareHow how);
    // While exporting: asks the engine to stop; otherwise nothing.
    void stop();
    // After a finished export: puts the file on the clipboard.
    void copyDone();
    // "Try again": back to the choices, as they were; nothing while exporting.
    void tryAgain();

    // Bytes the file is expected to take at `quality` (the chosen one when none).
    int64_t estimate(std::optional<ShareQuality> quality = std::nullopt) const;
    // The file's size in bytes; 0 when it cannot be read.
    static int64_t fileSize(const QString& url);

    QString kivoName() const;
    QString headline() const;
    QString detail() const;
    QString footline() const;
    double fraction() const;
    std::optional<QString> enlargementNote() const;

    const std::optional<ShareKivoInfo>& info() const { return info_; }
    ShareKind kind() const { return kind_; }
    ShareQuality quality() const { return quality_; }
    const SharePhase& phase() const { return phase_; }
    int phaseKind() const { return int(phase_.kind()); }
    const QString& folder() const { return folder_; }
    const QImage& poster() const { return poster_; }
    const std::optional<QSizeF>& recordedSize() const { return recordedSize_; }
    const std::optional<QString>& note() const { return note_; }
    QString noteText() const { return note_.value_or(QString()); }
    QString enlargementNoteText() const { return enlargementNote().value_or(QString()); }
    ShareEngine& engine() const { return *engine_; }
    const Environment& environment() const { return environment_; }
    // The sheet's window brings the folder panel: it hands it in here when it is made.
    void setChooseFolder(std::function<std::optional<QString>(const QString& from)> choose)
    {
        environment_.chooseFolder = std::move(choose);
    }
    KivoDocument* document() const { return document_; }
    const std::optional<KivoRecord>& record() const { return record_; }
    ShareHow pendingHow() const { return pendingHow_; }
    bool stopRequested() const { return stopRequested_; }
    bool engineRan() const { return engineRan_; }
    bool isSharing() const { return shareTask_; }
    // The staged poster of the loaded kivo is the one shown.
    bool drawnPosterShown() const { return drawnPosterShown_; }

signals:
    void changed();

private:
    void refreshFromDocument();
    void loadPicture(const QString& movieURL);
    void drawPoster();
    void finish(const ShareOutcome& outcome, ShareHow how);
    QString movieURL() const;
    KivoLook::Shape shape() const;
    bool exporting() const { return phase_.kind() == SharePhase::Kind::exporting; }

    Environment environment_;
    std::unique_ptr<ShareEngine> engine_;
    std::optional<ShareKivoInfo> info_;
    ShareKind kind_ = ShareKind::video;
    ShareQuality quality_ = ShareQuality::p1080;
    SharePhase phase_ = SharePhase::choosing();
    QString folder_;
    QImage poster_;
    std::optional<QSizeF> recordedSize_;
    std::optional<QString> note_;
    QPointer<KivoDocument> document_;
    std::optional<KivoRecord> record_;
    ShareHow pendingHow_ = ShareHow::save;
    bool shareTask_ = false;
    bool stopRequested_ = false;
    bool engineRan_ = false;
    QMetaObject::Connection documentWatch_;
    // Each poster drawing and picture load gets a number; only the latest may publish.
    int posterTask_ = 0;
    std::optional<KivoLook> posterLook_;
    // A staged poster of the loaded kivo has been shown.
    bool drawnPosterShown_ = false;
};

} // namespace Surfaces
