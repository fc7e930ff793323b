// The first run's rows, keys and launch policy, with the permission readers injected
// and a real defaults store and screen grant.

#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "recording/ScreenGrant.h"
#include "ui/firstrun/FirstRunModel.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using Status = platform::permissions::Status;

namespace
{

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.firstrun-test-%1").arg(++next);
}

// How the screen grant stands when the model is made.
enum class Stale { none, askedAwaitingLaunch, askedAfterReset };

struct Rig {
    explicit Rig(bool usableAtLaunch = true, Stale stale = Stale::none)
        : defaults(freshSuite())
    {
        if (stale != Stale::none)
            defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
        if (stale == Stale::askedAfterReset)
            defaults.set(ScreenGrantMemory::kResetTried, true);
        grant = std::make_unique<ScreenGrant>(usableAtLaunch, defaults);
        grant->start();
        model = std::make_unique<FirstRunModel>(defaults, *grant);
        model->readScreen = [this] { return screen; };
        model->readMic = [this] { return mic; };
        model->readCamera = [this] { return camera; };
        model->requestMic = [this] { mic = micAnswer; };
        model->requestCamera = [this] { camera = cameraAnswer; };
        model->micPresent = [this] { return micPresent; };
        model->cameraPresent = [this] { return cameraPresent; };
        model->settingsPaneExists
            = [this](PermissionKind kind) { return kind == PermissionKind::mic && soundSettings; };
        model->openSettingsPane = [this](PermissionKind kind) { opened.push_back(kind); };
        model->relaunch = [this] {
            ++relaunches;
            return relaunchWorks;
        };
        model->close = [this] { events.push_back("close"); };
        model->onFinish = [this] { events.push_back("finish"); };
        model->bringForward = [this] { ++broughtForward; };
    }

    platform::Defaults defaults;
    std::unique_ptr<ScreenGrant> grant;
    std::unique_ptr<FirstRunModel> model;
    bool screen = true;
    Status mic = Status::notDetermined;
    Status camera = Status::notDetermined;
    bool micPresent = true;
    bool cameraPresent = true;
    bool soundSettings = true;
    Status micAnswer = Status::granted;
    Status cameraAnswer = Status::granted;
    bool relaunchWorks = true;
    int relaunches = 0;
    int broughtForward = 0;
    std::vector<PermissionKind> opened;
    std::vector<std::string> events;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(FirstRunModel, ScreenRowFollowsTheGrantTheStaleStateAndTurnOn)
{
    struct Case {
        const char* name;
        bool granted;
        bool usableAtLaunch;
        Stale stale;
        bool askedBefore;
        PermissionRow expected;
    };
    const std::vector<Case> cases {
        { "granted and usable", true, true, Stale::none, false, PermissionRow::on },
        { "granted, not to this process", true, false, Stale::none, false, PermissionRow::reopen },
        { "never asked", false, false, Stale::none, false, PermissionRow::ask },
        { "asked before", false, false, Stale::none, true, PermissionRow::off },
        { "asked, relaunched, still refused", false, false, Stale::askedAwaitingLaunch, true,
            PermissionRow::removeAndAdd },
        { "a reset stored by an older Kivo", false, false, Stale::askedAfterReset, true, PermissionRow::removeAndAdd },
        { "withdrawn while running", false, true, Stale::none, true, PermissionRow::off },
        { "withdrawn, never asked", false, true, Stale::none, false, PermissionRow::ask },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.usableAtLaunch, c.stale);
        rig.screen = c.granted;
        if (c.askedBefore)
            rig.defaults.set(FirstRunModel::kAskedScreen, true);
        rig.model->refresh();
        EXPECT_EQ(rig.model->state().screen, c.expected);
        EXPECT_EQ(rig.model->screenName(), PermissionRows::name(c.expected));
        // A withdrawn grant stops counting for the whole process.
        if (!c.granted)
            EXPECT_FALSE(rig.grant->usableInThisProcess());
    }
}

TEST(FirstRunModel, ADisplayStillRefusedAfterARelaunchSaysWhyAtOnce)
{
    Rig rig(false, Stale::askedAwaitingLaunch);
    rig.screen = false;
    rig.model->start();
    // No clearing step comes between: the row and the footnote name the missing extension at once.
    EXPECT_EQ(rig.model->state().screen, PermissionRow::removeAndAdd);
    EXPECT_EQ(rig.model->state().recordFootnote(),
        QStringLiteral("Kivo still can’t see your screen: this X display lacks its MIT-SHM or Composite extension, "
                       "and a relaunch does not add it. Turn both on in the X server's configuration, restart the "
                       "desktop session, then open Kivo again."));
    settle();
    EXPECT_EQ(rig.model->state().screen, PermissionRow::removeAndAdd);
    EXPECT_EQ(rig.defaults.boolValue(ScreenGrantMemory::kAskedAwaitingLaunch), std::optional(true));
    rig.model->stopPolling();
}

TEST(FirstRunModel, MicrophoneAndCameraRowsFollowTheirStatusAndSayWhenThereIsNone)
{
    const struct {
        Status status;
        bool present;
        PermissionRow row;
    } cases[] = {
        { Status::notDetermined, true, PermissionRow::ask },
        { Status::denied, true, PermissionRow::off },
        { Status::granted, true, PermissionRow::on },
        // No device at all: whatever the access reads, there is nothing to turn on.
        { Status::granted, false, PermissionRow::missing },
        { Status::denied, false, PermissionRow::missing },
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.mic = c.status;
        rig.camera = c.status;
        rig.micPresent = c.present;
        rig.cameraPresent = c.present;
        rig.model->refresh();
        EXPECT_EQ(rig.model->state().mic, c.row);
        EXPECT_EQ(rig.model->state().camera, c.row);
    }
    EXPECT_EQ(FirstRunState::missingSentence(PermissionKind::mic), "No microphone found. Plug one in.");
    EXPECT_EQ(FirstRunState::missingSentence(PermissionKind::camera), "No camera found. Plug one in.");
}

TEST(FirstRunModel, StartOpensAtThePermissionsStepOnlyWhenDoneOrResumingWithTheIntegerOne)
{
    struct Case {
        const char* name;
        std::optional<QVariant> resume;
        bool done;
        int step;
    };
    const std::vector<Case> cases {
        { "fresh", std::nullopt, false, 0 },
        { "resume 0", QVariant(qint64(0)), false, 0 },
        { "resume 1", QVariant(qint64(1)), false, 1 },
        { "resume 2", QVariant(qint64(2)), false, 0 },
        { "resume as text", QVariant(QStringLiteral("1")), false, 0 },
        { "resume as a fraction", QVariant(1.5), false, 0 },
        { "resume as true", QVariant(true), false, 0 },
        { "done before", std::nullopt, true, 1 },
        { "done, resume 0", QVariant(qint64(0)), true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.resume)
            rig.defaults.set(FirstRunModel::kResumeStep, *c.resume);
        if (c.done)
            rig.defaults.set(FirstRunModel::kDone, true);
        rig.model->start();
        EXPECT_EQ(rig.model->state().step, c.step);
        EXPECT_TRUE(rig.model->polling());
        rig.model->stopPolling();
    }
}

TEST(FirstRunModel, FinishWorksOnlyWithTheScreenOn)
{
    for (const bool screenOn : { false, true }) {
        SCOPED_TRACE(screenOn ? "screen on" : "screen not on");
        Rig rig;
        rig.screen = screenOn;
        rig.defaults.set(FirstRunModel::kResumeStep, qint64(1));
        rig.model->start();
        rig.model->finish();
        if (screenOn) {
            EXPECT_EQ(rig.defaults.boolValue(FirstRunModel::kDone), true);
            EXPECT_FALSE(rig.defaults.object(FirstRunModel::kResumeStep));
            EXPECT_EQ(rig.events, (std::vector<std::string> { "close", "finish" }));
            EXPECT_FALSE(rig.model->polling());
        } else {
            EXPECT_FALSE(rig.defaults.object(FirstRunModel::kDone));
            EXPECT_TRUE(rig.defaults.object(FirstRunModel::kResumeStep));
            EXPECT_TRUE(rig.events.empty());
            EXPECT_TRUE(rig.model->polling());
            rig.model->stopPolling();
        }
    }
}

TEST(FirstRunModel, ASecondDismissalRemembersTheVersion)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.0"));
    Rig rig;
    rig.defaults.set(FirstRunModel::kResumeStep, qint64(1));
    rig.model->start();
    rig.model->dismiss();
    EXPECT_EQ(rig.defaults.boolValue(FirstRunModel::kDone), true);
    EXPECT_FALSE(rig.defaults.object(FirstRunModel::kPermissionsDismissedVersion));
    EXPECT_FALSE(rig.defaults.object(FirstRunModel::kResumeStep));
    EXPECT_FALSE(rig.model->polling());

    rig.model->start();
    rig.model->dismiss();
    EXPECT_EQ(rig.defaults.stringValue(FirstRunModel::kPermissionsDismissedVersion), QStringLiteral("4.2.0"));

    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(FirstRunPolicy::currentVersion(), QStringLiteral("unknown"));
}

TEST(FirstRunModel, AFailedRelaunchSaysSoUntilTheWindowShowsAgain)
{
    Rig scheduled;
    scheduled.model->quitAndReopen();
    EXPECT_EQ(scheduled.relaunches, 1);
    EXPECT_EQ(scheduled.defaults.integerValue(FirstRunModel::kResumeStep), 1);
    EXPECT_FALSE(scheduled.model->state().relaunchFailed);

    Rig failed;
    failed.relaunchWorks = false;
    failed.model->start();
    failed.model->quitAndReopen();
    EXPECT_FALSE(failed.defaults.object(FirstRunModel::kResumeStep));
    EXPECT_TRUE(failed.model->state().relaunchFailed);
    failed.model->start();
    EXPECT_FALSE(failed.model->state().relaunchFailed);
    failed.model->stopPolling();
}

TEST(FirstRunModel, OnlyAScreenChangeOnThePermissionsStepBringsTheWindowForward)
{
    struct Case {
        const char* name;
        int step;
        bool screenChanges;
        bool micChanges;
        int broughtForward;
    };
    const std::vector<Case> cases {
        { "screen on step 1", 1, true, false, 1 },
        { "screen on step 0", 0, true, false, 0 },
        { "microphone on step 1", 1, false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.mic = Status::denied;
        rig.model->refresh();
        rig.model->setStep(c.step);
        if (c.screenChanges)
            rig.screen = false;
        if (c.micChanges)
            rig.mic = Status::granted;
        rig.model->refresh();
        EXPECT_EQ(rig.broughtForward, c.broughtForward);
    }
}

TEST(FirstRunModel, EqualRefreshesPublishNothing)
{
    Rig rig;
    rig.model->refresh();
    int changes = 0;
    QObject::connect(rig.model.get(), &FirstRunModel::stateChanged, [&] { ++changes; });
    rig.model->refresh();
    rig.model->refresh();
    EXPECT_EQ(changes, 0);
    rig.camera = Status::denied;
    rig.model->refresh();
    EXPECT_EQ(changes, 1);
}

TEST(FirstRunModel, ThePollReadsAChangedPermission)
{
    Rig rig;
    rig.model->start();
    EXPECT_EQ(rig.model->state().camera, PermissionRow::ask);
    rig.camera = Status::granted;
    EXPECT_TRUE(kivo::test::waitUntil([&] { return rig.model->state().camera == PermissionRow::on; }, kEventCeiling));
    rig.model->stopPolling();
}

TEST(FirstRunModel, TurnOnForTheScreenRemembersTheAskAndAwaitsALaunchOnlyWhenNotUsable)
{
    for (const bool usable : { true, false }) {
        SCOPED_TRACE(usable ? "usable" : "not usable");
        Rig rig(usable);
        rig.screen = usable;
        platform::log::Capture log;
        rig.model->ask(QStringLiteral("screen"));
        rig.model->ask(PermissionKind::screen);
        // No prompt and no pane exist here: the log says what Kivo really did.
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Kivo first run: Turn on pressed for Screen Recording; Linux "
                                                        "shows no prompt, so Kivo read the display again.")))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(rig.defaults.boolValue(FirstRunModel::kAskedScreen), true);
        EXPECT_EQ(rig.defaults.boolValue(ScreenGrantMemory::kAskedAwaitingLaunch).has_value(), !usable);
        EXPECT_EQ(rig.model->state().screen, usable ? PermissionRow::on : PermissionRow::off);
    }
}

TEST(FirstRunModel, OpenSettingsOpensOnlyWhereThereIsSomewhereToGo)
{
    for (const bool soundSettings : { true, false }) {
        Rig rig(false);
        rig.screen = false;
        rig.soundSettings = soundSettings;
        for (const char* kind : { "screen", "mic", "camera" }) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(
                rig.model->canOpenSettings(QString::fromLatin1(kind)), soundSettings && kind == std::string("mic"));
            rig.model->openSettings(QString::fromLatin1(kind));
        }
        EXPECT_EQ(rig.opened,
            soundSettings ? std::vector<PermissionKind> { PermissionKind::mic } : std::vector<PermissionKind> {});
        // Nothing opened for the screen, so nothing waits for a launch either.
        EXPECT_FALSE(rig.defaults.object(FirstRunModel::kAskedScreen));
        EXPECT_FALSE(rig.defaults.object(ScreenGrantMemory::kAskedAwaitingLaunch));
    }
}

TEST(FirstRunModel, GrantingTheMicrophoneTurnsItsSwitchOnAndTheCameraLeavesItsAlone)
{
    struct Case {
        PermissionKind kind;
        Status answer;
        bool micEnabled;
    };
    for (const Case& c :
        { Case { PermissionKind::mic, Status::granted, true }, Case { PermissionKind::mic, Status::denied, false },
            Case { PermissionKind::camera, Status::granted, false } }) {
        Rig rig;
        rig.micAnswer = c.answer;
        rig.cameraAnswer = c.answer;
        int asked = 0;
        QObject::connect(rig.model.get(), &FirstRunModel::inputPermissionsChanged, [&] { ++asked; });
        rig.model->ask(c.kind);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return asked == 1; }));
        EXPECT_EQ(rig.defaults.boolValue(FirstRunModel::kMicEnabled).value_or(false), c.micEnabled);
        EXPECT_FALSE(rig.defaults.object(QStringLiteral("cameraEnabled")));
        EXPECT_EQ(rig.model->state().row(c.kind), c.answer == Status::granted ? PermissionRow::on : PermissionRow::off);
    }
}

TEST(FirstRunPolicy, TheLaunchTableDecidesAndSettles)
{
    struct Case {
        const char* name;
        bool done;
        bool ranBefore;
        bool granted;
        std::optional<QString> dismissed;
        bool shows;
    };
    const QString version = QStringLiteral("4.2.0");
    const std::vector<Case> cases {
        { "fresh install", false, false, true, std::nullopt, true },
        { "update without the screen", false, true, false, std::nullopt, true },
        { "update with the screen", false, true, true, std::nullopt, false },
        { "done, screen granted", true, false, true, QStringLiteral("1.0"), false },
        { "done, dismissed in this version", true, true, false, version, false },
        { "done, dismissed in another version", true, true, false, QStringLiteral("4.1.0"), true },
        { "done, never dismissed", true, false, false, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Defaults defaults(freshSuite());
        if (c.done)
            defaults.set(FirstRunModel::kDone, true);
        if (c.dismissed)
            defaults.set(FirstRunModel::kPermissionsDismissedVersion, *c.dismissed);
        defaults.set(FirstRunModel::kResumeStep, qint64(1));
        EXPECT_EQ(FirstRunPolicy::shouldShowAtLaunch(defaults, c.ranBefore, c.granted, version), c.shows);
        // Settling marks the first run done and forgets a pending resume.
        EXPECT_EQ(defaults.boolValue(FirstRunModel::kDone).value_or(false), c.done || !c.shows);
        EXPECT_EQ(defaults.object(FirstRunModel::kResumeStep).has_value(), c.shows);
    }
}

TEST(FirstRunState, TheRecordFootnoteFollowsTheScreenRow)
{
    FirstRunState state;
    state.screen = PermissionRow::on;
    EXPECT_FALSE(state.recordFootnote());
    state.screen = PermissionRow::reopen;
    EXPECT_EQ(state.recordFootnote(),
        QStringLiteral("Relaunch Kivo: it can see your screen now, and only a fresh start uses it."));
    state.screen = PermissionRow::ask;
    EXPECT_EQ(state.recordFootnote(), QStringLiteral("Allow Screen Recording first. It is the one thing Kivo needs."));
    EXPECT_EQ(FirstRunState::fixSentence(PermissionKind::mic),
        QStringLiteral("Off. The sound server offers no input. Open the desktop's Sound settings and pick one."));
    EXPECT_EQ(FirstRunState::fixSentence(PermissionKind::camera),
        QStringLiteral("Off. This account may not read the camera: add it to the video group, then log out and in "
                       "again."));
    EXPECT_EQ(FirstRunState::fixSentence(PermissionKind::screen),
        QStringLiteral("Kivo can’t see your screen, so it can’t record yet. Turn on the X server's MIT-SHM and "
                       "Composite extensions and restart the desktop session."));
    state.screen = PermissionRow::off;
    EXPECT_EQ(state.recordFootnote(),
        QStringLiteral("Turn on the X server's MIT-SHM and Composite extensions, then come back."));
}

TEST(FirstRunModel, TheFinePrintNamesTheLibraryFolder)
{
    Rig rig;
    const QString home = QDir::homePath();
    rig.model->setKivosFolder(home + QStringLiteral("/Videos/Kivo"));
    EXPECT_EQ(rig.model->kivosCrumb(), QStringLiteral("Videos › Kivo"));
    // Outside the home folder, the whole path.
    rig.model->setKivosFolder(QStringLiteral("/srv/media/Kivo"));
    EXPECT_EQ(rig.model->kivosCrumb(), QStringLiteral("/srv/media/Kivo"));
}
