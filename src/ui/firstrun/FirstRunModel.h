#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/permissions/Permissions.h"

class ScreenGrant;
namespace platform
{
class Defaults;
}

namespace Surfaces
{

// Shared with the record panel: the display is still refused after Turn on and a relaunch.
inline const QString removeAndAddSentence = QStringLiteral(
    "Kivo still can’t see your screen: this X display lacks its MIT-SHM or Composite extension, and a relaunch "
    "does not add it. Turn both on in the X server's configuration, restart the desktop session, then open Kivo "
    "again.");

enum class PermissionKind { screen, mic, camera };

namespace PermissionKinds
{
const std::vector<PermissionKind>& allCases();
QString rawValue(PermissionKind kind);
std::optional<PermissionKind> fromRawValue(const QString& raw);
// The title in the view and in log lines.
QString title(PermissionKind kind);
} // namespace PermissionKinds

// `missing`: the machine has no such device at all, which no permission changes.
enum class PermissionRow { ask, on, off, reopen, removeAndAdd, missing };

namespace PermissionRows
{
// The case name, as log lines and the view write it.
QString name(PermissionRow row);
} // namespace PermissionRows

struct FirstRunState {
    int step = 0; // 0 hello, 1 permissions
    PermissionRow screen = PermissionRow::ask;
    PermissionRow mic = PermissionRow::ask;
    PermissionRow camera = PermissionRow::ask;
    bool relaunchFailed = false;

    bool operator==(const FirstRunState&) const = default;

    PermissionRow row(PermissionKind kind) const;
    // Why "Record your first kivo" is or is not usable; none when it is.
    std::optional<QString> recordFootnote() const;
    // A row's fix line as plain text, for its accessibility label.
    static QString fixSentence(PermissionKind kind);
    // What a `missing` row says.
    static QString missingSentence(PermissionKind kind);
};

// The first run's model: reads the three permissions once a second while its window is
// up, and carries out what the view's buttons ask. Main thread only.
class FirstRunModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stateChanged)
    Q_PROPERTY(QString screen READ screenName NOTIFY stateChanged)
    Q_PROPERTY(QString mic READ micName NOTIFY stateChanged)
    Q_PROPERTY(QString camera READ cameraName NOTIFY stateChanged)
    Q_PROPERTY(bool relaunchFailed READ relaunchFailed NOTIFY stateChanged)
    Q_PROPERTY(QString recordFootnote READ recordFootnoteText NOTIFY stateChanged)
    Q_PROPERTY(QString kivosCrumb READ kivosCrumb NOTIFY kivosFolderChanged)
    Q_PROPERTY(QString removeAndAddSentence READ removeAndAddSentence CONSTANT)

public:
    using Status = platform::permissions::Status;

    static inline const QString kDone = QStringLiteral("kivo4.firstRun.done");
    static inline const QString kResumeStep = QStringLiteral("kivo4.firstRun.resumeStep");
    static inline const QString kPermissionsDismissedVersion
        = QStringLiteral("kivo4.firstRun.permissionsDismissedVersion");
    static inline const QString kAskedScreen = QStringLiteral("kivo4.firstRun.askedScreen");
    static inline const QString kMicEnabled = QStringLiteral("micEnabled");
    static inline const QString kRecordPanelTip
        = QStringLiteral("Press Record. Do anything. Then press Stop in the tray.");

    FirstRunModel(platform::Defaults& defaults, ScreenGrant& screenGrant, QObject* parent = nullptr);
    ~FirstRunModel() override;

    // The one instance of the app, made on first use with the app's own readers.
    static FirstRunModel& shared();

    // Replaceable readers and actions; the defaults answer from the platform layers.
    std::function<bool()> readScreen;
    std::function<void()> requestScreen;
    std::function<Status()> readMic;
    std::function<Status()> readCamera;
    std::function<void()> requestMic;
    std::function<void()> requestCamera;
    // Whether the machine has a microphone, a camera, at all.
    std::function<bool()> micPresent;
    std::function<bool()> cameraPresent;
    // Whether openSettingsPane opens something real for a row; its button shows only then.
    std::function<bool(PermissionKind)> settingsPaneExists;
    std::function<void(PermissionKind)> openSettingsPane;
    // Schedules a new run and asks this one to end; false when none could be started.
    std::function<bool()> relaunch;
    std::function<void()> close;
    std::function<void()> bringForward;
    std::function<void()> onFinish;
    QString kivosFolder;

    const FirstRunState& state() const { return state_; }
    bool polling() const { return poll_ != nullptr; }

    int step() const { return state_.step; }
    void setStep(int step);
    QString screenName() const { return PermissionRows::name(state_.screen); }
    QString micName() const { return PermissionRows::name(state_.mic); }
    QString cameraName() const { return PermissionRows::name(state_.camera); }
    bool relaunchFailed() const { return state_.relaunchFailed; }
    QString recordFootnoteText() const { return state_.recordFootnote().value_or(QString()); }
    QString kivosCrumb() const;
    QString removeAndAddSentence() const { return Surfaces::removeAndAddSentence; }
    void setKivosFolder(const QString& folder);

    // Each showing of the window.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    void ask(PermissionKind kind);
    void openSettings(PermissionKind kind);
    Q_INVOKABLE void quitAndReopen();
    Q_INVOKABLE void finish();
    // The window closed without finishing.
    Q_INVOKABLE void dismiss();
    // The window closed: nothing needs reading any more.
    void stopPolling();
    // The view's side of ask and openSettings, by a kind's raw value.
    Q_INVOKABLE void ask(const QString& kind);
    Q_INVOKABLE void openSettings(const QString& kind);
    Q_INVOKABLE QString fixSentence(const QString& kind) const;
    Q_INVOKABLE QString missingSentence(const QString& kind) const;
    Q_INVOKABLE bool canOpenSettings(const QString& kind) const;

signals:
    void stateChanged();
    void kivosFolderChanged();
    // Input permissions were asked for; views that show them read them again.
    void inputPermissionsChanged();

private:
    void publish(const FirstRunState& next);
    void markAskedAwaitingLaunch();

    platform::Defaults& defaults;
    QPointer<ScreenGrant> screenGrant;
    FirstRunState state_;
    std::unique_ptr<QTimer> poll_;
};

// Whether the first run, or only its permissions step, shows at launch.
namespace FirstRunPolicy
{
// The app's version; "unknown" when none is set.
QString currentVersion();
bool shouldShowAtLaunch(platform::Defaults& defaults, bool ranBefore, bool screenGranted, const QString& version);
} // namespace FirstRunPolicy

} // namespace Surfaces
