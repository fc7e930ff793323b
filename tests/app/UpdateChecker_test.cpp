// The update checker's own decisions: which copies can never update themselves, the
// status it keeps and its one line, what it answers the framework, and the framework's
// refusals to start.

#include "app/UpdateChecker.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/update/Updater.h"
#include "updates/Changelog.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"
#include "support/UpdateArchive.h"

#include <QDir>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using namespace platform::update;
using Status = UpdateChecker::Status;
using Kind = Status::Kind;
namespace fx = kivo::test::update;

namespace
{

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.update-checker-%1").arg(++next);
}

const QString kNotInstalled = "This copy of Kivo is not an installed app, so it cannot update itself. Download the "
                              "current Kivo from norrix.app/kivo.";

struct Rig {
    Rig()
        : defaults(freshSuite())
        , checker(defaults)
    {
        checker.showAlert = [this](const QString& message, const QString& text) { alerts << message + " | " + text; };
    }

    // An updater over a real (empty) feed on 127.0.0.1, started.
    void start(bool installed = true)
    {
        server.serve("/appcast.xml", fx::makeFeed({}));
        UpdaterSettings settings;
        settings.feedURL = server.base("appcast.xml");
        settings.currentVersion = "1.0.0";
        settings.prefix = kivo::test::freshFolder("prefix");
        settings.publicKey = fx::makeKeyPair().publicKey;
        settings.defaults = &defaults;
        updater = std::make_unique<Updater>(settings, &checker, nullptr);
        checker.attach(updater.get(), installed);
        ASSERT_FALSE(updater->start());
    }

    kivo::test::LocalHttpServer server;
    platform::Defaults defaults;
    UpdateChecker checker;
    std::unique_ptr<Updater> updater;
    QStringList alerts;
};

} // namespace

TEST(UpdateChecker, ShortVersions)
{
    const std::pair<const char*, const char*> cases[] = { { "4.1.0", "4.1" }, { "4.0.5", "4.0.5" }, { "4.1", "4.1" },
        { "4.1.0.0", "4.1.0.0" }, { "4..1.0", "4.1" }, { "", "" } };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UpdateChecker::shortVersion(in), out) << in;
}

TEST(UpdateChecker, CopiesThatCanNeverUpdateThemselves)
{
    const QString readOnly = "Kivo is running from a read only disk, so it cannot update itself. Move Kivo onto a disk "
                             "you can write to, such as your home folder.";
    struct Case {
        const char* path;
        bool readOnly;
        bool installed;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        // Only what the prefix allows counts, never words in its path.
        { "/tmp/AppTranslocation/1/kivo", false, true, std::nullopt },
        { "/Volumes/Kivo/kivo", true, true, readOnly },
        { "/Volumes/Kivo/kivo", false, true, std::nullopt },
        { "/usr/local", true, true, readOnly },
        { "/opt/kivo", false, false, kNotInstalled },
        { "/home/me/.local", false, true, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateChecker::selfUpdateBlocker(c.path, c.readOnly, c.installed), c.reason) << c.path;
    // A folder this process may write to, and one that is not there, count as writable.
    EXPECT_FALSE(UpdateChecker::volumeIsReadOnly(kivo::test::freshFolder()));
    EXPECT_FALSE(UpdateChecker::volumeIsReadOnly("/no/such/folder"));
    EXPECT_TRUE(UpdateChecker::volumeIsReadOnly("/proc/self"));
}

TEST(UpdateChecker, ABlockedCopyStaysBlockedAndSaysSoFromTheMenu)
{
    Rig rig;
    platform::log::Capture log;
    rig.start(false);
    EXPECT_EQ(rig.checker.status(), Status::blocked(kNotInstalled));
    EXPECT_EQ(rig.checker.statusLine(), kNotInstalled);
    EXPECT_TRUE(log.lines().contains("Kivo: updates unavailable: " + kNotInstalled));

    rig.checker.checkFromMenu();
    EXPECT_EQ(rig.alerts, QStringList({ "Kivo cannot update itself | " + kNotInstalled }));
    EXPECT_FALSE(rig.updater->sessionInProgress());
    // Later callbacks and failures cannot move it; scheduled checks are refused in its words.
    rig.checker.setStatus(Status::failed("x"));
    rig.checker.willShowUpdate(true, { "9", "9", {}, {}, -1, {} }, 0);
    rig.checker.userDidCancelDownload();
    EXPECT_EQ(rig.checker.status(), Status::blocked(kNotInstalled));
    const auto refusal = rig.checker.mayPerformCheck(checkKind::background);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->domain, "com.norrix.kivo.updates");
    EXPECT_EQ(refusal->code, 1);
    EXPECT_EQ(refusal->description, kNotInstalled);
    rig.updater->checkForUpdatesInBackground();
    EXPECT_TRUE(rig.server.requests().empty());
    // A new blocked sentence replaces the old one.
    rig.checker.setStatus(Status::blocked("other"));
    EXPECT_EQ(rig.checker.statusLine(), "other");
}

TEST(UpdateChecker, TheFrameworksRefusalsToStartBlockWithTheirSentence)
{
    struct Case {
        const char* name;
        QUrl feed;
        QByteArray key;
        bool prefixThere;
        int code;
    };
    const QByteArray key = fx::makeKeyPair().publicKey;
    const Case cases[] = {
        { "no key", QUrl("https://norrix.app/kivo/appcast.xml"), QByteArray(), true, codes::noPublicKey },
        { "plain http elsewhere", QUrl("http://norrix.app/kivo/appcast.xml"), key, true, codes::badFeedAddress },
        { "no prefix", QUrl("https://norrix.app/kivo/appcast.xml"), key, false, codes::badSetup },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        UpdaterSettings settings;
        settings.feedURL = c.feed;
        settings.publicKey = c.key;
        settings.prefix = c.prefixThere ? kivo::test::freshFolder() : QStringLiteral("/no/such/prefix");
        Updater updater(settings, &rig.checker, nullptr);
        rig.checker.attach(&updater, true);
        platform::log::Capture log;
        const auto refusal = updater.start();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code, c.code);
        rig.checker.failedToStart(*refusal);
        EXPECT_EQ(rig.checker.status().kind, Kind::blocked);
        EXPECT_TRUE(rig.checker.statusLine().startsWith(
            "Kivo's updater could not start, so this copy cannot update itself: This build of Kivo "));
        EXPECT_TRUE(rig.checker.statusLine().endsWith(
            QStringLiteral("(updater error %1) Download the current Kivo from norrix.app/kivo.").arg(c.code)));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(
            QStringLiteral("Kivo: Kivo's updater did not start: KivoUpdaterErrorDomain %1 ").arg(c.code)));
        // Checks are then refused: the updater is not running.
        EXPECT_FALSE(updater.canCheckForUpdates());
    }
}

TEST(UpdateChecker, WithoutAControllerNothingRuns)
{
    Rig rig;
    EXPECT_EQ(rig.checker.statusLine(),
        "Kivo's updater is not running in this copy of the app, so it cannot look for updates.");
    EXPECT_FALSE(rig.checker.checksAutomatically());
    rig.checker.setChecksAutomatically(true);
    EXPECT_FALSE(rig.checker.checksAutomatically());
    rig.checker.checkFromMenu();
    const QString sentence = "Kivo's updater did not start in this copy of the app, so it cannot look for updates. "
                             "Download the current Kivo from norrix.app/kivo.";
    EXPECT_EQ(rig.checker.status(), Status::blocked(sentence));
    EXPECT_EQ(rig.alerts, QStringList({ "Kivo cannot update itself | " + sentence }));
}

TEST(UpdateChecker, StatusLines)
{
    Rig rig;
    rig.start();
    EXPECT_EQ(rig.checker.statusLine(), "Kivo looks for updates on its own, once a day. You can also look right now.");
    EXPECT_TRUE(rig.checker.checksAutomatically());
    rig.checker.setChecksAutomatically(false);
    EXPECT_EQ(rig.checker.statusLine(), "Kivo only looks for updates when you ask it to.");
    EXPECT_EQ(rig.defaults.boolValue(Updater::kAutomaticChecksKey), false);

    const QString current = Changelog::currentVersion();
    const std::pair<Status, QString> cases[] = {
        { Status::available("9.1"), "Kivo 9.1 is available. You have " + current + "." },
        { Status::checking(), "Looking for a newer Kivo at norrix.app…" },
        { Status::upToDate(), "Kivo " + current + " is the newest version." },
        { Status::updating("Downloading Kivo 9…"), "Downloading Kivo 9…" },
        { Status::failed("It failed."), "It failed." },
        { Status::deferred("Recording."), "Recording." },
    };
    for (const auto& [status, line] : cases) {
        rig.checker.setStatus(status);
        EXPECT_EQ(rig.checker.statusLine(), line);
    }
}

TEST(UpdateChecker, AScheduledFailureThatShowedNothingLeavesTheStatusAlone)
{
    Rig rig;
    rig.start();
    rig.server.queue("/appcast.xml", { kivo::test::LocalHttpServer::Fault::Kind::status, 500 });
    platform::log::Capture log;
    rig.updater->checkForUpdatesInBackground();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !rig.updater->sessionInProgress(); }, kEventCeiling));
    EXPECT_EQ(rig.checker.status(), Status::idle());
    bool logged = false;
    for (const QString& line : log.lines())
        logged = logged || line.startsWith("Kivo: update cycle failed (scheduled): KivoUpdaterErrorDomain 1002 ");
    EXPECT_TRUE(logged);
}

TEST(UpdateChecker, FrameworkCallbacks)
{
    Rig rig;
    rig.start();
    const AppcastItem item { "9.1.0", "9.1", {}, {}, -1, {} };

    // The person's choices, by stage.
    const std::pair<int, QString> installs[]
        = { { 0, "Downloading Kivo 9.1…" }, { 1, "Downloaded Kivo 9.1. Unpacking it…" },
              { 2, "Installing Kivo 9.1. Kivo will relaunch itself." }, { 7, "Updating to Kivo 9.1…" } };
    for (const auto& [stage, sentence] : installs) {
        rig.checker.userDidMakeChoice(choice::install, item, stage);
        EXPECT_EQ(rig.checker.status(), Status::updating(sentence));
    }
    rig.checker.userDidMakeChoice(choice::later, item, 2);
    EXPECT_EQ(rig.checker.status(), Status::updating("Kivo 9.1 is ready. It installs the next time you quit Kivo."));
    rig.checker.userDidMakeChoice(choice::later, item, 0);
    EXPECT_EQ(rig.checker.status(), Status::available("9.1"));
    rig.checker.userDidMakeChoice(choice::skip, item, 0);
    EXPECT_EQ(rig.checker.status(), Status::idle());

    // An update shown while a step runs keeps the step.
    rig.checker.setStatus(Status::updating("Downloading Kivo 9.1…"));
    rig.checker.willShowUpdate(true, item, 0);
    EXPECT_EQ(rig.checker.status().kind, Kind::updating);
    EXPECT_TRUE(rig.checker.lastCheckedAt());

    // Aborts: cancelled or put off installs go idle; no update and the checker's own refusals change nothing.
    for (const int code : { codes::installCancelled, codes::installPutOff }) {
        rig.checker.setStatus(Status::checking());
        rig.checker.didAbort(updaterError(code, "stopped"));
        EXPECT_EQ(rig.checker.status(), Status::idle());
    }
    rig.checker.setStatus(Status::checking());
    rig.checker.didAbort(updaterError(codes::noUpdate, "none"));
    rig.checker.didAbort(UpdateChecker::kivoError("mine"));
    EXPECT_EQ(rig.checker.status(), Status::checking());
    rig.checker.didAbort({ "Elsewhere", 3, "odd", {}, 0, nullptr });
    EXPECT_EQ(rig.checker.status(), Status::failed("The update failed: odd Nothing changed. (Elsewhere 3)"));

    // No update, but a newer release this computer cannot run.
    UpdateError cannotRun = updaterError(codes::noUpdate, "none");
    cannotRun.noUpdateReason = 4;
    rig.checker.didNotFindUpdate(cannotRun);
    EXPECT_EQ(rig.checker.status(), Status::failed("A newer Kivo exists, but this computer cannot run it."));
    cannotRun.recoverySuggestion = "Use a newer desktop.";
    rig.checker.didNotFindUpdate(cannotRun);
    EXPECT_EQ(rig.checker.status(), Status::failed("Use a newer desktop."));

    // The installer's menu item opens the update window only while an update is available.
    rig.checker.setStatus(Status::available("9.1"));
    rig.checker.installUpdate();
    EXPECT_EQ(rig.checker.status(), Status::updating("Opening the update window for Kivo 9.1…"));
    EXPECT_TRUE(rig.updater->sessionInProgress());
}
