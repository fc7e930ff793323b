#pragma once

#include "platform/update/Updater.h"
#include "recording/RecordingController.h"
#include "suite/SuiteInstallID.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace platform
{
class Defaults;
}

// The app's one driver of the self-update framework: it decides when a check may run
// (never while recording), keeps one status with a sentence for the person, knows the
// copies that can never update themselves, and turns every outcome of the framework
// into a status and a log line. Main thread only.
class UpdateChecker : public QObject, public platform::update::UpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
            checksAutomaticallyChanged)

public:
    struct Status {
        enum class Kind { idle, available, checking, upToDate, updating, failed, blocked, deferred };
        Kind kind = Kind::idle;
        QString version; // available: the version that can be installed
        QString sentence = {}; // updating, failed, blocked, deferred: what the person reads
        bool operator==(const Status&) const = default;

        static Status idle() { return {}; }
        static Status checking() { return { Kind::checking, {} }; }
        static Status upToDate() { return { Kind::upToDate, {} }; }
        static Status available(QString v) { return { Kind::available, std::move(v) }; }
        static Status updating(QString s) { return { Kind::updating, {}, std::move(s) }; }
        static Status failed(QString s) { return { Kind::failed, {}, std::move(s) }; }
        static Status blocked(QString s) { return { Kind::blocked, {}, std::move(s) }; }
        static Status deferred(QString s) { return { Kind::deferred, {}, std::move(s) }; }
    };

    static inline const QString kErrorDomain = QStringLiteral("com.norrix.kivo.updates");
    static const QString& recordingSentence();

    static UpdateChecker& shared();
    // A checker whose install id lives in `defaults` (the standard suite for shared()).
    explicit UpdateChecker(platform::Defaults& defaults, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Takes the framework's controller (held weakly) and blocks updates when this copy
    // can never update itself. `isInstalledApp` is false for a copy that is not the
    // installed kivo.
    void attach(platform::update::Updater* controller, bool isInstalledApp);
    void attach(platform::update::Updater* controller);
    // The framework refused to start with `error`.
    void failedToStart(const platform::update::UpdateError& error);
    // Follows the recording controller's phase from now on.
    void followRecordingState(RecordingController& recording = RecordingController::shared());
    // One phase as the follower delivers it.
    void notePhase(RecordingController::Phase::Kind phase);

    Status status() const { return status_; }
    // The only writer of the status: a blocked copy stays blocked for the rest of the run.
    void setStatus(Status status);
    std::optional<QDateTime> lastCheckedAt() const { return lastCheckedAt_; }
    QString statusLine() const;
    bool recordingInProgress() const { return recordingInProgress_; }

    bool checksAutomatically() const;
    void setChecksAutomatically(bool on);

    void check(bool silently);
    // Check for Updates…: a blocked or deferred answer is told in an alert.
    void checkFromMenu();
    // Install Kivo <version>….
    void installUpdate();

    static QString shortVersion(const QString& version);
    static std::optional<QString> selfUpdateBlocker(
        const QString& bundlePath, bool volumeIsReadOnly, bool isInstalledApp);
    static bool volumeIsReadOnly(const QString& path);
    static QString humanReason(const platform::update::UpdateError& error);
    static platform::update::UpdateError kivoError(const QString& sentence);

    // Shows the modal alert of checkFromMenu(): a message and its informative text, with
    // one button "OK". By default the lines go to the log.
    std::function<void(const QString& message, const QString& informative)> showAlert;
    // A relaunch held back while a recording runs; run when the recording ends.
    std::function<void()> postponedRelaunch;

    // The framework's callbacks.
    QList<Parameter> feedParameters() override;
    std::optional<platform::update::UpdateError> mayPerformCheck(int kind) override;
    void didFindValidUpdate(const platform::update::AppcastItem& item) override;
    void didNotFindUpdate(const std::optional<platform::update::UpdateError>& error) override;
    void willDownloadUpdate(const platform::update::AppcastItem& item) override;
    void didDownloadUpdate(const platform::update::AppcastItem& item) override;
    void failedToDownloadUpdate(
        const platform::update::AppcastItem& item, const platform::update::UpdateError& error) override;
    void userDidCancelDownload() override;
    void willInstallUpdate(const platform::update::AppcastItem& item) override;
    void userDidMakeChoice(int choice, const platform::update::AppcastItem& item, int stage) override;
    void didAbort(const platform::update::UpdateError& error) override;
    void didFinishCycle(int kind, const std::optional<platform::update::UpdateError>& error) override;
    bool supportsGentleReminders() override { return true; }
    bool shouldShowScheduledUpdate(const platform::update::AppcastItem& item, bool immediateFocus) override;
    void willShowUpdate(bool handled, const platform::update::AppcastItem& item, int stage) override;
    bool holdRelaunch(std::function<void()> relaunch) override;

signals:
    void statusChanged();
    void lastCheckedAtChanged();
    void checksAutomaticallyChanged();

private:
    void stampChecked();
    void settleNoUpdate(const std::optional<platform::update::UpdateError>& error);
    void userChoseInstall(const QString& version, int stage);
    void userChoseLater(const QString& version, int stage);
    void report(const platform::update::UpdateError& error, const QString& phase);
    void aborted(const platform::update::UpdateError& error);
    void finishedCycle(const std::optional<platform::update::UpdateError>& error);

    Status status_;
    std::optional<QDateTime> lastCheckedAt_;
    QPointer<platform::update::Updater> controller_;
    bool cycleIsUserInitiated_ = false;
    bool recordingInProgress_ = false;
    QMetaObject::Connection phaseFollower_;
    suite::SuiteInstallID installID_;
};
