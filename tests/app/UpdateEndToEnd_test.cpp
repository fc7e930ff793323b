// Kivo updating itself from a feed on 127.0.0.1, signed with a key made here: a newer
// version is found, downloaded, verified, installed into a test prefix and the relaunch
// asked for; a check while recording is deferred; and every failure ends with its
// sentence and code, the prefix as it was and nothing left beside it.

#include "app/UpdateChecker.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/update/PrefixInstaller.h"
#include "platform/update/Updater.h"

#include "support/LocalHttpServer.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "support/UpdateArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using kivo::test::kEventCeiling;
using namespace platform::update;
namespace fx = kivo::test::update;
using Kind = UpdateChecker::Status::Kind;
using Phase = RecordingController::Phase::Kind;
using kivo::test::LocalHttpServer;

namespace
{

QString freshSuite()
{
    static int next = 0;
    // The second process of the leftover tests counts from one too.
    return QStringLiteral("com.norrix.kivo.update-e2e-%1-%2").arg(::getpid()).arg(++next);
}

QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        files.insert(relative, info.isDir() ? QByteArray("<folder>") : kivo::test::contents(info.filePath()));
    }
    return files;
}

// The updater's windows, answering as a person would: each answer on a later turn of
// the event loop, as a click comes.
struct ScriptedWindows : UpdateUserDriver {
    int offerAnswer = choice::install;
    int readyAnswer = choice::install;
    QStringList shown;
    std::optional<UpdateError> error;

    void showUpdateFound(const AppcastItem& item, int, Reply reply) override
    {
        shown << "offer " + item.displayVersion;
        QTimer::singleShot(0, [reply, answer = offerAnswer] { reply(answer); });
    }
    void showDownloadStarted(const AppcastItem&, std::function<void()>) override { shown << "download"; }
    void showDownloadProgress(qint64, qint64) override { }
    void showExtracting() override { shown << "unpack"; }
    void showReadyToInstall(const AppcastItem&, Reply reply) override
    {
        shown << "ready";
        QTimer::singleShot(0, [reply, answer = readyAnswer] { reply(answer); });
    }
    void showInstalling(const AppcastItem&) override { shown << "installing"; }
    void showUpdateNotFound() override { shown << "up to date"; }
    void showError(const UpdateError& e) override
    {
        shown << "error";
        error = e;
    }
    void dismiss() override { shown << "dismiss"; }
};

class UpdateRig
{
public:
    // A prefix named `prefixName` in `at`, or in a fresh folder.
    explicit UpdateRig(const QString& at = {}, const QString& prefixName = "prefix")
        : folder(at.isEmpty() ? kivo::test::freshFolder("update") : at)
        , prefix(folder + "/" + prefixName)
        , defaults(freshSuite())
        , checker(defaults)
    {
        place("bin/kivo", "old program");
        place("bin/kivo-camera", "old camera");
        place("share/kivo/version", "1.0.0\n");
        before = snapshot(prefix);
        checker.showAlert
            = [this](const QString& message, const QString& informative) { alerts << message + " | " + informative; };
    }

    void place(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(prefix).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        kivo::test::put(path, bytes);
    }

    // The feed at /appcast.xml offering `version`, whose archive is `archive` signed by `signer`.
    void offer(const QString& version, const QByteArray& archive, const fx::KeyPair& signer, qint64 length = -2)
    {
        server.serve("/kivo/Kivo.tar.gz", archive);
        server.serve("/appcast.xml",
            fx::makeFeed({ { version, server.base("kivo/Kivo.tar.gz"), length == -2 ? archive.size() : length,
                signer.publicKey.isEmpty() ? QByteArray() : fx::sign(archive, signer), QString(version).remove(".0"),
                "Notes for " + version } }));
    }
    void offer(const QString& version, const QByteArray& archive) { offer(version, archive, key); }

    void start(QUrl feed = {})
    {
        UpdaterSettings settings;
        settings.feedURL = feed.isEmpty() ? server.base("appcast.xml") : feed;
        settings.currentVersion = "1.0.0";
        settings.prefix = prefix;
        settings.publicKey = key.publicKey;
        settings.defaults = &defaults;
        settings.relaunchArguments = { "--relaunch-after", QString::number(::getpid()) };
        settings.startDetached = [this](const QString& program, const QStringList& arguments, QString*) {
            relaunches << program + " " + arguments.join(' ');
            return relaunchWorks;
        };
        settings.quit = [this] { ++quits; };
        updater = std::make_unique<Updater>(settings, &checker, &windows);
        checker.attach(updater.get(), true);
        ASSERT_FALSE(updater->start());
    }

    // Waits for the cycle the person asked for to end.
    bool checkAndWait()
    {
        checker.checkFromMenu();
        return kivo::test::waitUntil([this] { return !updater->sessionInProgress(); }, 60000);
    }

    // Nothing beside the prefix: no download, staging or backup left behind.
    QStringList leftBeside() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    LocalHttpServer server;
    fx::KeyPair key = fx::makeKeyPair();
    QString folder;
    QString prefix;
    QMap<QString, QByteArray> before;
    platform::Defaults defaults;
    UpdateChecker checker;
    ScriptedWindows windows;
    std::unique_ptr<Updater> updater;
    QStringList relaunches;
    QStringList alerts;
    bool relaunchWorks = true;
    int quits = 0;
};

QByteArray archiveOf(const QString& version, const QByteArray& program = "new program")
{
    return fx::makeArchive(fx::kivoPrefix(version, program));
}

} // namespace

TEST(UpdateEndToEnd, ANewerVersionIsDownloadedVerifiedInstalledAndRelaunched)
{
    UpdateRig rig;
    rig.offer("9.0.0", archiveOf("9.0.0"));
    rig.start();
    platform::log::Capture log;
    ASSERT_TRUE(rig.checkAndWait());

    EXPECT_EQ(rig.windows.shown, QStringList({ "offer 9", "download", "unpack", "ready", "installing", "dismiss" }));
    EXPECT_EQ(kivo::test::contents(rig.prefix + "/bin/kivo"), "new program");
    EXPECT_TRUE(QFileInfo(rig.prefix + "/bin/kivo").isExecutable());
    EXPECT_EQ(kivo::test::contents(rig.prefix + "/bin/kivo-camera"), "old camera"); // not in the update: kept
    EXPECT_EQ(platform::update::versionAt(rig.prefix), "9.0.0");
    EXPECT_TRUE(QFileInfo::exists(rig.prefix + "/share/applications/com.norrix.kivo.desktop"));
    EXPECT_EQ(rig.leftBeside(), QStringList({ "prefix" }));

    // The installed program, by its argument list, told to wait for this process.
    EXPECT_EQ(
        rig.relaunches, QStringList({ rig.prefix + "/bin/kivo --relaunch-after " + QString::number(::getpid()) }));
    EXPECT_EQ(rig.quits, 1);
    EXPECT_EQ(rig.checker.status(), UpdateChecker::Status::updating("Installing Kivo 9. Kivo will relaunch itself."));

    // The feed request carried the install id, and no log line did.
    const auto requests = rig.server.requests();
    ASSERT_GE(requests.size(), 2u);
    const QUrlQuery query(QUrl::fromEncoded(requests[0].path).query());
    const QString iid = query.queryItemValue("iid");
    EXPECT_EQ(iid.size(), 36);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(iid)) << line.toStdString();
}

TEST(UpdateEndToEnd, TheInstallIdTravelsOnlyWhileSharingIsOn)
{
    UpdateRig rig;
    suite::SuiteInstallID(rig.defaults).setSharing(false);
    rig.server.serve("/appcast.xml", fx::makeFeed({}));
    rig.start();
    ASSERT_TRUE(rig.checkAndWait());
    EXPECT_EQ(rig.checker.status(), UpdateChecker::Status::upToDate());
    EXPECT_TRUE(rig.checker.statusLine().contains(" is the newest version. Checked at "));
    EXPECT_EQ(rig.windows.shown, QStringList({ "up to date" }));
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/appcast.xml");
}

TEST(UpdateEndToEnd, ACheckWhileRecordingIsDeferredUntilTheKivoIsFinished)
{
    UpdateRig rig;
    rig.offer("9.0.0", archiveOf("9.0.0"));
    rig.start();
    rig.checker.notePhase(Phase::rolling);

    rig.checker.checkFromMenu();
    const QString sentence = "Kivo is recording. It will look for updates once your kivo is finished.";
    EXPECT_EQ(rig.checker.status(), UpdateChecker::Status::deferred(sentence));
    EXPECT_EQ(rig.alerts, QStringList({ "Kivo is recording | " + sentence }));
    // A scheduled check is refused the same way, without a window.
    rig.updater->checkForUpdatesInBackground();
    EXPECT_FALSE(rig.updater->sessionInProgress());
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.server.requests().empty());
    EXPECT_TRUE(rig.windows.shown.isEmpty());

    rig.checker.notePhase(Phase::staging);
    EXPECT_EQ(rig.checker.status().kind, Kind::deferred);
    rig.checker.notePhase(Phase::idle);
    EXPECT_EQ(rig.checker.status(), UpdateChecker::Status::idle());
    EXPECT_EQ(snapshot(rig.prefix), rig.before);
}

TEST(UpdateEndToEnd, AnUpdateInstalledDuringARecordingRelaunchesOnceItIsFinished)
{
    UpdateRig rig;
    rig.offer("9.0.0", archiveOf("9.0.0"));
    rig.start();
    ASSERT_TRUE(rig.checkAndWait());
    // (Installed with nothing recording.) Now one installed while a recording began.
    UpdateRig during;
    during.offer("9.0.0", archiveOf("9.0.0"));
    during.start();
    during.checker.checkFromMenu();
    during.checker.notePhase(Phase::rolling);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !during.updater->sessionInProgress(); }, 60000));
    EXPECT_EQ(kivo::test::contents(during.prefix + "/bin/kivo"), "new program");
    EXPECT_TRUE(during.relaunches.isEmpty());
    EXPECT_TRUE(bool(during.checker.postponedRelaunch));
    platform::log::Capture log;
    during.checker.notePhase(Phase::idle);
    EXPECT_EQ(during.relaunches.size(), 1);
    EXPECT_EQ(during.quits, 1);
    EXPECT_TRUE(log.lines().contains("Kivo: the kivo is finished, letting the pending update relaunch Kivo now."));
}

TEST(UpdateEndToEnd, EveryFailureEndsWithItsSentenceAndLeavesThePrefixAsItWas)
{
    const fx::KeyPair stranger = fx::makeKeyPair();
    struct Case {
        const char* name;
        std::function<void(UpdateRig&)> arrange;
        QString ending;
        const char* opening;
    };
    const QByteArray good = archiveOf("9.0.0");
    std::vector<fx::Entry> escaping = fx::kivoPrefix("9.0.0", "new program");
    escaping.push_back({ "../escaped", "out" });
    std::vector<fx::Entry> linkOut = fx::kivoPrefix("9.0.0", "new program");
    linkOut.push_back({ "bin/out", {}, fx::Entry::Kind::symlink, "../../.." });
    std::vector<fx::Entry> lockedFolder = fx::kivoPrefix("9.0.0", "new program");
    lockedFolder.push_back({ "share/locked", {}, fx::Entry::Kind::folder, {}, 0 });
    lockedFolder.push_back({ "share/locked/inside", "never swapped in" });
    std::vector<fx::Entry> unversioned = fx::kivoPrefix("9.0.0", "new program");
    unversioned.erase(unversioned.begin() + 4);
    const Case cases[] = {
        { "offline", [](UpdateRig&) {}, "(network error -1004)", "Kivo could not reach norrix.app" },
        { "feed missing", [](UpdateRig&) {}, "(network error -1100)", "norrix.app answered, but the update feed" },
        { "archive missing",
            [&](UpdateRig& rig) {
                rig.offer("9.0.0", good);
                rig.server.queue("/kivo/Kivo.tar.gz", { LocalHttpServer::Fault::Kind::status, 404 });
            },
            "(updater error 2001)", "The update download did not finish." },
        { "download cut short",
            [&](UpdateRig& rig) {
                rig.offer("9.0.0", good);
                rig.server.queue("/kivo/Kivo.tar.gz", { LocalHttpServer::Fault::Kind::drop, 0, good.size() / 2 });
            },
            "(network error -1005)", "Kivo could not reach norrix.app: this computer is not online." },
        { "bad signature", [&](UpdateRig& rig) { rig.offer("9.0.0", good, stranger); }, "(updater error 3001)",
            "The downloaded update failed its signature check" },
        { "no signature", [&](UpdateRig& rig) { rig.offer("9.0.0", good, fx::KeyPair {}); }, "(updater error 3002)",
            "The downloaded update failed its signature check" },
        { "truncated archive", [&](UpdateRig& rig) { rig.offer("9.0.0", good.left(good.size() / 2)); },
            "(updater error 3000)", "The update downloaded but could not be unpacked." },
        { "downgrade", [&](UpdateRig& rig) { rig.offer("9.0.0", archiveOf("0.9.0")); }, "(updater error 4006)",
            "The feed offered an older Kivo than the one you are running" },
        { "escaping entry", [&](UpdateRig& rig) { rig.offer("9.0.0", fx::makeArchive(escaping)); },
            "(updater error 3000)", "The update downloaded but could not be unpacked." },
        { "link out", [&](UpdateRig& rig) { rig.offer("9.0.0", fx::makeArchive(linkOut)); }, "(updater error 3000)",
            "The update downloaded but could not be unpacked." },
        { "folder its owner is kept out of", [&](UpdateRig& rig) { rig.offer("9.0.0", fx::makeArchive(lockedFolder)); },
            "(updater error 3000)", "The update downloaded but could not be unpacked." },
        { "cut at an entry's end",
            [&](UpdateRig& rig) {
                // Everything but the desktop file, the last entry.
                rig.offer("9.0.0", fx::cutAfterEntries(fx::makeArchive(fx::kivoPrefix("9.0.0", "new"), false), 5));
            },
            "(updater error 3000)", "The update downloaded but could not be unpacked." },
        { "no version inside", [&](UpdateRig& rig) { rig.offer("9.0.0", fx::makeArchive(unversioned)); },
            "(updater error 4002)", "The update was downloaded but the installer could not run." },
        { "longer than announced", [&](UpdateRig& rig) { rig.offer("9.0.0", good, rig.key, good.size() - 10); },
            "(updater error 2001)", "The update download did not finish." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        c.arrange(rig);
        QUrl feed;
        if (QString(c.name) == "offline") {
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            feed = QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(closed.serverPort()));
        }
        rig.start(feed);
        platform::log::Capture log;
        ASSERT_TRUE(rig.checkAndWait());
        const UpdateChecker::Status status = rig.checker.status();
        EXPECT_EQ(status.kind, Kind::failed);
        EXPECT_TRUE(status.sentence.endsWith(c.ending)) << status.sentence.toStdString();
        EXPECT_TRUE(status.sentence.startsWith(QString::fromUtf8(c.opening))) << status.sentence.toStdString();
        EXPECT_EQ(rig.checker.statusLine(), status.sentence);
        EXPECT_TRUE(rig.windows.error.has_value());
        EXPECT_EQ(snapshot(rig.prefix), rig.before);
        EXPECT_EQ(rig.leftBeside(), QStringList({ "prefix" }));
        EXPECT_TRUE(rig.relaunches.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(rig.folder + "/escaped"));
        // One report line, with the domain and code, for the person who asked.
        bool reported = false;
        for (const QString& line : log.lines())
            reported = reported || line.startsWith("Kivo: update ") && line.contains("failed (user asked): ");
        EXPECT_TRUE(reported);
    }
}

TEST(UpdateEndToEnd, ARedirectDownToPlainHttpIsRefused)
{
    UpdateRig rig;
    rig.server.queue("/appcast.xml",
        { LocalHttpServer::Fault::Kind::answer, 302, 0, "Location: http://norrix.app/appcast.xml\r\n", "" });
    rig.start();
    ASSERT_TRUE(rig.checkAndWait());
    EXPECT_EQ(rig.checker.status().kind, Kind::failed);
    EXPECT_TRUE(rig.checker.status().sentence.startsWith("Kivo could not fetch the update feed: "));
    EXPECT_TRUE(rig.checker.status().sentence.endsWith("(network error -1002)"));
    EXPECT_EQ(rig.server.requests().size(), 1u);
}

TEST(UpdateEndToEnd, SkipAndLaterLeaveThePrefixAlone)
{
    for (const int answer : { choice::skip, choice::later }) {
        UpdateRig rig;
        rig.offer("9.0.0", archiveOf("9.0.0"));
        rig.windows.offerAnswer = answer;
        rig.start();
        ASSERT_TRUE(rig.checkAndWait());
        EXPECT_EQ(rig.checker.status(),
            answer == choice::skip ? UpdateChecker::Status::idle() : UpdateChecker::Status::available("9"));
        EXPECT_EQ(snapshot(rig.prefix), rig.before);
        EXPECT_EQ(rig.server.requests().size(), 1u); // nothing downloaded
    }
}

TEST(UpdateEndToEnd, LaterAtTheReadyStepInstallsAtQuitWithoutARelaunch)
{
    // Whatever folder the process works in is none of the updater's business.
    const QString working = kivo::test::freshFolder("working");
    kivo::test::put(working + "/keep", "keep");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working));
    UpdateRig rig;
    rig.offer("9.0.0", archiveOf("9.0.0"));
    rig.windows.readyAnswer = choice::later;
    rig.start();
    ASSERT_TRUE(rig.checkAndWait());
    EXPECT_EQ(kivo::test::contents(working + "/keep"), "keep");
    QDir::setCurrent(before);
    EXPECT_EQ(rig.checker.status(),
        UpdateChecker::Status::updating("Kivo 9 is ready. It installs the next time you quit Kivo."));
    EXPECT_EQ(snapshot(rig.prefix), rig.before);
    rig.updater->installPendingOnQuit();
    EXPECT_EQ(platform::update::versionAt(rig.prefix), "9.0.0");
    EXPECT_TRUE(rig.relaunches.isEmpty());
    EXPECT_EQ(rig.leftBeside(), QStringList({ "prefix" }));
}

TEST(UpdateEndToEnd, AFailedRelaunchIsToldAfterTheInstall)
{
    UpdateRig rig;
    rig.relaunchWorks = false;
    rig.offer("9.0.0", archiveOf("9.0.0"));
    rig.start();
    ASSERT_TRUE(rig.checkAndWait());
    EXPECT_EQ(platform::update::versionAt(rig.prefix), "9.0.0");
    EXPECT_EQ(rig.checker.status().kind, Kind::failed);
    EXPECT_TRUE(rig.checker.status().sentence.endsWith("(updater error 4004)"));
    EXPECT_EQ(rig.quits, 0);
}

TEST(UpdateEndToEnd, TwoChecksInARowStartOneCycle)
{
    UpdateRig rig;
    rig.server.serve("/appcast.xml", fx::makeFeed({}));
    rig.server.queue("/appcast.xml", { LocalHttpServer::Fault::Kind::stall });
    rig.start();
    rig.checker.checkFromMenu();
    EXPECT_EQ(rig.checker.status(), UpdateChecker::Status::checking());
    rig.checker.checkFromMenu();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return rig.server.requests().size() >= 1; }, kEventCeiling));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.server.requests().size(), 1u);
    EXPECT_TRUE(rig.updater->sessionInProgress());
}

// The second process of the leftover tests: runs an update cycle in the folder named by
// KIVO_UPDATE_CHILD as far as KIVO_UPDATE_CHILD_STEP says ("later": unpacked and put off
// to the quit; "download": the download under way), says so in <folder>.ready and waits
// to be killed.
TEST(UpdateLeftoverChild, StopsMidwayAndWaitsToBeKilled)
{
    const QString folder = qEnvironmentVariable("KIVO_UPDATE_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the second process of another test";
    const bool later = qEnvironmentVariable("KIVO_UPDATE_CHILD_STEP") == "later";
    UpdateRig rig(folder);
    rig.offer("9.0.0", archiveOf("9.0.0"));
    if (later)
        rig.windows.readyAnswer = choice::later;
    else
        rig.server.queue("/kivo/Kivo.tar.gz", { LocalHttpServer::Fault::Kind::stall });
    rig.start();
    rig.checker.checkFromMenu();
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] { return later ? !rig.updater->sessionInProgress() : rig.leftBeside().size() > 1; }, 60000));
    kivo::test::put(folder + ".ready", "ready");
    kivo::test::waitUntil([] { return false; }, 60000);
    ADD_FAILURE() << "was not killed";
}

// Killed with an update put off to its quit, or in the middle of a download, Kivo left
// them beside the install; the next launch removes them, and the next check offers the
// update anew and installs it.
TEST(UpdateEndToEnd, ALaunchRemovesWhatAKilledKivoLeftBesideTheInstall)
{
    for (const char* step : { "later", "download" }) {
        SCOPED_TRACE(step);
        const QString folder = kivo::test::freshFolder("killed");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVO_UPDATE_CHILD", folder);
        env.insert("KIVO_UPDATE_CHILD_STEP", step);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=UpdateLeftoverChild.StopsMidwayAndWaitsToBeKilled" });
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool ready = kivo::test::waitUntil(
            [&] { return QFile::exists(folder + ".ready") || child.state() != QProcess::Running; }, 90000);
        ASSERT_TRUE(ready && child.state() == QProcess::Running) << "the child stopped on its own";
        ASSERT_EQ(kivo::test::signalProgram(child, SIGKILL), 0);
        child.waitForFinished(60000);
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(left.size(), 2) << left.join(", ").toStdString();
        EXPECT_TRUE(left.filter(QRegularExpression("^\\.kivo-update-")).size() == 1) << left.join(", ").toStdString();

        UpdateRig rig(folder);
        rig.offer("9.0.0", archiveOf("9.0.0"));
        platform::log::Capture log;
        rig.start();
        EXPECT_EQ(rig.leftBeside(), QStringList({ "prefix" })) << rig.leftBeside().join(", ").toStdString();
        EXPECT_EQ(log.lines().filter("an update an earlier run of Kivo left unfinished").size(), 1)
            << log.lines().join("\n").toStdString();
        EXPECT_EQ(snapshot(rig.prefix), rig.before);
        ASSERT_TRUE(rig.checkAndWait());
        EXPECT_EQ(platform::update::versionAt(rig.prefix), "9.0.0");
        EXPECT_EQ(rig.leftBeside(), QStringList({ "prefix" })) << rig.leftBeside().join(", ").toStdString();
    }
}

// What a running Kivo holds beside its install is not another launch's to remove: a
// second install in the same folder starts while the first keeps an update for its
// quit, and while a download of the first is under way. What an install set aside, and
// files of other names, are never touched.
TEST(UpdateEndToEnd, ALaunchLeavesWhatARunningKivoHoldsAndWhatIsNotItsOwn)
{
    UpdateRig first;
    first.offer("9.0.0", archiveOf("9.0.0"));
    first.windows.readyAnswer = choice::later;
    first.start();
    ASSERT_TRUE(first.checkAndWait());
    const QStringList pending = first.leftBeside();
    ASSERT_EQ(pending.size(), 2) << pending.join(", ").toStdString();
    const QStringList others { ".kivo-update-old-0123456789ab", ".kivo-update-notes.txt", "kivo-update-abcdef" };
    for (const QString& name : others)
        kivo::test::put(first.folder + "/" + name, "not a leftover of a download or an unpack");

    UpdateRig second(first.folder, "second");
    second.start();
    QStringList expected = pending + others + QStringList { "second" };
    expected.sort();
    QStringList now = first.leftBeside();
    now.sort();
    EXPECT_EQ(now, expected) << now.join(", ").toStdString();

    // A download under way in the second is left alone by a third launch.
    second.offer("9.0.0", archiveOf("9.0.0"));
    second.server.queue("/kivo/Kivo.tar.gz", { LocalHttpServer::Fault::Kind::stall });
    second.checker.checkFromMenu();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return first.leftBeside().size() == expected.size() + 1; }, 60000));
    UpdateRig third(first.folder, "third");
    third.start();
    EXPECT_EQ(first.leftBeside().size(), expected.size() + 2) << first.leftBeside().join(", ").toStdString();

    first.updater->installPendingOnQuit();
    EXPECT_EQ(platform::update::versionAt(first.prefix), "9.0.0");
}

// An install that can be written to in a folder that cannot: the download and the
// unpacked update go into that folder, so this copy cannot update itself and says so
// from the start, instead of failing after the download.
TEST(UpdateEndToEnd, AnInstallInAFolderThatTakesNoWritesCannotUpdateItself)
{
    UpdateRig rig;
    rig.offer("9.0.0", archiveOf("9.0.0"));
    ASSERT_EQ(::chmod(QFile::encodeName(rig.folder).constData(), 0555), 0);
    {
        const kivo::test::PermissionsHold hold;
        rig.start();
        EXPECT_EQ(rig.checker.status().kind, Kind::blocked);
        EXPECT_TRUE(rig.checker.status().sentence.startsWith("Kivo is running from a read only disk"))
            << rig.checker.status().sentence.toStdString();
        rig.checker.checkFromMenu();
        QCoreApplication::processEvents();
        EXPECT_FALSE(rig.updater->sessionInProgress());
    }
    ::chmod(QFile::encodeName(rig.folder).constData(), 0755);
    EXPECT_EQ(rig.alerts.size(), 1);
    EXPECT_TRUE(rig.alerts.value(0).startsWith("Kivo cannot update itself | Kivo is running from a read only disk"));
    EXPECT_TRUE(rig.server.requests().empty());
    EXPECT_EQ(snapshot(rig.prefix), rig.before);
}
