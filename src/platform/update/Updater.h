#pragma once

#include "platform/update/Appcast.h"
#include "platform/update/UpdateError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;

namespace platform
{
class Defaults;
}

namespace platform::update
{

// The numbers callers rely on, whatever the updater's inner working.
namespace checkKind
{
constexpr int userInitiated = 0;
constexpr int background = 1;
} // namespace checkKind
namespace choice
{
constexpr int skip = 0;
constexpr int install = 1;
constexpr int later = 2;
} // namespace choice
namespace stage
{
constexpr int notDownloaded = 0;
constexpr int downloaded = 1;
constexpr int installing = 2;
} // namespace stage

// What the updater asks of and tells the app. Every call comes on the main thread.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;
    using Parameter = QMap<QString, QString>; // "key" and "value"

    virtual QList<Parameter> feedParameters() { return {}; }
    // None lets the check run; an error refuses it.
    virtual std::optional<UpdateError> mayPerformCheck(int /*kind*/) { return std::nullopt; }
    virtual void didFindValidUpdate(const AppcastItem&) { }
    virtual void didNotFindUpdate(const std::optional<UpdateError>&) { }
    virtual void willDownloadUpdate(const AppcastItem&) { }
    virtual void didDownloadUpdate(const AppcastItem&) { }
    virtual void failedToDownloadUpdate(const AppcastItem&, const UpdateError&) { }
    virtual void userDidCancelDownload() { }
    virtual void willInstallUpdate(const AppcastItem&) { }
    virtual void userDidMakeChoice(int /*choice*/, const AppcastItem&, int /*stage*/) { }
    virtual void didAbort(const UpdateError&) { }
    virtual void didFinishCycle(int /*kind*/, const std::optional<UpdateError>&) { }
    virtual bool supportsGentleReminders() { return true; }
    // Whether a scheduled check may show the update it found now.
    virtual bool shouldShowScheduledUpdate(const AppcastItem&, bool /*immediateFocus*/) { return true; }
    virtual void willShowUpdate(bool /*handled*/, const AppcastItem&, int /*stage*/) { }
    // Takes the relaunch to run later (true), or lets it run now (false).
    virtual bool holdRelaunch(std::function<void()>) { return false; }
};

// The updater's windows: the offer, the progress, the install and relaunch. Answers go
// back through the replies; every call comes on the main thread.
class UpdateUserDriver
{
public:
    virtual ~UpdateUserDriver() = default;
    using Reply = std::function<void(int choice)>;

    // The offer of `item`: reply skip, install or later.
    virtual void showUpdateFound(const AppcastItem& item, int stage, Reply reply) = 0;
    // `cancel` stops the download.
    virtual void showDownloadStarted(const AppcastItem& item, std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(qint64 received, qint64 expected) = 0;
    virtual void showExtracting() = 0;
    // Reply install (install and relaunch now) or later (at the next quit).
    virtual void showReadyToInstall(const AppcastItem& item, Reply reply) = 0;
    virtual void showInstalling(const AppcastItem& item) = 0;
    virtual void showUpdateNotFound() = 0;
    virtual void showError(const UpdateError& error) = 0;
    // The cycle ended: whatever is shown goes away.
    virtual void dismiss() = 0;
    // A window of the cycle in progress comes forward.
    virtual void bringForward() { }
};

// A lock on one of the updater's own files or folders beside the prefix, held while it
// is in use, so that a sweep by another Kivo's launch leaves it alone. Released when it
// goes, and by the system when the process ends however it ends.
class HeldPath
{
public:
    HeldPath() = default;
    explicit HeldPath(const QString& path);
    HeldPath(HeldPath&& other) noexcept;
    HeldPath& operator=(HeldPath&& other) noexcept;
    ~HeldPath();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Removes what an earlier run of the updater left in `folder` (the prefix's parent):
// downloads and unpacked updates that no running Kivo holds and that belong to this
// user. What an install set aside is left alone: after a cut install it may hold the
// only copy of the files it replaced. Returns the names removed.
QStringList sweepLeftovers(const QString& folder);

struct UpdaterSettings {
    QUrl feedURL;
    QString currentVersion;
    QString prefix; // the installed prefix (its bin/kivo is relaunched)
    QByteArray publicKey; // the 32 raw bytes of the Ed25519 key the archives are signed with
    platform::Defaults* defaults = nullptr; // keeps the automatic-check switch and the skipped version
    QStringList relaunchArguments; // given to the relaunched program
    QString relaunchProgram = QStringLiteral("bin/kivo"); // relative to the prefix
    // Starts the relaunched program; by default detached, by its argument list.
    std::function<bool(const QString& program, const QStringList& arguments, QString* error)> startDetached;
    // Asks the app to end after a relaunch was started.
    std::function<void()> quit;
    int checkIntervalSeconds = 24 * 60 * 60;
    double transferTimeoutSeconds = 45;
};

// Kivo's self-update framework: the feed, the download, the signature check, the
// unpacking next to the prefix, the swap and the relaunch, with a daily background
// check. Main thread only.
class Updater : public QObject
{
    Q_OBJECT

public:
    static inline const QString kAutomaticChecksKey = QStringLiteral("updates.automaticChecks");
    static inline const QString kLastCheckKey = QStringLiteral("updates.lastCheckTime");
    static inline const QString kSkippedVersionKey = QStringLiteral("updates.skippedVersion");

    Updater(
        UpdaterSettings settings, UpdaterDelegate* delegate, UpdateUserDriver* userDriver, QObject* parent = nullptr);
    ~Updater() override;

    // Starts the updater: none, or why it cannot run (no signing key, a bad feed address,
    // no installed prefix).
    std::optional<UpdateError> start();
    bool isStarted() const { return started_; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // True while a check, download or install runs or is shown.
    bool sessionInProgress() const { return cycle_ != nullptr; }
    // False while the updater is not running.
    bool canCheckForUpdates() const { return started_; }

    // A check the person asked for: shows every step; during a cycle, brings it forward.
    void checkForUpdates();
    // A scheduled check: shows nothing unless an update is found.
    void checkForUpdatesInBackground();

    // An update unpacked and put off to the next quit is installed now, without a relaunch.
    void installPendingOnQuit();

    const UpdaterSettings& settings() const { return settings_; }
    // Where downloads and unpacked updates are written: the folder that holds the prefix.
    QString stagingParent() const;

private:
    struct Cycle;

    void beginCycle(int kind);
    void fetchFeed();
    void feedArrived();
    void offer(const AppcastItem& item);
    void answerOffer(int choice);
    void download();
    void downloadFinished();
    void verifyAndUnpack();
    void answerReady(int choice);
    void install(bool relaunch);
    void fail(const UpdateError& error, bool downloadPhase = false);
    void finish(const std::optional<UpdateError>& error);
    void cleanUp();
    void scheduleNext();
    QNetworkReply* get(const QUrl& url);
    UpdateError networkError(QNetworkReply* reply, const QUrl& url) const;

    UpdaterSettings settings_;
    UpdaterDelegate* delegate_;
    UpdateUserDriver* userDriver_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<Cycle> cycle_;
    QTimer schedule_;
    bool started_ = false;
    // An update unpacked and waiting for the next quit.
    QString pendingStaging_;
    HeldPath pendingHold_;
    std::optional<AppcastItem> pendingItem_;
};

} // namespace platform::update
