#pragma once

#include "library/KivoIdentityIndex.h"
#include "library/KivoSidecars.h"
#include "library/folders/KivoRecord.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class KivoGraph;
class QFileSystemWatcher;
class QThreadPool;

// The app's one live list of the kivos in the kivos folder: lists and tidies the
// folder, keeps the permanent ids reconciled, and re-lists when the folder changes.
// Main thread only.
class KivoStore : public QObject
{
    Q_OBJECT
public:
    static constexpr double strandedIdentityGrace = 600;
    // Camera movies and side files left without a movie wait as long as identities do:
    // a rename in a file manager leaves them behind for a moment.
    static constexpr double orphanedCameraGrace = 600;
    static constexpr double partialFileAge = 60;

    // One entry of a listing, as read without following links.
    struct Entry {
        QString name;
        qint64 size = -1; // -1 when unknown
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
        bool isRegularFile = false; // not a link, folder or device
        bool isLink = false;
        quint64 device = 0;
        quint64 inode = 0;
    };

    KivoStore(const QString& folder, KivoGraph* graph, QObject* parent = nullptr);
    // Waits for the id files still being written.
    ~KivoStore() override;

    // The app-wide store on the library folder.
    static KivoStore& shared();

    void refresh();
    void invalidate(const QString& kivoID);
    // The movie's length in seconds, measured once and cached; 0 when it cannot be read.
    double duration(const KivoRecord& record);

    // The base name of the recording being made, whose companions the tidying leaves alone.
    void setRecordingBase(const std::optional<QString>& base);

    const std::vector<KivoRecord>& kivos() const { return kivos_; }
    const KivosFolderState& folderState() const { return folderState_; }
    const KivoIdentityIndex& identities() const { return identities_; }
    const QString& folder() const { return folder_; }
    KivoGraph* graph() const { return graph_; }
    bool isWatching() const { return watcher_ != nullptr; }
    // How many reconciliations ran; for tests of the fingerprint.
    int reconciliations() const { return reconciliations_; }
    // Ids listed whose files are not written yet.
    qsizetype identitiesUnwritten() const { return pendingIdentities_.size(); }
    // The id a kivo without an id file is given: the same for the same movie file in
    // every listing and every process, so that it holds before its file is written.
    static QUuid firstIdentity(const QString& base, const Entry& movie);
    // The clock the tidying reads; tests move it forward.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    static void sweepStrandedIdentities(const QStringList& names, const QString& folder,
        QHash<QString, QDateTime>& firstSeenStranded, double grace, const QDateTime& now);
    static QSet<QString> identityFingerprint(const QList<Entry>& items, const QStringList& bases);
    // The folder's immediate entries, hidden ones skipped; none when it cannot be listed.
    static std::optional<QList<Entry>> list(const QString& folder, int* error = nullptr);

signals:
    void kivosChanged();
    void folderStateChanged();
    // What was measured of the kivo `id` (its length, its frames) no longer holds: its
    // movie was being written, or was replaced.
    void entryInvalidated(const QString& id);

private:
    bool heldBack_ = false; // a refresh came while the kivos folder was moving
    void watch();
    void stopWatching();
    void sweepPartials(const QList<Entry>& entries, const QDateTime& now);
    // An empty movie left by a recording killed before its first part was written, with
    // the tracks recorded beside it (`raw`: the recording's own movie).
    void removeEmptyMovie(const QString& base, const QString& name, bool raw);
    void tidyOrphanedCameras(const QStringList& displays, const QSet<QString>& youngEmpty, const QDateTime& now);
    void setFolderState(const KivosFolderState& state);
    KivoIdentityIndex reconcile(const QStringList& bases, const QList<Entry>& entries);
    KivoIdentity::Outcome mintAbsent(const QString& base, const QHash<QString, const Entry*>& byName);
    void writeIdentities();
    // `code` is 0 when the file was written, else the errno value of the failure.
    void identityWritten(const QString& base, const KivoIdentity& identity, int code,
        const std::optional<std::pair<qint64, QDateTime>>& stamp);

    struct CachedIdentity {
        qint64 size = -1;
        QDateTime modified;
        KivoIdentity::Reading reading;
    };

    QString folder_;
    KivoGraph* graph_ = nullptr;
    std::vector<KivoRecord> kivos_;
    KivosFolderState folderState_;
    KivoIdentityIndex identities_;
    KivoIdentityIndex::Report lastSaidIdentityReport_;
    std::optional<QSet<QString>> lastIdentityFingerprint_;
    QHash<QString, QDateTime> strandedIdentitiesSince_;
    QHash<QString, QDateTime> orphanedCamerasSince_;
    QHash<QString, double> durationCache_;
    QHash<QString, CachedIdentity> identityReadings_; // by id file name
    std::optional<QString> recordingBase_;
    QFileSystemWatcher* watcher_ = nullptr;
    QString watchedRealPath_;
    QTimer coalesce_;
    QTimer emptyRelist_;
    std::function<QDateTime()> now_;
    QDateTime bornAt_; // what was written before this is no recording of this run
    int reconciliations_ = 0;

    // Ids handed out before their files exist, by base; written one by one off the main
    // thread, each as durably as any id file.
    struct PendingIdentity {
        KivoIdentity identity;
        bool queued = false;
    };
    struct IdentityWrites;
    QHash<QString, PendingIdentity> pendingIdentities_;
    // Bases whose id file could not be written: tried again at each listing, on the spot.
    QSet<QString> failedIdentityWrites_;
    // The folder changed while the store's own id files were landing.
    bool relistAfterWrites_ = false;
    std::shared_ptr<IdentityWrites> writes_;
    std::unique_ptr<QThreadPool> writer_;
};
