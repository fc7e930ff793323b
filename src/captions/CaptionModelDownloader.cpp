#include "captions/CaptionModelDownloader.h"

#include "platform/log/Log.h"
#include "platform/tasks/Uptime.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <mutex>

using File = CaptionModelManifest::File;
using platform::tasks::Cancellation;

namespace
{

constexpr qint64 kSpareBytes = 1000000000;
// QNetworkReply::NetworkError codes.
constexpr int kConnectionClosed = QNetworkReply::RemoteHostClosedError;
constexpr int kOperationCanceled = QNetworkReply::OperationCanceledError;

} // namespace

// What a run shares with its downloader: the current attempt, and the way to hand
// a change to the main thread while the downloader still exists.
struct CaptionModelDownloader::Link {
    std::atomic<quint64> attempt { 0 };
    std::mutex mutex;
    QPointer<CaptionModelDownloader> owner;

    void post(std::function<void(CaptionModelDownloader&)> change)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        QPointer<CaptionModelDownloader> target = owner;
        QMetaObject::invokeMethod(
            owner.data(),
            [target, change = std::move(change)] {
                if (target)
                    change(*target);
            },
            Qt::QueuedConnection);
    }
};

// One run of the download, on a thread of its own. Its steps end with nothing
// (done), a failure, or none (it ended quietly: cancelled or no longer current).
class CaptionModelDownloader::Run
{
public:
    using Step = std::expected<void, std::optional<CaptionModelFailure>>;

    CaptionModelStore store;
    std::shared_ptr<CaptionModelTransport> transport;
    Preparer preparer;
    CaptionModelManifest::Bases bases;
    FreeBytes freeBytes;
    Sleep sleep;
    Log log;
    std::shared_ptr<Link> link;
    quint64 id = 0;

    void operator()(const Cancellation& task)
    {
        const Step outcome = download(task);
        if (outcome || !outcome.error())
            return;
        const CaptionModelFailure failure = *outcome.error();
        const quint64 run = id;
        link->post([failure, run](CaptionModelDownloader& owner) { owner.fail(failure, run); });
    }

private:
    bool stale() const { return link->attempt.load() != id; }
    bool ended(const Cancellation& task) const { return task.isCancelled() || stale(); }
    static Step quietly() { return std::unexpected(std::nullopt); }
    static Step stop(const CaptionModelFailure& failure) { return std::unexpected(failure); }

    void post(std::function<void(CaptionModelDownloader&)> change) const
    {
        const quint64 run = id;
        link->post([run, change = std::move(change)](CaptionModelDownloader& owner) {
            if (owner.isCurrent(run))
                change(owner);
        });
    }

    Step download(const Cancellation& task)
    {
        // No data folder at all is a failure to write, not a reason to stop the app.
        if (store.root.isEmpty())
            return stop(
                CaptionModelFailure::couldNotWrite(QStringLiteral("There is no folder for the caption model.")));
        const QString folder = store.modelFolder();
        if (const auto made = platform::files::makeFolder(folder); !made)
            return stop(CaptionModelFailure::couldNotWrite(made.error().message));

        const qint64 total = CaptionModelManifest::totalSize(store.files);
        const qint64 needed = total - store.bytesOnDisk() + kSpareBytes;
        if (const auto free = freeBytes(store.root); free && *free < needed)
            return stop(CaptionModelFailure::notEnoughSpace(needed, *free));

        for (const File& file : store.files) {
            if (const Step fetched = fetch(file, task); !fetched)
                return fetched;
        }
        if (stale())
            return quietly();

        post([](CaptionModelDownloader& owner) { owner.setPhase(Phase::preparing()); });
        if (const auto prepared = preparer(folder); !prepared) {
            if (stale())
                return quietly();
            return stop(CaptionModelFailure::couldNotPrepare(why(prepared.error())));
        }
        if (stale())
            return quietly();
        if (const auto marked = store.writeMarker(); !marked) {
            if (stale())
                return quietly();
            return stop(CaptionModelFailure::couldNotPrepare(why(marked.error())));
        }
        post([folder](CaptionModelDownloader& owner) {
            owner.setPhase(Phase::ready());
            owner.log_(QStringLiteral("Kivo captions: model ready at ") + folder);
        });
        return {};
    }

    // One file with its digest check: a mismatch is fetched once more, then fails.
    Step fetch(const File& file, const Cancellation& task)
    {
        const auto place = store.modelFile(file);
        const auto part = store.partialFile(file);
        if (!place || !part)
            return stop(CaptionModelFailure::couldNotWrite(
                QStringLiteral("The model file \"%1\" would lie outside the model folder.").arg(file.path)));
        if (CaptionModelStore::size(*place) == file.size)
            return {};
        if (ended(task))
            return quietly();
        if (const auto made = platform::files::makeFolder(QFileInfo(*part).absolutePath()); !made)
            return stop(CaptionModelFailure::couldNotWrite(made.error().message));

        for (int miss = 0; miss < 2; ++miss) {
            if (const Step fetched = bytes(file, *part, task); !fetched)
                return fetched;
            if (ended(task))
                return quietly();
            const qint64 have = store.bytesOnDisk();
            post([have](CaptionModelDownloader& owner) { owner.setPhase(Phase::checking(have)); });
            const auto verified = CaptionModelStore::verify(*part, file.check, file.size);
            if (ended(task))
                return quietly();
            if (verified && *verified) {
                (void)platform::files::removeFile(*place);
                if (const auto moved = platform::files::moveNoReplace(*part, *place); !moved)
                    return stop(CaptionModelFailure::couldNotWrite(moved.error().message));
                return {};
            }
            (void)platform::files::removeFile(*part);
            if (miss == 0)
                log(QStringLiteral("Kivo captions: model file failed its checksum, fetching it again (%1, miss %2)")
                        .arg(file.path)
                        .arg(miss + 1));
        }
        return stop(CaptionModelFailure::damaged(file.path));
    }

    // One file's bytes into its partial file, with retries. Every retry resumes
    // from the bytes already there; only a 416 or an over-long file starts over.
    Step bytes(const File& file, const QString& part, const Cancellation& task)
    {
        int retries = 0;
        for (;;) {
            const auto onDisk = CaptionModelStore::size(part);
            qint64 have = onDisk.value_or(0);
            if (have > file.size) {
                (void)platform::files::removeFile(part);
                have = 0;
            }
            // An empty file is complete only once its partial file exists.
            if (onDisk && have == file.size)
                return {};
            const qint64 base = store.bytesOnDisk() - have;
            const qint64 size = file.size;
            const auto progress = [this, base, size](qint64 written) {
                const qint64 now = base + std::min(written, size);
                const quint64 run = id;
                link->post([now, run](CaptionModelDownloader& owner) { owner.tick(now, run); });
            };

            std::optional<CaptionTransportFailure> error;
            const auto url = CaptionModelManifest::remoteURL(file, bases);
            if (!url) {
                error = CaptionNetError { QNetworkReply::ProtocolUnknownError,
                    QStringLiteral("The model's address is not a safe web address") };
            } else if (const auto fetched = transport->fetch(*url, have, size, part, progress, task); !fetched) {
                error = fetched.error();
            } else if (task.isCancelled()) {
                error = CaptionTransportCancelled {};
            } else {
                const qint64 got = CaptionModelStore::size(part).value_or(0);
                if (got == file.size)
                    return {};
                if (got < file.size) {
                    error = CaptionNetError { kConnectionClosed,
                        QStringLiteral("The connection closed before the whole file arrived") };
                } else {
                    error = CaptionTransportError::tooLong(
                        QStringLiteral("The partial file holds %1 bytes of a file of %2").arg(got).arg(file.size));
                }
            }

            if (std::holds_alternative<CaptionTransportCancelled>(*error))
                return quietly();
            if (auto* net = std::get_if<CaptionNetError>(&*error); net && net->code == kOperationCanceled) {
                if (ended(task))
                    return quietly();
                // Not our own cancel: the network layer ended a stalled transfer, which
                // is a time-out like any other.
                net->code = QNetworkReply::TimeoutError;
            }
            if (const auto* transport = std::get_if<CaptionTransportError>(&*error);
                transport && transport->kind == CaptionTransportError::Kind::tooLong) {
                // A server that sends more than the file holds sends damaged data; it
                // gets the same three tries as a dropped line. An over-long partial
                // file is started over at the loop's head.
                if (retries >= int(retryDelays.size()))
                    return stop(CaptionModelFailure::damaged(file.path));
                ++retries;
                continue;
            }
            if (const auto* transport = std::get_if<CaptionTransportError>(&*error)) {
                if (transport->kind == CaptionTransportError::Kind::write) {
                    const auto free = freeBytes(store.root);
                    if (free && *free < file.size - have) {
                        const qint64 total = CaptionModelManifest::totalSize(store.files);
                        return stop(
                            CaptionModelFailure::notEnoughSpace(total - store.bytesOnDisk() + kSpareBytes, *free));
                    }
                    return stop(CaptionModelFailure::couldNotWrite(transport->reason));
                }
                if (transport->status == 416) {
                    (void)platform::files::removeFile(part);
                    if (retries > 0)
                        return stop(CaptionModelFailure::server(416));
                    if (stale())
                        return quietly();
                    retries = 1;
                    continue;
                }
            }
            const auto passing = transient(*error);
            if (!passing)
                return stop(permanent(*error));
            if (retries >= int(retryDelays.size()))
                return stop(*passing);
            const double delay = retryDelays[size_t(retries)];
            log(QStringLiteral("Kivo captions: model download interrupted, retrying (%1)").arg(why(*error)));
            const QString note = QStringLiteral("Connection dropped, trying again in %1 s").arg(qint64(delay));
            post([note](CaptionModelDownloader& owner) { owner.setRetryNote(note); });
            const bool slept = sleep(delay, task);
            post([](CaptionModelDownloader& owner) { owner.setRetryNote(std::nullopt); });
            if (!slept || stale())
                return quietly();
            ++retries;
        }
    }
};

CaptionModelDownloader::CaptionModelDownloader(CaptionModelStore store,
    std::shared_ptr<CaptionModelTransport> transport, Preparer preparer, CaptionModelManifest::Bases bases,
    FreeBytes freeBytes, Sleep sleep, Log log, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , transport_(std::move(transport))
    , preparer_(std::move(preparer))
    , bases_(std::move(bases))
    , freeBytes_(std::move(freeBytes))
    , sleep_(std::move(sleep))
    , log_(std::move(log))
    , link_(std::make_shared<Link>())
{
    link_->owner = this;
}

CaptionModelDownloader::~CaptionModelDownloader()
{
    {
        std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
    }
    freshAttempt();
    if (run_)
        run_->cancel();
}

void CaptionModelDownloader::defaultLog(const QString& line)
{
    platform::log::write(line);
}

bool CaptionModelDownloader::isCurrent(quint64 id) const
{
    return link_->attempt.load() == id;
}

quint64 CaptionModelDownloader::freshAttempt()
{
    return ++link_->attempt;
}

void CaptionModelDownloader::setPhase(const Phase& phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void CaptionModelDownloader::setRetryNote(const std::optional<QString>& note)
{
    if (retryNote_ == note)
        return;
    retryNote_ = note;
    emit retryNoteChanged();
}

void CaptionModelDownloader::refresh()
{
    using Kind = Phase::Kind;
    if (phase_.kind == Kind::downloading || phase_.kind == Kind::checking || phase_.kind == Kind::preparing)
        return;
    if (store_.isInstalled()) {
        setPhase(Phase::ready());
        return;
    }
    store_.removeMarker();
    const qint64 have = store_.bytesOnDisk();
    setPhase(have > 0 ? Phase::paused(have) : Phase::notDownloaded());
}

std::shared_ptr<Cancellation> CaptionModelDownloader::start()
{
    using Kind = Phase::Kind;
    if (phase_.kind == Kind::downloading || phase_.kind == Kind::checking || phase_.kind == Kind::preparing
        || phase_.kind == Kind::ready)
        return nullptr;
    const quint64 id = freshAttempt();
    rate_ = {};
    setRetryNote(std::nullopt);
    setPhase(Phase::downloading(store_.bytesOnDisk()));
    Run run { store_, transport_, preparer_, bases_, freeBytes_, sleep_, log_, link_, id };
    run_ = platform::tasks::DetachedTask::start(std::move(run));
    return run_;
}

void CaptionModelDownloader::cancel()
{
    if (phase_.kind != Phase::Kind::downloading && phase_.kind != Phase::Kind::checking)
        return;
    freshAttempt();
    if (auto run = std::exchange(run_, nullptr))
        run->cancel();
    setRetryNote(std::nullopt);
    const qint64 have = store_.bytesOnDisk();
    setPhase(have >= 1 ? Phase::paused(have) : Phase::notDownloaded());
    log_(QStringLiteral("Kivo captions: model download paused by the person (%1 of %2 bytes kept)")
             .arg(have)
             .arg(totalSize()));
}

std::optional<qint64> CaptionModelDownloader::deleteModel()
{
    if (phase_.kind == Phase::Kind::preparing)
        return std::nullopt;
    freshAttempt();
    if (auto run = std::exchange(run_, nullptr))
        run->cancel();
    setRetryNote(std::nullopt);
    const qint64 used = store_.bytesUsed();
    if (const auto deleted = store_.deleteAll(); !deleted) {
        log_(QStringLiteral("Kivo captions: model could not be deleted (%1)").arg(deleted.error().message));
        // A refresh is refused while a phase of a run shows; the run is gone now.
        phase_ = Phase::notDownloaded();
        refresh();
        emit phaseChanged();
        return std::nullopt;
    }
    setPhase(Phase::notDownloaded());
    log_(QStringLiteral("Kivo captions: model deleted (%1 bytes freed)").arg(used));
    return used;
}

void CaptionModelDownloader::fail(const CaptionModelFailure& failure, quint64 id)
{
    if (!isCurrent(id))
        return;
    log_(failure.logLine());
    setPhase(Phase::failed(failure, store_.bytesOnDisk()));
    run_ = nullptr;
}

void CaptionModelDownloader::tick(qint64 bytes, quint64 id)
{
    if (!isCurrent(id))
        return;
    if (phase_.kind != Phase::Kind::downloading && phase_.kind != Phase::Kind::checking)
        return;
    const auto rate = rate_.sample(bytes, platform::tasks::uptimeSeconds());
    setPhase(Phase::downloading(bytes, rate));
}

std::optional<double> RateMeter::sample(qint64 bytes, double at)
{
    if (!last) {
        last = Sample { bytes, at };
        return rate;
    }
    const double dt = at - last->at;
    if (dt < 0.5)
        return rate;
    const double instant = double(std::max<qint64>(bytes - last->bytes, 0)) / dt;
    rate = rate ? instant * 0.3 + *rate * 0.7 : instant;
    last = Sample { bytes, at };
    return rate;
}

QString CaptionModelDownloader::why(const CaptionTransportFailure& error)
{
    if (const auto* net = std::get_if<CaptionNetError>(&error))
        return QStringLiteral("%1 [QNetworkReply %2]").arg(net->description).arg(net->code);
    if (const auto* transport = std::get_if<CaptionTransportError>(&error)) {
        if (transport->kind == CaptionTransportError::Kind::write)
            return transport->reason + QStringLiteral(" [KivoCaptions 1]");
        if (transport->kind == CaptionTransportError::Kind::tooLong)
            return transport->reason + QStringLiteral(" [KivoCaptions 4]");
        return QStringLiteral("The server answered HTTP %1 [KivoCaptions 2]").arg(transport->status);
    }
    return QStringLiteral("The download was cancelled [KivoCaptions 3]");
}

QString CaptionModelDownloader::why(const CaptionFailure::Passed& error)
{
    return QStringLiteral("%1 [%2 %3]").arg(error.description, error.domain).arg(error.code);
}

QString CaptionModelDownloader::why(const platform::files::FileError& error)
{
    return QStringLiteral("%1 [POSIX %2]").arg(error.message).arg(error.code);
}

std::optional<CaptionModelFailure> CaptionModelDownloader::transient(const CaptionTransportFailure& error)
{
    if (const auto* net = std::get_if<CaptionNetError>(&error)) {
        switch (net->code) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return CaptionModelFailure::offline(why(error));
        default:
            return std::nullopt;
        }
    }
    if (const auto* transport = std::get_if<CaptionTransportError>(&error)) {
        if (transport->kind == CaptionTransportError::Kind::http
            && (transport->status == 429 || (transport->status >= 500 && transport->status <= 599)))
            return CaptionModelFailure::server(transport->status);
    }
    return std::nullopt;
}

CaptionModelFailure CaptionModelDownloader::permanent(const CaptionTransportFailure& error)
{
    if (const auto* transport = std::get_if<CaptionTransportError>(&error);
        transport && transport->kind == CaptionTransportError::Kind::http)
        return CaptionModelFailure::server(transport->status);
    if (std::holds_alternative<CaptionNetError>(error))
        return CaptionModelFailure::offline(why(error));
    return CaptionModelFailure::couldNotWrite(why(error));
}

QString CaptionModelFailure::logLine() const
{
    switch (kind) {
    case Kind::notEnoughSpace:
        return QStringLiteral("Kivo captions: model download blocked (needs %1 bytes free, volume has %2)")
            .arg(needed)
            .arg(free);
    case Kind::offline:
        return QStringLiteral("Kivo captions: model download stopped (%1)").arg(text);
    case Kind::server:
        return QStringLiteral("Kivo captions: model download refused (HTTP %1)").arg(code);
    case Kind::damaged:
        return QStringLiteral("Kivo captions: model file failed its checksum twice (%1)").arg(text);
    case Kind::couldNotWrite:
        return QStringLiteral("Kivo captions: model file could not be written (%1)").arg(text);
    case Kind::couldNotPrepare:
        return QStringLiteral("Kivo captions: model would not load (%1)").arg(text);
    }
    return {};
}
