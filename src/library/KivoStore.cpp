#include "library/KivoStore.h"

#include "platform/text/SystemError.h"

#include "library/KivoGraph.h"
#include "library/KivosFolderMove.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/paths/Paths.h"
#include "platform/tasks/ProcessPools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThreadPool>
#include <QTimeZone>

#include <deque>
#include <mutex>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Milliseconds from 1970 to 2001-01-01, the reference date of the fingerprint's times.
constexpr qint64 kReferenceDateOffsetMs = 978307200000;

QString fold(const QString& name)
{
    return name.toCaseFolded();
}

// `name` ends with an ASCII `suffix` without regard to case. The last letter is tested
// first: the listing asks this of every entry, and most fail there. (No other
// character folds to the last letters used here, n and v.)
bool endsWithFolded(const QString& name, QLatin1StringView suffix)
{
    if (name.size() < suffix.size() || name.back().toLower() != QLatin1Char(suffix.back()))
        return false;
    return name.endsWith(suffix, Qt::CaseInsensitive);
}

QString describe(int code)
{
    return SystemError::text(code);
}

std::optional<QDateTime> toDate(const struct statx_timestamp& ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

double secondsOld(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date)
        return std::numeric_limits<double>::infinity(); // the distant past
    return double(date->msecsTo(now)) / 1000.0;
}

// Milliseconds since 2001-01-01: only the equality of two fingerprints matters, and
// whole numbers format faster than fractions at every listing.
QString referenceSeconds(const std::optional<QDateTime>& date)
{
    if (!date)
        return QStringLiteral("-1");
    return QString::number(date->toMSecsSinceEpoch() - kReferenceDateOffsetMs);
}

// A regular file at `path`, not followed through a link.
bool isRegularFile(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name space of the ids given to kivos before their files are written.
const QUuid kFirstIdentitySpace { 0x6b69766f, 0x1d5a, 0x4c3e, 0x9a, 0x41, 0x2f, 0x7e, 0x0b, 0x63, 0xd8, 0x15 };

struct MovieGroup {
    QString display;
    bool displayIsRawMaster = false;
    std::optional<KivoStore::Entry> raw;
    std::optional<KivoStore::Entry> staged;
    std::optional<KivoStore::Entry> camera;
    qint64 cameraBytes = 0;
};

} // namespace

// The id files waiting to be written, shared with the writing thread.
struct KivoStore::IdentityWrites {
    struct Job {
        QString base;
        KivoIdentity identity;
    };
    std::mutex lock;
    std::deque<Job> jobs;
    bool draining = false;
};

KivoStore::KivoStore(const QString& folder, KivoGraph* graph, QObject* parent)
    : QObject(parent)
    , folder_(QDir::cleanPath(folder))
    , graph_(graph)
    , identities_(KivoIdentityIndex::empty())
    , now_([] { return QDateTime::currentDateTimeUtc(); })
    , bornAt_(QDateTime::currentDateTimeUtc())
    , writes_(std::make_shared<IdentityWrites>())
    , writer_(std::make_unique<QThreadPool>())
{
    writer_->setMaxThreadCount(1);
    // The shared store lives until the end: the id files it has begun are written first.
    platform::tasks::keepUntilTheEnd(*writer_, platform::tasks::AtTheEnd::finish);
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(10);
    connect(&coalesce_, &QTimer::timeout, this, &KivoStore::refresh);
    emptyRelist_.setSingleShot(true);
    connect(&emptyRelist_, &QTimer::timeout, this, &KivoStore::refresh);
    // A listing held back while the folder moved is made once the move is over, and the
    // id files wait for it too.
    connect(&KivosFolderPause::instance(), &KivosFolderPause::resumed, this, [this] {
        if (std::exchange(heldBack_, false))
            refresh();
        writeIdentities();
    });
    QDir().mkpath(folder_);
    refresh();
    if (!watcher_)
        watch();
}

KivoStore::~KivoStore()
{
    writer_->waitForDone();
}

QUuid KivoStore::firstIdentity(const QString& base, const Entry& movie)
{
    const std::optional<QDateTime>& made = movie.created ? movie.created : movie.modified;
    const QByteArray name = base.toUtf8() + '\0' + QByteArray::number(movie.device) + '\0'
        + QByteArray::number(movie.inode) + '\0' + QByteArray::number(made ? made->toMSecsSinceEpoch() : -1);
    return QUuid::createUuidV5(kFirstIdentitySpace, name);
}

KivoIdentity::Outcome KivoStore::mintAbsent(const QString& base, const QHash<QString, const Entry*>& byName)
{
    if (const auto pending = pendingIdentities_.constFind(base); pending != pendingIdentities_.cend())
        return KivoIdentity::Outcome::minted(pending->identity.uuid);
    const Entry* movie = byName.value(base + QStringLiteral(".mov"));
    if (!movie)
        movie = byName.value(base + QStringLiteral(".staged.mov"));
    if (!movie)
        return KivoIdentity::mint(base, folder_, std::nullopt);
    QDateTime now = QDateTime::currentDateTimeUtc();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const KivoIdentity identity { firstIdentity(base, *movie), now };
    // The recording being made, and a kivo whose file could not be written, are written
    // on the spot, as any repair: the capture engine writes the former's id when it
    // finishes, and the latter's failure is said at once.
    const bool recording = recordingBase_ && fold(*recordingBase_) == fold(base);
    if (!recording && !failedIdentityWrites_.contains(base)) {
        pendingIdentities_.insert(base, PendingIdentity { identity, false });
        return KivoIdentity::Outcome::minted(identity.uuid);
    }
    const auto written = platform::files::writeAtomicallyNew(KivoIdentity::path(base, folder_), identity.encoded());
    if (!written) {
        if (written.error().code == EEXIST)
            return KivoIdentity::ensure(KivoIdentity::read(base, folder_), base, folder_);
        return KivoIdentity::Outcome::failed(written.error().message);
    }
    failedIdentityWrites_.remove(base);
    const KivoIdentity::Reading back = KivoIdentity::read(base, folder_);
    if (back.kind != KivoIdentity::Reading::Kind::identity || back.uuid != identity.uuid)
        return KivoIdentity::Outcome::failed(
            QStringLiteral("The identity was written to %1.id.json and did not read back. The kivos folder may be on a "
                           "volume that cannot store it.")
                .arg(base));
    return KivoIdentity::Outcome::minted(identity.uuid);
}

void KivoStore::writeIdentities()
{
    {
        const std::lock_guard hold(writes_->lock);
        for (auto it = pendingIdentities_.begin(); it != pendingIdentities_.end(); ++it) {
            if (!it->queued) {
                writes_->jobs.push_back({ it.key(), it->identity });
                it->queued = true;
            }
        }
        if (writes_->draining || writes_->jobs.empty() || KivosFolderPause::isPaused())
            return;
        writes_->draining = true;
    }
    writer_->start([this, writes = writes_, folder = folder_] {
        for (;;) {
            IdentityWrites::Job job;
            const KivosFolderPause::Write writing;
            {
                const std::lock_guard hold(writes->lock);
                // While the folder moves nothing is written into it; the store starts
                // again when the move is over. The pause is asked again under the lock,
                // as a move that ended since would find the writer still draining.
                if (writes->jobs.empty() || (!writing && KivosFolderPause::isPaused())) {
                    writes->draining = false;
                    return;
                }
                if (!writing)
                    continue;
                job = std::move(writes->jobs.front());
                writes->jobs.pop_front();
            }
            const QString path = KivoIdentity::path(job.base, folder);
            int code = 0;
            std::optional<std::pair<qint64, QDateTime>> stamp;
            // A kivo gone since its listing gets no id file.
            const bool gone = !isRegularFile(folder + u'/' + job.base + QStringLiteral(".mov"))
                && !isRegularFile(folder + u'/' + job.base + QStringLiteral(".staged.mov"));
            if (gone) {
                code = ENOENT;
            } else if (const auto written = platform::files::writeAtomicallyNew(path, job.identity.encoded());
                       !written) {
                code = written.error().code;
            } else {
                struct statx st {
                };
                if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                        STATX_SIZE | STATX_MTIME, &st)
                        == 0
                    && (st.stx_mask & STATX_SIZE) && (st.stx_mask & STATX_MTIME))
                    stamp = std::pair(qint64(st.stx_size), *toDate(st.stx_mtime));
            }
            QMetaObject::invokeMethod(
                this, [this, job, code, stamp] { identityWritten(job.base, job.identity, code, stamp); },
                Qt::QueuedConnection);
        }
    });
}

void KivoStore::identityWritten(const QString& base, const KivoIdentity& identity, int code,
    const std::optional<std::pair<qint64, QDateTime>>& stamp)
{
    const auto pending = pendingIdentities_.constFind(base);
    if (pending == pendingIdentities_.cend() || pending->identity.uuid != identity.uuid)
        return;
    pendingIdentities_.erase(pending);
    if (pendingIdentities_.isEmpty() && std::exchange(relistAfterWrites_, false))
        coalesce_.start(10);
    if (code == 0) {
        // The next reconciliation takes the file as written, without reading it again.
        if (stamp)
            identityReadings_.insert(base + QStringLiteral(".id.json"),
                CachedIdentity {
                    stamp->first, stamp->second, KivoIdentity::Reading::identity(identity.uuid, identity.mintedAt) });
        return;
    }
    if (code != ENOENT && code != EEXIST)
        failedIdentityWrites_.insert(base);
    // Another writer's id, a kivo gone, or a failure to say: the next listing reconciles.
    lastIdentityFingerprint_.reset();
    coalesce_.start(10);
}

KivoStore& KivoStore::shared()
{
    static KivoStore* store
        = new KivoStore(KivosFolderMove::libraryFolder(StorageRoot::direct(QDir::homePath())), &KivoGraph::shared());
    return *store;
}

void KivoStore::setRecordingBase(const std::optional<QString>& base)
{
    recordingBase_ = base;
}

std::optional<QList<KivoStore::Entry>> KivoStore::list(const QString& folder, int* error)
{
    const QByteArray native = QFile::encodeName(folder);
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        if (error)
            *error = errno;
        ::close(dirFd);
        return std::nullopt;
    }
    // Names the desktop hides besides dot files.
    QSet<QString> hidden;
    if (const auto listed = platform::files::readWhole(folder + QStringLiteral("/.hidden"), 1024 * 1024)) {
        for (const QByteArray& line : listed->split('\n'))
            hidden.insert(QFile::decodeName(line));
    }
    QList<Entry> entries;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        Entry entry;
        entry.name = QFile::decodeName(item->d_name);
        if (hidden.contains(entry.name))
            continue;
        struct statx st {
        };
        const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO;
        if (::statx(dirFd, item->d_name, AT_SYMLINK_NOFOLLOW, mask, &st) == 0) {
            entry.isLink = S_ISLNK(st.stx_mode);
            entry.isRegularFile = S_ISREG(st.stx_mode);
            // A link reports what it leads to, but the tidying never acts on it.
            if (entry.isLink && ::statx(dirFd, item->d_name, 0, mask, &st) != 0)
                st = {};
            if (st.stx_mask & STATX_SIZE)
                entry.size = qint64(st.stx_size);
            if (st.stx_mask & STATX_MTIME)
                entry.modified = toDate(st.stx_mtime);
            if (st.stx_mask & STATX_BTIME)
                entry.created = toDate(st.stx_btime);
            if (st.stx_mask & STATX_INO) {
                entry.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
                entry.inode = st.stx_ino;
            }
        }
        entries.append(entry);
    }
    ::closedir(dir);
    return entries;
}

void KivoStore::setFolderState(const KivosFolderState& state)
{
    if (state == folderState_)
        return;
    folderState_ = state;
    emit folderStateChanged();
}

void KivoStore::refresh()
{
    // While the folder moves, a kivo is seen half here: its movie without its id file, its
    // sidecars without their movie. The tidying would write new ids and park sidecars
    // into the move's way, so the listing waits until the move is over.
    if (KivosFolderPause::isPaused()) {
        heldBack_ = true;
        return;
    }
    const QDateTime now = now_();
    QHash<QString, KivoRecord> previous;
    for (const KivoRecord& record : kivos_) {
        if (!previous.contains(record.id))
            previous.insert(record.id, record);
    }

    int error = 0;
    const auto listed = list(folder_, &error);
    if (!listed) {
        const bool there = QFileInfo::exists(folder_) || QFileInfo(folder_).isSymLink();
        const QString reason = describe(error);
        setFolderState(there ? KivosFolderState::unreadable(reason) : KivosFolderState::missing());
        platform::log::write(QStringLiteral("Kivo: could not read the kivos folder at %1: %2").arg(folder_, reason));
        kivos_.clear();
        identities_ = KivoIdentityIndex::empty();
        lastIdentityFingerprint_.reset();
        emit kivosChanged();
        return;
    }
    const QList<Entry>& entries = *listed;
    setFolderState(KivosFolderState::readable());
    // After a relocation the same path can lead to another folder: watch that one.
    if (watcher_ && QFileInfo(folder_).canonicalFilePath() != watchedRealPath_)
        stopWatching();
    if (!watcher_)
        watch();

    sweepPartials(entries, now);

    QList<std::pair<KivoSidecars::Movie, const Entry*>> movies;
    for (const Entry& entry : entries) {
        // Movies are regular files: a folder or a link that carries a movie's name is not a kivo.
        if (!entry.isRegularFile)
            continue;
        if (const auto movie = KivoSidecars::movie(entry.name))
            movies.append({ *movie, &entry });
    }
    std::sort(
        movies.begin(), movies.end(), [](const auto& a, const auto& b) { return a.second->name < b.second->name; });

    QList<MovieGroup> groups;
    QHash<QString, int> groupIndex;
    QSet<QString> youngEmpty;
    std::optional<double> emptyDueIn;
    for (const auto& [movie, entry] : movies) {
        if (movie.role != KivoSidecars::Role::camera && entry->size <= 0) {
            // Only a movie left empty before this launch is a leftover: one made since may
            // be the recording under way (paused before its first part was written) or a
            // copy still arriving.
            const bool beforeLaunch = !entry->modified || *entry->modified <= bornAt_;
            const bool recording = recordingBase_ && fold(*recordingBase_) == fold(movie.base);
            const double old = secondsOld(entry->modified, now);
            if (beforeLaunch && !recording && old > partialFileAge && entry->isRegularFile) {
                removeEmptyMovie(movie.base, entry->name, movie.role == KivoSidecars::Role::raw);
                continue;
            }
            if (beforeLaunch && !recording)
                emptyDueIn = std::min(emptyDueIn.value_or(partialFileAge), partialFileAge - old);
            youngEmpty.insert(fold(movie.base));
            continue;
        }
        QString key = fold(movie.base);
        if (const auto it = groupIndex.constFind(key); it != groupIndex.cend()) {
            const MovieGroup& group = groups[*it];
            const bool taken = (movie.role == KivoSidecars::Role::raw && group.raw)
                || (movie.role == KivoSidecars::Role::staged && group.staged)
                || (movie.role == KivoSidecars::Role::camera && group.camera);
            if (taken)
                key = key + QChar(0) + movie.base;
        }
        int index = groupIndex.value(key, -1);
        if (index < 0) {
            index = int(groups.size());
            MovieGroup group;
            group.display = movie.base;
            groups.append(group);
            groupIndex.insert(key, index);
        }
        MovieGroup& group = groups[index];
        switch (movie.role) {
        case KivoSidecars::Role::raw:
            group.raw = *entry;
            if (!group.displayIsRawMaster) {
                group.display = movie.stem;
                group.displayIsRawMaster = true;
            }
            break;
        case KivoSidecars::Role::staged:
            group.staged = *entry;
            break;
        case KivoSidecars::Role::camera:
            group.camera = *entry;
            group.cameraBytes = std::max<qint64>(0, entry->size);
            break;
        }
    }

    std::vector<KivoRecord> records;
    QStringList orphans;
    QSet<QString> cursorTracks;
    for (const Entry& entry : entries) {
        if (entry.name.endsWith(QStringLiteral(".cursor.json")))
            cursorTracks.insert(entry.name);
    }
    for (const MovieGroup& group : groups) {
        if (!group.raw && !group.staged) {
            if (group.camera)
                orphans.append(group.display);
            continue;
        }
        KivoRecord record;
        record.id = group.display;
        if (group.raw)
            record.rawURL = folder_ + u'/' + group.raw->name;
        if (group.staged)
            record.stagedURL = folder_ + u'/' + group.staged->name;
        record.rawBytes = (group.raw ? std::max<qint64>(0, group.raw->size) : 0) + group.cameraBytes;
        record.stagedBytes = group.staged ? std::max<qint64>(0, group.staged->size) : 0;
        record.hasCursorTrack
            = group.raw && cursorTracks.contains(group.raw->name.chopped(4) + QStringLiteral(".cursor.json"));
        const Entry& master = group.raw ? *group.raw : *group.staged;
        record.createdAt = master.created ? *master.created : master.modified ? *master.modified : now;
        records.push_back(std::move(record));
    }
    tidyOrphanedCameras(orphans, youngEmpty, now);
    // A launch soon after a recording was killed sees its empty movie while it is young;
    // nothing else may change in the folder, so it is looked at again once it is not.
    if (emptyDueIn && !emptyRelist_.isActive())
        emptyRelist_.start(int(std::clamp(*emptyDueIn + 1, 1.0, partialFileAge + 1) * 1000));
    std::stable_sort(records.begin(), records.end(),
        [](const KivoRecord& a, const KivoRecord& b) { return a.createdAt > b.createdAt; });

    QStringList entryNames;
    for (const Entry& entry : entries)
        entryNames.append(entry.name);
    sweepStrandedIdentities(entryNames, folder_, strandedIdentitiesSince_, strandedIdentityGrace, now);

    QStringList bases;
    for (const KivoRecord& record : records)
        bases.append(record.id);
    const QSet<QString> fingerprint = identityFingerprint(entries, bases);
    if (fingerprint != lastIdentityFingerprint_ || !identities_.report.unresolved.isEmpty()) {
        identities_ = reconcile(bases, entries);
        lastIdentityFingerprint_ = fingerprint;
        ++reconciliations_;
    }
    for (KivoRecord& record : records) {
        const auto it = identities_.uuidsByBase.constFind(record.id);
        record.identity = it == identities_.uuidsByBase.cend() ? std::nullopt : std::optional<QUuid>(*it);
    }
    const KivoIdentityIndex::Report& report = identities_.report;
    if (report.needsSaying() && report != lastSaidIdentityReport_) {
        for (const QString& sentence : report.sentences())
            platform::log::write(sentence);
    }
    lastSaidIdentityReport_ = report;

    const bool changed = records != kivos_;
    kivos_ = std::move(records);

    // Measured lengths stay true to the files.
    QSet<QString> ids;
    for (const KivoRecord& record : kivos_) {
        ids.insert(record.id);
        const auto old = previous.constFind(record.id);
        if (old != previous.cend()
            && (old->rawBytes != record.rawBytes || old->stagedBytes != record.stagedBytes
                || old->stagedURL.has_value() != record.stagedURL.has_value()))
            durationCache_.remove(record.id);
    }
    for (auto it = durationCache_.begin(); it != durationCache_.end();)
        it = ids.contains(it.key()) ? std::next(it) : durationCache_.erase(it);

    if (changed)
        emit kivosChanged();
}

void KivoStore::removeEmptyMovie(const QString& base, const QString& name, bool raw)
{
    if (auto removed = platform::files::removeFile(folder_ + u'/' + name); !removed) {
        platform::log::write(QStringLiteral("Kivo: \"%1\" is empty and could not be removed: %2.")
                                 .arg(name, removed.error().message));
        return;
    }
    if (!raw) {
        platform::log::write(QStringLiteral("Kivo: \"%1\" was empty, so it was removed.").arg(name));
        return;
    }
    // The tracks recorded beside it belong to a movie that never got its first part.
    QStringList trashed;
    QStringList left;
    for (const QString& suffix : { QStringLiteral("cursor.json"), QStringLiteral("keys.json") }) {
        const QString side = base + u'.' + suffix;
        if (!isRegularFile(folder_ + u'/' + side))
            continue;
        // Only a real trash counts: the move fails, and the track stays, where there is none.
        if (platform::paths::moveToTrash(folder_ + u'/' + side))
            trashed.append(side);
        else
            left.append(side);
    }
    platform::log::write(
        QStringLiteral("Kivo: \"%1\" was empty: the recording that made it ended before its first two seconds were "
                       "written (Kivo was stopped or the computer went down), so nothing of it can play. It was "
                       "removed%2.%3")
            .arg(name,
                trashed.isEmpty() ? QString()
                                  : QStringLiteral(" and what was recorded beside it (%1) went to the Trash")
                                        .arg(trashed.join(QStringLiteral(", "))),
                left.isEmpty() ? QString()
                               : QStringLiteral(" What was recorded beside it (%1) could not be moved to the Trash, "
                                                "so it was left where it is.")
                                     .arg(left.join(QStringLiteral(", ")))));
}

void KivoStore::sweepPartials(const QList<Entry>& entries, const QDateTime& now)
{
    for (const Entry& entry : entries) {
        const KivoSidecars::Partial kind = KivoSidecars::partial(entry.name);
        // Only files of the exact partial names, never a folder or a link.
        if (kind == KivoSidecars::Partial::none || !entry.isRegularFile)
            continue;
        if (secondsOld(entry.modified, now) <= partialFileAge)
            continue;
        const QString path = folder_ + u'/' + entry.name;
        if (kind == KivoSidecars::Partial::partial) {
            platform::files::removeFile(path);
            continue;
        }
        if (const auto trashed = platform::paths::moveToTrash(path))
            platform::log::write(
                QStringLiteral("Kivo: \"%1\" is a finished file a publish left parked (the render that "
                               "was replacing it never landed), so it was moved to the Trash rather "
                               "than deleted.")
                    .arg(entry.name));
        else
            platform::log::write(QStringLiteral("Kivo: could not move the parked file \"%1\" to the Trash: %2. It was "
                                                "left where it is.")
                                     .arg(entry.name, trashed.error().message));
    }
}

void KivoStore::tidyOrphanedCameras(const QStringList& displays, const QSet<QString>& youngEmpty, const QDateTime& now)
{
    QHash<QString, QDateTime> stillOrphaned;
    for (const QString& display : displays) {
        const QString key = fold(display);
        // A recording whose movie is still empty, or still being made, keeps its camera.
        if (youngEmpty.contains(key) || (recordingBase_ && fold(*recordingBase_) == key))
            continue;
        const QDateTime since = orphanedCamerasSince_.value(key, now);
        if (secondsOld(since, now) < orphanedCameraGrace) {
            stillOrphaned.insert(key, since);
            continue;
        }
        // To the Trash, not deleted: a movie renamed in a file manager leaves these behind.
        // The id file is the stranded-identity sweep's business.
        for (const QString& suffix :
            { QStringLiteral("camera.mov"), QStringLiteral("cursor.json"), QStringLiteral("edits.json") }) {
            const QString path = folder_ + u'/' + display + u'.' + suffix;
            if (isRegularFile(path))
                platform::paths::moveToTrash(path);
        }
    }
    orphanedCamerasSince_ = stillOrphaned;
}

void KivoStore::sweepStrandedIdentities(const QStringList& names, const QString& folder,
    QHash<QString, QDateTime>& firstSeenStranded, double grace, const QDateTime& now)
{
    // Only movie names are ever looked up, so only they are folded.
    QSet<QString> listed;
    for (const QString& name : names) {
        if (endsWithFolded(name, QLatin1StringView(".mov")))
            listed.insert(fold(name));
    }
    QSet<QString> stillStranded;
    const int minutes = int(grace / 60);
    for (const QString& name : names) {
        if (!endsWithFolded(name, QLatin1StringView(".id.json")))
            continue;
        const QString base = name.chopped(8);
        const QString key = fold(base);
        if (base.isEmpty() || key.contains(QStringLiteral(".orphaned-"))
            || listed.contains(key + QStringLiteral(".mov")) || listed.contains(key + QStringLiteral(".staged.mov")))
            continue;
        const QString path = folder + u'/' + name;
        if (!isRegularFile(path))
            continue;
        stillStranded.insert(key);
        const bool known = firstSeenStranded.contains(key);
        if (!known)
            firstSeenStranded.insert(key, now);
        const QDateTime first = firstSeenStranded.value(key);
        if (secondsOld(first, now) < grace) {
            if (!known)
                platform::log::write(
                    QStringLiteral("Kivo: nothing named \"%1\" is in the kivos folder any more, but \"%2\" is still "
                                   "there, so it is being kept for %3 more minutes in case the movie was only moved or "
                                   "renamed in a file manager. Put the movie back under that exact name and every "
                                   "project clip using this kivo keeps working. Until then the name \"%1\" is refused "
                                   "as taken.")
                        .arg(base, name, QString::number(minutes)));
            continue;
        }
        if (const auto removed = platform::files::removeFile(path)) {
            stillStranded.remove(key);
            platform::log::write(
                QStringLiteral("Kivo: \"%1\" is the id of a kivo that has not been in the kivos folder "
                               "for %2 minutes, so it was removed. Left there it would have made the "
                               "name \"%3\" permanently unavailable to new kivos. A project clip that "
                               "referenced that kivo will now say the kivo is missing.")
                    .arg(name, QString::number(minutes), base));
        } else {
            platform::log::write(QStringLiteral("Kivo: \"%1\" belongs to no kivo and could not be removed (%2), so the "
                                                "name \"%3\" will keep being refused as taken. Delete that file from "
                                                "%4 by hand.")
                                     .arg(name, removed.error().message, base, folder));
        }
    }
    for (auto it = firstSeenStranded.begin(); it != firstSeenStranded.end();)
        it = stillStranded.contains(it.key()) ? std::next(it) : firstSeenStranded.erase(it);
}

QSet<QString> KivoStore::identityFingerprint(const QList<Entry>& items, const QStringList& bases)
{
    QSet<QString> fingerprint;
    fingerprint.reserve(bases.size() * 3);
    const QChar nul(0);
    for (const QString& base : bases)
        fingerprint.insert(QStringLiteral("kivo") + nul + base);
    for (const Entry& item : items) {
        if (endsWithFolded(item.name, QLatin1StringView(".id.json")))
            fingerprint.insert(QStringLiteral("id") + nul + item.name + nul + QString::number(item.size) + nul
                + referenceSeconds(item.modified));
        else if (KivoSidecars::movie(item.name))
            fingerprint.insert(QStringLiteral("mov") + nul + item.name + nul + referenceSeconds(item.created));
    }
    return fingerprint;
}

KivoIdentityIndex KivoStore::reconcile(const QStringList& bases, const QList<Entry>& entries)
{
    QHash<QString, const Entry*> byName;
    byName.reserve(entries.size());
    for (const Entry& entry : entries)
        byName.insert(entry.name, &entry);
    // An id file whose size and modification time are unchanged since the last
    // reconciliation holds what it held then; only the repairs' second reads go to the disk.
    QHash<QString, CachedIdentity> cache = std::exchange(identityReadings_, {});
    QSet<QString> readOnce;
    const auto read = [&](const QString& base, const QString& folder) {
        const QString name = base + QStringLiteral(".id.json");
        const Entry* entry = byName.value(name);
        const bool first = !readOnce.contains(base);
        readOnce.insert(base);
        if (first && entry && entry->isRegularFile && entry->modified) {
            const auto it = cache.constFind(name);
            if (it != cache.cend() && it->size == entry->size && it->modified == *entry->modified) {
                identityReadings_.insert(name, *it);
                return it->reading;
            }
        }
        const KivoIdentity::Reading reading = KivoIdentity::read(base, folder);
        // A file that could not be read is read again next time: making it readable
        // (its permissions, say) changes neither its size nor its modification time.
        if (first && entry && entry->isRegularFile && entry->modified
            && reading.kind != KivoIdentity::Reading::Kind::unreadable)
            identityReadings_.insert(name, CachedIdentity { entry->size, *entry->modified, reading });
        return reading;
    };
    const auto created = [&](const QString& movie) -> std::optional<QDateTime> {
        const Entry* entry = byName.value(movie);
        return entry ? entry->created : std::nullopt;
    };
    KivoIdentityIndex index = KivoIdentityIndex::reconcile(
        bases, folder_, read, created, [&](const QString& base) { return mintAbsent(base, byName); });
    // An id handed out that this listing did not keep (its kivo went) is forgotten; the
    // others' files are written from here on.
    for (auto it = pendingIdentities_.begin(); it != pendingIdentities_.end();) {
        const auto kept = index.uuidsByBase.constFind(it.key());
        if (kept == index.uuidsByBase.cend() || *kept != it->identity.uuid) {
            if (!it->queued) {
                it = pendingIdentities_.erase(it);
                continue;
            }
        }
        ++it;
    }
    writeIdentities();
    return index;
}

double KivoStore::duration(const KivoRecord& record)
{
    if (const auto it = durationCache_.constFind(record.id); it != durationCache_.cend())
        return *it;
    const std::optional<QString> movie = record.stagedURL ? record.stagedURL : record.rawURL;
    double length = 0;
    if (movie) {
        if (const auto info = platform::media::probeMovie(*movie);
            info && std::isfinite(info->durationSeconds) && info->durationSeconds > 0)
            length = info->durationSeconds;
    }
    durationCache_.insert(record.id, length);
    return length;
}

void KivoStore::invalidate(const QString& kivoID)
{
    durationCache_.remove(kivoID);
    refresh();
    emit entryInvalidated(kivoID);
}

void KivoStore::watch()
{
    const int fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        platform::log::write(QStringLiteral("Kivo: cannot watch the kivos folder at %1 (%2); the library will re-list "
                                            "when it comes back.")
                                 .arg(folder_, describe(errno)));
        return;
    }
    ::close(fd);
    auto* watcher = new QFileSystemWatcher(this);
    if (!watcher->addPath(folder_)) {
        platform::log::write(QStringLiteral("Kivo: cannot watch the kivos folder at %1 (%2); the library will re-list "
                                            "when it comes back.")
                                 .arg(folder_, QStringLiteral("the system refused to watch it")));
        delete watcher;
        return;
    }
    watchedRealPath_ = QFileInfo(folder_).canonicalFilePath();
    // inotify tells a watched folder's own rename only to its parent's watch.
    const QString parent = QFileInfo(folder_).absolutePath();
    if (parent != folder_)
        watcher->addPath(parent);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this, watcher](const QString& path) {
        if (watcher != watcher_)
            return;
        const bool gone = !watcher->directories().contains(folder_) || !QFileInfo(folder_).isDir()
            || QFileInfo(folder_).canonicalFilePath() != watchedRealPath_;
        if (path != folder_ && !gone)
            return; // a neighbour of the folder changed
        // The folder itself went, or was renamed: stop; a later listing watches anew.
        if (gone)
            stopWatching();
        // While the store's own id files land one by one (thousands, for a folder of
        // kivos that carry none), their events are gathered into a listing every five
        // seconds and one when the last has landed, rather than one listing per file.
        if (pendingIdentities_.isEmpty() || gone) {
            coalesce_.start(10);
        } else {
            relistAfterWrites_ = true;
            if (!coalesce_.isActive())
                coalesce_.start(5000);
        }
    });
    watcher_ = watcher;
}

void KivoStore::stopWatching()
{
    if (!watcher_)
        return;
    watcher_->deleteLater();
    watcher_ = nullptr;
    watchedRealPath_.clear();
}
