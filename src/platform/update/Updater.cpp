#include "platform/update/Updater.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/update/ArchiveUnpacker.h"
#include "platform/update/PrefixInstaller.h"
#include "platform/update/SignatureVerifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::update
{

struct Updater::Cycle {
    int kind = checkKind::background;
    QPointer<QNetworkReply> reply;
    QByteArray feed;
    bool feedTooLong = false;
    std::optional<AppcastItem> item;
    bool shown = false; // a window of this cycle is up
    QString downloadPath;
    HeldPath downloadHold;
    std::unique_ptr<QFile> download;
    qint64 received = 0;
    bool downloadTooLong = false;
    bool downloadWriteFailed = false;
    bool cancelled = false;
    QString staging;
    HeldPath stagingHold;
};

namespace
{

const char* const kRefusedRedirect = "kivoRefusedRedirect";

// Removes a folder the updater made; an empty path (QDir's current folder) is never one.
void removeTree(const QString& path)
{
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        QDir(path).removeRecursively();
}

QString uniqueName(const QString& folder, const QString& stem)
{
    return QDir(folder).filePath(stem + QUuid::createUuid().toString(QUuid::Id128).left(12));
}

} // namespace

HeldPath::HeldPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

HeldPath::HeldPath(HeldPath&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HeldPath::~HeldPath()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QStringList sweepLeftovers(const QString& folder)
{
    // The names download() and verifyAndUnpack() give: a download, or mkdtemp's six letters.
    const QRegularExpression ours(QStringLiteral("^\\.kivo-update-(download-[0-9a-f]+|[A-Za-z0-9]{6})$"));
    QStringList removed;
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        struct stat info {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid != ::geteuid()
            || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
            continue;
        // A running Kivo holds what it is downloading, unpacking or keeping for its quit.
        const HeldPath hold(path);
        if (!hold.held())
            continue;
        const bool gone = S_ISDIR(info.st_mode) ? QDir(path).removeRecursively() : QFile::remove(path);
        if (gone)
            removed << name;
        platform::log::write(gone
                ? QStringLiteral("Kivo: removed %1, an update an earlier run of Kivo left unfinished.").arg(path)
                : QStringLiteral("Kivo: could not remove %1, an update an earlier run of Kivo left unfinished.")
                      .arg(path));
    }
    return removed;
}

Updater::Updater(UpdaterSettings settings, UpdaterDelegate* delegate, UpdateUserDriver* userDriver, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , delegate_(delegate)
    , userDriver_(userDriver)
    , network_(std::make_unique<QNetworkAccessManager>())
{
    network_->setCookieJar(nullptr);
    schedule_.setSingleShot(true);
    connect(&schedule_, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater()
{
    // A transfer still running ends without telling anyone: the delegate may be going too.
    if (cycle_ && cycle_->reply) {
        QNetworkReply* reply = cycle_->reply;
        reply->disconnect(this);
        reply->abort();
    }
    cleanUp();
}

std::optional<UpdateError> Updater::start()
{
    if (!SignatureVerifier(settings_.publicKey).hasKey())
        return updaterError(
            codes::noPublicKey, QStringLiteral("The updater has no key to check update signatures with."));
    if (!isAllowedURL(settings_.feedURL))
        return updaterError(codes::badFeedAddress,
            QStringLiteral("The update feed address %1 is not a secure address.").arg(shownURL(settings_.feedURL)));
    if (settings_.prefix.isEmpty() || !QFileInfo(settings_.prefix).isDir())
        return updaterError(
            codes::badSetup, QStringLiteral("The installed folder %1 is missing.").arg(settings_.prefix));
    // An update put off to a quit that never came, or a download cut by the end of the
    // process, is not picked up again: the next check offers the update anew.
    sweepLeftovers(stagingParent());
    started_ = true;
    scheduleNext();
    return std::nullopt;
}

bool Updater::automaticallyChecksForUpdates() const
{
    if (!settings_.defaults)
        return true;
    return settings_.defaults->boolValue(kAutomaticChecksKey).value_or(true);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    if (settings_.defaults)
        settings_.defaults->set(kAutomaticChecksKey, on);
    scheduleNext();
}

void Updater::scheduleNext()
{
    schedule_.stop();
    if (!started_ || !automaticallyChecksForUpdates() || cycle_)
        return;
    const qint64 interval = qint64(std::max(60, settings_.checkIntervalSeconds)) * 1000;
    qint64 wait = interval;
    if (settings_.defaults) {
        const std::optional<double> last = settings_.defaults->doubleValue(kLastCheckKey);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A clock set back, or a time never stored, counts as a check due soon.
        if (last && *last <= double(now))
            wait = std::clamp<qint64>(qint64(*last) + interval - now, 0, interval);
        else
            wait = 0;
    }
    // Never straight after launch: the app settles first.
    schedule_.start(int(std::max<qint64>(wait, 60 * 1000)));
}

void Updater::checkForUpdates()
{
    beginCycle(checkKind::userInitiated);
}

void Updater::checkForUpdatesInBackground()
{
    beginCycle(checkKind::background);
}

void Updater::beginCycle(int kind)
{
    if (!started_)
        return;
    if (cycle_) {
        if (kind == checkKind::userInitiated && userDriver_)
            userDriver_->bringForward();
        return;
    }
    if (delegate_) {
        if (const std::optional<UpdateError> refusal = delegate_->mayPerformCheck(kind)) {
            delegate_->didAbort(*refusal);
            delegate_->didFinishCycle(kind, refusal);
            scheduleNext();
            return;
        }
    }
    schedule_.stop();
    cycle_ = std::make_unique<Cycle>();
    cycle_->kind = kind;
    fetchFeed();
}

QNetworkReply* Updater::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(settings_.transferTimeoutSeconds * 1000));
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        // Only to another address the updater may fetch: never down to plain http.
        if (isAllowedURL(to)) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty(kRefusedRedirect, shownURL(to));
            reply->abort();
        }
    });
    return reply;
}

UpdateError Updater::networkError(QNetworkReply* reply, const QUrl& url) const
{
    using namespace networkCodes;
    const QString where = shownURL(url);
    const QVariant refused = reply->property(kRefusedRedirect);
    if (refused.isValid())
        return UpdateError { kNetworkDomain, unsupportedURL,
            QStringLiteral("%1 sent Kivo on to %2, which is not a secure address.").arg(where, refused.toString()), {},
            0, nullptr };
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400 || (status > 0 && status != 200 && status != 206))
        return UpdateError { kNetworkDomain, status == 404 || status == 410 ? fileMissing : badServerResponse,
            QStringLiteral("%1 answered with status %2.").arg(where).arg(status), {}, 0, nullptr };
    int code = unknown;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        code = cannotConnect;
        break;
    case QNetworkReply::HostNotFoundError:
        code = cannotFindHost;
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        code = timedOut;
        break;
    case QNetworkReply::RemoteHostClosedError:
        code = connectionLost;
        break;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        code = notConnected;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        code = secureConnectionFailed;
        break;
    case QNetworkReply::ProtocolUnknownError:
        code = unsupportedURL;
        break;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
        code = fileMissing;
        break;
    default:
        break;
    }
    // Qt's own text names the whole address, query included: it is not passed on.
    return UpdateError { kNetworkDomain, code,
        QStringLiteral("Fetching %1 failed (network error %2).").arg(where).arg(int(reply->error())), {}, 0, nullptr };
}

QString Updater::stagingParent() const
{
    return QFileInfo(QDir::cleanPath(settings_.prefix)).absolutePath();
}

void Updater::fetchFeed()
{
    QUrl url = settings_.feedURL;
    QUrlQuery query(url);
    if (delegate_)
        for (const UpdaterDelegate::Parameter& pair : delegate_->feedParameters()) {
            const QString key = pair.value(QStringLiteral("key"));
            if (!key.isEmpty())
                query.addQueryItem(key, pair.value(QStringLiteral("value")));
        }
    url.setQuery(query);
    if (settings_.defaults)
        settings_.defaults->set(kLastCheckKey, double(QDateTime::currentMSecsSinceEpoch()));

    QNetworkReply* reply = get(url);
    cycle_->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (!cycle_ || cycle_->reply != reply)
            return;
        cycle_->feed += reply->read(kMaxFeedBytes + 1 - cycle_->feed.size());
        if (cycle_->feed.size() > kMaxFeedBytes) {
            cycle_->feedTooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (!cycle_ || cycle_->reply != reply)
            return;
        cycle_->reply = nullptr;
        if (cycle_->feedTooLong) {
            fail(updaterError(codes::feedUnreadable, QStringLiteral("The update feed is larger than a feed may be.")));
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            UpdateError error = updaterError(
                codes::feedFailed, QStringLiteral("The update feed at %1 could not be fetched.").arg(shownURL(url)));
            error.underlying = std::make_shared<UpdateError>(networkError(reply, url));
            fail(error);
            return;
        }
        cycle_->feed += reply->read(kMaxFeedBytes + 1 - cycle_->feed.size());
        feedArrived();
    });
}

void Updater::feedArrived()
{
    const std::optional<std::vector<AppcastItem>> items = parseAppcast(cycle_->feed);
    if (!items) {
        fail(updaterError(codes::feedUnreadable, QStringLiteral("The update feed is not a feed Kivo can read.")));
        return;
    }
    std::optional<AppcastItem> item = newestUpdate(*items, settings_.currentVersion);
    const QString skipped
        = settings_.defaults ? settings_.defaults->stringValue(kSkippedVersionKey).value_or(QString()) : QString();
    // A skipped version is offered again only when the person asks.
    if (item && cycle_->kind != checkKind::userInitiated && item->version == skipped)
        item.reset();
    if (!item) {
        UpdateError none = updaterError(
            codes::noUpdate, QStringLiteral("Kivo %1 is the newest version.").arg(settings_.currentVersion));
        if (delegate_)
            delegate_->didNotFindUpdate(none);
        if (cycle_->kind == checkKind::userInitiated && userDriver_)
            userDriver_->showUpdateNotFound();
        finish(none);
        return;
    }
    cycle_->item = item;
    if (delegate_)
        delegate_->didFindValidUpdate(*item);
    if (cycle_->kind != checkKind::userInitiated && delegate_ && !delegate_->shouldShowScheduledUpdate(*item, false)) {
        finish(std::nullopt);
        return;
    }
    offer(*item);
}

void Updater::offer(const AppcastItem& item)
{
    if (delegate_)
        delegate_->willShowUpdate(true, item, stage::notDownloaded);
    cycle_->shown = true;
    if (userDriver_)
        userDriver_->showUpdateFound(item, stage::notDownloaded, [this](int choice) { answerOffer(choice); });
    else
        answerOffer(choice::install);
}

void Updater::answerOffer(int answer)
{
    if (!cycle_ || !cycle_->item || cycle_->reply || cycle_->download)
        return;
    const AppcastItem item = *cycle_->item;
    if (delegate_)
        delegate_->userDidMakeChoice(answer, item, stage::notDownloaded);
    if (answer == choice::install) {
        download();
        return;
    }
    if (answer == choice::skip && settings_.defaults)
        settings_.defaults->set(kSkippedVersionKey, item.version);
    if (userDriver_)
        userDriver_->dismiss();
    finish(std::nullopt);
}

void Updater::download()
{
    const AppcastItem item = *cycle_->item;
    if (item.signature.isEmpty()) {
        fail(updaterError(
            codes::signatureMissing, QStringLiteral("The update %1 carries no signature.").arg(item.version)));
        return;
    }
    if (item.length > kMaxArchiveBytes) {
        fail(updaterError(codes::downloadFailed, QStringLiteral("The update is larger than an update may be.")), true);
        return;
    }
    if (delegate_)
        delegate_->willDownloadUpdate(item);
    cycle_->downloadPath = uniqueName(stagingParent(), QStringLiteral(".kivo-update-download-"));
    cycle_->download = std::make_unique<QFile>(cycle_->downloadPath);
    if (!cycle_->download->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        cycle_->download.reset();
        fail(updaterError(codes::installWriteFailed,
            QStringLiteral("The download could not be kept beside %1.").arg(settings_.prefix)));
        return;
    }
    cycle_->downloadHold = HeldPath(cycle_->downloadPath);
    if (userDriver_)
        userDriver_->showDownloadStarted(item, [this] {
            if (!cycle_ || !cycle_->reply)
                return;
            cycle_->cancelled = true;
            cycle_->reply->abort();
        });

    const qint64 limit = item.length > 0 ? item.length : kMaxArchiveBytes;
    QNetworkReply* reply = get(item.url);
    cycle_->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit] {
        if (!cycle_ || cycle_->reply != reply || !cycle_->download)
            return;
        const QByteArray chunk = reply->read(limit + 1 - cycle_->received);
        if (cycle_->received + chunk.size() > limit) {
            cycle_->downloadTooLong = true;
            reply->abort();
            return;
        }
        if (cycle_->download->write(chunk) != chunk.size()) {
            cycle_->downloadWriteFailed = true;
            reply->abort();
            return;
        }
        cycle_->received += chunk.size();
        if (userDriver_)
            userDriver_->showDownloadProgress(cycle_->received, cycle_->item->length);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (!cycle_ || cycle_->reply != reply)
            return;
        if (reply->error() == QNetworkReply::NoError && cycle_->download) {
            const QByteArray rest = reply->readAll();
            if (cycle_->received + rest.size() > (cycle_->item->length > 0 ? cycle_->item->length : kMaxArchiveBytes))
                cycle_->downloadTooLong = true;
            else if (cycle_->download->write(rest) != rest.size())
                cycle_->downloadWriteFailed = true;
            else
                cycle_->received += rest.size();
        }
        downloadFinished();
    });
}

void Updater::downloadFinished()
{
    QNetworkReply* reply = cycle_->reply;
    cycle_->reply = nullptr;
    const AppcastItem item = *cycle_->item;
    const bool flushed = cycle_->download->flush();
    cycle_->download->close();
    if (cycle_->cancelled) {
        if (delegate_)
            delegate_->userDidCancelDownload();
        if (userDriver_)
            userDriver_->dismiss();
        finish(std::nullopt);
        return;
    }
    if (cycle_->downloadWriteFailed || !flushed) {
        fail(updaterError(codes::installWriteFailed,
                 QStringLiteral("The download could not be written beside %1.").arg(settings_.prefix)),
            true);
        return;
    }
    if (cycle_->downloadTooLong) {
        fail(
            updaterError(codes::downloadFailed, QStringLiteral("The update sent more than its feed announced.")), true);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        UpdateError error = updaterError(
            codes::downloadFailed, QStringLiteral("The update at %1 could not be downloaded.").arg(shownURL(item.url)));
        // The network's own failure speaks for the download; a server's refusal of the
        // archive is the download's, not a missing feed.
        const int code = int(reply->error());
        if (status == 0 || (code > 0 && code < int(QNetworkReply::ContentAccessDenied))
            || reply->property(kRefusedRedirect).isValid())
            error.underlying = std::make_shared<UpdateError>(networkError(reply, item.url));
        else
            error.description
                = QStringLiteral("The update at %1 answered with status %2.").arg(shownURL(item.url)).arg(status);
        fail(error, true);
        return;
    }
    if (item.length > 0 && cycle_->received != item.length) {
        fail(updaterError(codes::downloadFailed,
                 QStringLiteral("The download ended after %1 of %2 bytes.").arg(cycle_->received).arg(item.length)),
            true);
        return;
    }
    if (delegate_)
        delegate_->didDownloadUpdate(item);
    verifyAndUnpack();
}

void Updater::verifyAndUnpack()
{
    const AppcastItem item = *cycle_->item;
    if (userDriver_)
        userDriver_->showExtracting();
    // Nothing of the archive is read before its signature checks out.
    if (!SignatureVerifier(settings_.publicKey).verifyFile(cycle_->downloadPath, item.signature)) {
        fail(updaterError(codes::signatureFailed,
            QStringLiteral("The signature of the update %1 does not match its archive.").arg(item.version)));
        return;
    }
    const QByteArray pattern = QFile::encodeName(QDir(stagingParent()).filePath(QStringLiteral(".kivo-update-XXXXXX")));
    QByteArray buffer = pattern;
    if (!::mkdtemp(buffer.data())) {
        fail(updaterError(codes::installWriteFailed,
            QStringLiteral("No staging folder could be made beside %1.").arg(settings_.prefix)));
        return;
    }
    cycle_->staging = QFile::decodeName(buffer);
    cycle_->stagingHold = HeldPath(cycle_->staging);
    if (const std::optional<QString> problem = unpackArchive(cycle_->downloadPath, cycle_->staging)) {
        fail(updaterError(codes::unpackFailed, QStringLiteral("The update could not be unpacked: ") + *problem + '.'));
        return;
    }
    QFile::remove(cycle_->downloadPath);
    cycle_->downloadPath.clear();
    cycle_->downloadHold = HeldPath();
    const std::optional<QString> version = versionAt(cycle_->staging);
    if (!version) {
        fail(updaterError(codes::installerFailed, QStringLiteral("The update does not say which version it holds.")));
        return;
    }
    if (!isNewerVersion(*version, settings_.currentVersion)) {
        fail(updaterError(codes::downgrade,
            QStringLiteral("The update holds Kivo %1, which is not newer than Kivo %2.")
                .arg(*version, settings_.currentVersion)));
        return;
    }
    if (userDriver_)
        userDriver_->showReadyToInstall(item, [this](int choice) { answerReady(choice); });
    else
        answerReady(choice::install);
}

void Updater::answerReady(int answer)
{
    if (!cycle_ || !cycle_->item || cycle_->staging.isEmpty())
        return;
    const AppcastItem item = *cycle_->item;
    if (delegate_)
        delegate_->userDidMakeChoice(answer, item, stage::installing);
    if (answer == choice::install) {
        install(true);
        return;
    }
    if (answer == choice::later) {
        // Kept unpacked for the next quit.
        removeTree(pendingStaging_);
        pendingStaging_ = cycle_->staging;
        pendingHold_ = std::move(cycle_->stagingHold);
        pendingItem_ = item;
        cycle_->staging.clear();
    } else if (answer == choice::skip && settings_.defaults) {
        settings_.defaults->set(kSkippedVersionKey, item.version);
    }
    if (userDriver_)
        userDriver_->dismiss();
    finish(std::nullopt);
}

void Updater::install(bool relaunch)
{
    const AppcastItem item = *cycle_->item;
    if (delegate_)
        delegate_->willInstallUpdate(item);
    if (userDriver_)
        userDriver_->showInstalling(item);
    const QString backup = uniqueName(stagingParent(), QStringLiteral(".kivo-update-old-"));
    if (const std::optional<QString> problem = swapIntoPrefix(cycle_->staging, settings_.prefix, backup)) {
        fail(updaterError(
            codes::installWriteFailed, QStringLiteral("The update could not be installed: ") + *problem + '.'));
        return;
    }
    removeTree(cycle_->staging);
    cycle_->staging.clear();
    platform::log::write(QStringLiteral("Kivo: installed Kivo %1 into %2.").arg(item.displayVersion, settings_.prefix));
    if (!relaunch) {
        finish(std::nullopt);
        return;
    }

    const QString program = QDir(settings_.prefix).filePath(settings_.relaunchProgram);
    const QStringList arguments = settings_.relaunchArguments;
    auto start = settings_.startDetached;
    auto quit = settings_.quit;
    auto relaunchNow = [program, arguments, start, quit]() -> std::optional<QString> {
        QString error;
        bool started = false;
        if (start) {
            started = start(program, arguments, &error);
        } else {
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            started = process.startDetached();
            error = process.errorString();
        }
        if (!started)
            return error;
        if (quit)
            quit();
        return std::nullopt;
    };
    if (delegate_ && delegate_->holdRelaunch([relaunchNow] {
            if (const auto error = relaunchNow())
                platform::log::write(QStringLiteral("Kivo: the updated Kivo could not be started: ") + *error);
        })) {
        if (userDriver_)
            userDriver_->dismiss();
        finish(std::nullopt);
        return;
    }
    if (const std::optional<QString> error = relaunchNow()) {
        fail(updaterError(codes::relaunchFailed, QStringLiteral("The updated Kivo could not be started: ") + *error));
        return;
    }
    if (userDriver_)
        userDriver_->dismiss();
    finish(std::nullopt);
}

void Updater::installPendingOnQuit()
{
    if (pendingStaging_.isEmpty())
        return;
    const QString backup = uniqueName(stagingParent(), QStringLiteral(".kivo-update-old-"));
    if (const std::optional<QString> problem = swapIntoPrefix(pendingStaging_, settings_.prefix, backup))
        platform::log::write(
            QStringLiteral("Kivo: the update put off to this quit could not be installed: ") + *problem);
    else
        platform::log::write(QStringLiteral("Kivo: installed Kivo %1 into %2 at quit.")
                                 .arg(pendingItem_->displayVersion, settings_.prefix));
    removeTree(pendingStaging_);
    pendingStaging_.clear();
    pendingHold_ = HeldPath();
    pendingItem_.reset();
}

void Updater::fail(const UpdateError& error, bool downloadPhase)
{
    if (delegate_) {
        if (downloadPhase && cycle_->item)
            delegate_->failedToDownloadUpdate(*cycle_->item, error);
        else
            delegate_->didAbort(error);
    }
    // A scheduled check that showed nothing fails without a window.
    if (userDriver_ && (cycle_->kind == checkKind::userInitiated || cycle_->shown))
        userDriver_->showError(error);
    finish(error);
}

void Updater::cleanUp()
{
    if (!cycle_)
        return;
    if (cycle_->download) {
        cycle_->download->close();
        cycle_->download.reset();
    }
    if (!cycle_->downloadPath.isEmpty())
        QFile::remove(cycle_->downloadPath);
    if (!cycle_->staging.isEmpty())
        removeTree(cycle_->staging);
}

void Updater::finish(const std::optional<UpdateError>& error)
{
    const int kind = cycle_ ? cycle_->kind : checkKind::background;
    cleanUp();
    cycle_.reset();
    if (delegate_)
        delegate_->didFinishCycle(kind, error);
    scheduleNext();
}

} // namespace platform::update
