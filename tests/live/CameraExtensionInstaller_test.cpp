// kivo-test-needs: dbus
// The installer against a stand-in for systemd's user manager on the private session
// bus: what it writes, what it asks, and how each answer reads.

#include "live/CameraExtensionInstaller.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

#include <deque>
#include <map>

using kivo::test::kEventCeiling;
using Standing = CameraExtensionInstaller::Standing;

// One entry of the change lists that EnableUnitFiles and DisableUnitFiles return.
struct UnitFileChange {
    QString type;
    QString file;
    QString destination;
};
Q_DECLARE_METATYPE(UnitFileChange)

QDBusArgument& operator<<(QDBusArgument& argument, const UnitFileChange& change)
{
    argument.beginStructure();
    argument << change.type << change.file << change.destination;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, UnitFileChange& change)
{
    argument.beginStructure();
    argument >> change.type >> change.file >> change.destination;
    argument.endStructure();
    return argument;
}

namespace
{

const QString kUnitObject = QStringLiteral("/org/freedesktop/systemd1/unit/kivo_2dcamera_2eservice");

// The unit object: its load state follows whether the unit file is in the user's folder.
class FakeUnit : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Unit")
    Q_PROPERTY(QString LoadState READ loadState)
    Q_PROPERTY(QString FragmentPath READ fragmentPath)
    Q_PROPERTY(QString ActiveState READ activeState)

public:
    QString file;
    bool active = false;
    QString loadState() const
    {
        return QFileInfo::exists(file) ? QStringLiteral("loaded") : QStringLiteral("not-found");
    }
    QString fragmentPath() const { return QFileInfo::exists(file) ? file : QString(); }
    QString activeState() const { return active ? QStringLiteral("active") : QStringLiteral("inactive"); }
};

// systemd's manager as far as the installer uses it. Jobs wait until the test ends
// them, unless `autoResult` is set; a call named in `failing` answers with that error.
class FakeSystemd : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")

public:
    struct Job {
        QString path;
        QString method;
    };
    QStringList calls;
    std::deque<Job> jobs;
    std::optional<QString> autoResult = QStringLiteral("done");
    bool signalBeforeReply = false;
    std::map<QString, std::pair<QString, QString>> failing;
    FakeUnit* unit = nullptr;

    void endJob(const Job& job, const QString& result)
    {
        emit JobRemoved(nextId_++, QDBusObjectPath(job.path), QStringLiteral("kivo-camera.service"), result);
    }
    void endFirstJob(const QString& result)
    {
        ASSERT_FALSE(jobs.empty());
        const Job job = jobs.front();
        jobs.pop_front();
        endJob(job, result);
    }

public slots:
    void Subscribe() { note(QStringLiteral("Subscribe")); }
    void Reload() { note(QStringLiteral("Reload")); }
    QDBusObjectPath LoadUnit(const QString& name)
    {
        note(QStringLiteral("LoadUnit ") + name);
        return QDBusObjectPath(kUnitObject);
    }
    bool EnableUnitFiles(const QStringList& files, bool runtime, bool force, QList<UnitFileChange>& changes)
    {
        note(QStringLiteral("EnableUnitFiles ") + files.join(',') + (runtime ? " runtime" : "")
            + (force ? " force" : ""));
        changes.clear();
        return true;
    }
    QList<UnitFileChange> DisableUnitFiles(const QStringList& files, bool)
    {
        note(QStringLiteral("DisableUnitFiles ") + files.join(','));
        return {};
    }
    QDBusObjectPath StartUnit(const QString& name, const QString& mode) { return job("StartUnit", name, mode); }
    QDBusObjectPath RestartUnit(const QString& name, const QString& mode) { return job("RestartUnit", name, mode); }
    QDBusObjectPath StopUnit(const QString& name, const QString& mode) { return job("StopUnit", name, mode); }

signals:
    void JobRemoved(uint id, const QDBusObjectPath& job, const QString& unit, const QString& result);

private:
    bool note(const QString& call)
    {
        calls << call;
        const auto fail = failing.find(call.section(' ', 0, 0));
        if (fail == failing.end())
            return false;
        sendErrorReply(fail->second.first, fail->second.second);
        return true;
    }
    QDBusObjectPath job(const char* method, const QString& name, const QString& mode)
    {
        if (note(QLatin1String(method) + ' ' + name + ' ' + mode))
            return {};
        const Job made { QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(nextId_++), QLatin1String(method) };
        unit->active = QLatin1String(method) != QLatin1String("StopUnit");
        if (autoResult && signalBeforeReply) {
            endJob(made, *autoResult);
        } else if (autoResult) {
            const QString result = *autoResult;
            QTimer::singleShot(0, this, [this, made, result] { endJob(made, result); });
        } else {
            jobs.push_back(made);
        }
        return QDBusObjectPath(made.path);
    }
    uint nextId_ = 100;
};

class InstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_SESSION_BUS();
        qDBusRegisterMetaType<UnitFileChange>();
        qDBusRegisterMetaType<QList<UnitFileChange>>();
        root = kivo::test::freshFolder(QStringLiteral("installer"));
        // A prefix whose name systemd would otherwise read as a specifier and a variable.
        prefix = root + QStringLiteral("/Kivo 100% $HOME \"q\"");
        ASSERT_TRUE(QDir().mkpath(prefix + "/bin") && QDir().mkpath(prefix + "/share/kivo"));
        places = { prefix + "/bin/kivo-camera", prefix + "/share/kivo/kivo-camera.version",
            root + "/config/systemd/user", root + "/config/autostart" };
        carry("1.4.0", "7");

        static int serial = 0;
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        managerBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("systemd-%1").arg(++serial)));
        ASSERT_TRUE(managerBus->isConnected());
        unit.file = places.unitFolder + "/kivo-camera.service";
        systemd.unit = &unit;
        ASSERT_TRUE(managerBus->registerObject("/org/freedesktop/systemd1", &systemd,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(managerBus->registerObject(kUnitObject, &unit, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(managerBus->registerService("org.freedesktop.systemd1"));
    }

    void TearDown() override
    {
        if (!managerBus)
            return;
        managerBus->unregisterService("org.freedesktop.systemd1");
        managerBus->unregisterObject("/org/freedesktop/systemd1");
        managerBus->unregisterObject(kUnitObject);
        QDBusConnection::disconnectFromBus(managerBus->name());
    }

    // The camera program and its version file, as `cmake --install` lays them out.
    void carry(const QByteArray& version, const QByteArray& build)
    {
        kivo::test::put(places.program, "#!/bin/sh\necho started >> \"$(dirname \"$0\")/started\"\n");
        QFile(places.program).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        kivo::test::put(places.versionFile, "version=" + version + "\nbuild=" + build + "\n");
    }

    void writeUnit(const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(places.unitFolder));
        kivo::test::put(unit.file, text);
    }

    bool settlesOn(CameraExtensionInstaller& installer, const Standing& expected)
    {
        return kivo::test::waitUntil([&] { return installer.standing() == expected; }, 10000);
    }

    QString root;
    QString prefix;
    CameraExtensionInstaller::Places places;
    std::unique_ptr<QDBusConnection> managerBus;
    FakeSystemd systemd;
    FakeUnit unit;
};

} // namespace

TEST_F(InstallerTest, InstallWritesAQuotedServiceAndStartsIt)
{
    CameraExtensionInstaller installer(places);
    EXPECT_EQ(installer.standing(), Standing::unknown());
    installer.install();
    EXPECT_EQ(installer.standing().kind(), Standing::Kind::working);
    EXPECT_EQ(installer.standing().sentence(), "Installing Kivo Camera…");
    ASSERT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")))
        << installer.standing().sentence().toStdString() << systemd.calls.join('|').toStdString();
    EXPECT_EQ(installer.activeRequest(), 0u);

    const QByteArray text = kivo::test::contents(unit.file);
    EXPECT_TRUE(
        text.contains("\nExecStart=\"" + QFile::encodeName(root) + "/Kivo 100%% $$HOME \\\"q\\\"/bin/kivo-camera\"\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nX-KivoCameraVersion=1.4.0\nX-KivoCameraBuild=7\n"));
    EXPECT_TRUE(text.contains("\nRestart=on-failure\n") && text.contains("\nWantedBy=default.target\n"));
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(unit.file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(systemd.calls,
        QStringList({ "LoadUnit kivo-camera.service", "Subscribe", "Reload",
            "EnableUnitFiles kivo-camera.service force", "RestartUnit kivo-camera.service replace" }));

    // Asked again, it reads the installed service.
    CameraExtensionInstaller later(places);
    later.refresh();
    EXPECT_EQ(later.standing(), Standing::unknown()); // nothing until the answer
    EXPECT_TRUE(settlesOn(later, Standing::installed("1.4.0", "7")));
}

// Each row: how systemd ends the start job (or which call fails) and what the person reads.
TEST_F(InstallerTest, EveryInstallAnswerReads)
{
    struct Row {
        const char* name;
        std::optional<QString> jobResult;
        QString failingCall;
        Standing expected;
    };
    const QList<Row> rows = {
        { "done", QStringLiteral("done"), {}, Standing::installed("1.4.0", "7") },
        { "start failed", QStringLiteral("failed"), {},
            Standing::failed("Kivo Camera did not start: systemd ended its start with “failed”. See journalctl --user "
                             "-u kivo-camera.") },
        { "dependency", QStringLiteral("dependency"), {},
            Standing::failed("Kivo Camera did not start: systemd ended its start with “dependency”. See journalctl "
                             "--user -u kivo-camera.") },
        { "unknown result", QStringLiteral("frobbed"), {},
            Standing::failed("systemd answered something this build does not know (frobbed). The extension may still "
                             "have worked; reopen this window to re-check.") },
        { "enable refused", QStringLiteral("done"), QStringLiteral("EnableUnitFiles"),
            Standing::failed("Access to the unit files was refused.") },
        { "reload refused", QStringLiteral("done"), QStringLiteral("Reload"),
            Standing::failed("Access to the unit files was refused.") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(unit.file);
        systemd.calls.clear();
        systemd.failing.clear();
        systemd.autoResult = row.jobResult;
        if (!row.failingCall.isEmpty())
            systemd.failing[row.failingCall]
                = { "org.freedesktop.DBus.Error.AccessDenied", "Access to the unit files was refused." };
        CameraExtensionInstaller installer(places);
        installer.install();
        EXPECT_TRUE(settlesOn(installer, row.expected)) << installer.standing().sentence().toStdString();
    }
}

TEST_F(InstallerTest, AJobThatEndsBeforeItsStartIsAnsweredStillCounts)
{
    systemd.signalBeforeReply = true;
    CameraExtensionInstaller installer(places);
    installer.install();
    EXPECT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")));
}

TEST_F(InstallerTest, AKivoWithoutTheCameraProgramHasNothingToInstall)
{
    QFile::remove(places.program);
    CameraExtensionInstaller installer(places);
    installer.install();
    EXPECT_TRUE(settlesOn(installer,
        Standing::failed("This build does not carry the camera extension yet, so there is nothing to install.")));
    EXPECT_FALSE(QFileInfo::exists(unit.file));
    EXPECT_FALSE(systemd.calls.join(' ').contains("StartUnit"));
}

TEST_F(InstallerTest, AnOlderKivoLeavesANewerCameraInPlace)
{
    const QString newerProgram = root + "/newer 50%/bin/kivo-camera";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(newerProgram).path()));
    kivo::test::put(newerProgram, "#!/bin/sh\n");
    QFile(newerProgram).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray newer = "[Unit]\nX-KivoCameraVersion=1.10.0\nX-KivoCameraBuild=2\n\n[Service]\n"
                             "ExecStart=\""
        + QFile::encodeName(root) + "/newer 50%%/bin/kivo-camera\" --quiet\n";
    writeUnit(newer);
    CameraExtensionInstaller installer(places);
    installer.install();
    ASSERT_TRUE(settlesOn(installer, Standing::installed("1.10.0", "2")));
    EXPECT_EQ(kivo::test::contents(unit.file), newer);
    EXPECT_TRUE(systemd.calls.contains("StartUnit kivo-camera.service replace"));
    EXPECT_FALSE(systemd.calls.join(' ').contains("RestartUnit"));

    // An older installed one is replaced, and the running program restarted.
    writeUnit("[Unit]\nX-KivoCameraVersion=1.3.9\nX-KivoCameraBuild=99\n");
    systemd.calls.clear();
    installer.install();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return systemd.calls.join(' ').contains("RestartUnit"); }, kEventCeiling));
    EXPECT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")));
    EXPECT_TRUE(kivo::test::contents(unit.file).contains("X-KivoCameraVersion=1.4.0"));

    // A newer service whose program is gone (its Kivo was removed) could never start
    // again: it is replaced by this one.
    writeUnit(newer);
    QFile::remove(newerProgram);
    systemd.calls.clear();
    installer.install();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return systemd.calls.join(' ').contains("RestartUnit"); }, kEventCeiling));
    EXPECT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")));
    EXPECT_EQ(CameraExtensionInstaller::programIn(unit.file), places.program);
}

// The same without systemd: a newer autostart entry stays while its program is there.
TEST_F(InstallerTest, WithoutSystemdANewerEntryStaysOnlyWhileItsProgramIsThere)
{
    managerBus->unregisterService("org.freedesktop.systemd1");
    const QString entry = places.autostartFolder + "/kivo-camera.desktop";
    const QString newerProgram = root + "/newer/bin/kivo-camera";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(newerProgram).path()));
    kivo::test::put(newerProgram, "#!/bin/sh\n");
    QFile(newerProgram).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray newer = "[Desktop Entry]\nType=Application\nExec=\"" + QFile::encodeName(newerProgram)
        + "\"\nX-KivoCameraVersion=2.0\nX-KivoCameraBuild=1\n";
    ASSERT_TRUE(QDir().mkpath(places.autostartFolder));
    kivo::test::put(entry, newer);

    CameraExtensionInstaller installer(places);
    installer.install();
    ASSERT_TRUE(settlesOn(installer, Standing::installed("2.0", "1")));
    EXPECT_EQ(kivo::test::contents(entry), newer);

    QFile::remove(newerProgram);
    installer.install();
    ASSERT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")))
        << installer.standing().sentence().toStdString();
    EXPECT_TRUE(kivo::test::contents(entry).contains("X-KivoCameraVersion=1.4.0"));
    EXPECT_EQ(CameraExtensionInstaller::programIn(entry), places.program);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(prefix + "/bin/started"); }, kEventCeiling));
}

TEST_F(InstallerTest, RemoveStopsDisablesAndDeletes)
{
    writeUnit("[Unit]\nX-KivoCameraVersion=1.4.0\n");
    CameraExtensionInstaller installer(places);
    installer.remove();
    EXPECT_EQ(installer.standing(), Standing::working("Removing Kivo Camera…"));
    ASSERT_TRUE(settlesOn(installer, Standing::notInstalled()));
    EXPECT_FALSE(QFileInfo::exists(unit.file));
    EXPECT_EQ(systemd.calls,
        QStringList({ "LoadUnit kivo-camera.service", "Subscribe", "StopUnit kivo-camera.service replace",
            "DisableUnitFiles kivo-camera.service", "Reload" }));

    // Removing what is not there ends as not installed, not as a failure.
    systemd.failing["StopUnit"] = { "org.freedesktop.systemd1.NoSuchUnit", "Unit kivo-camera.service not loaded." };
    installer.install(); // standing moves away from notInstalled first
    ASSERT_TRUE(kivo::test::waitUntil([&] { return installer.standing().kind() == Standing::Kind::installed; }));
    QFile::remove(unit.file);
    installer.remove();
    EXPECT_TRUE(settlesOn(installer, Standing::notInstalled()));

    // A stop that systemd ends badly is a failure, and the service stays.
    systemd.failing.clear();
    systemd.autoResult = QStringLiteral("timeout");
    writeUnit("[Unit]\n");
    installer.remove();
    EXPECT_TRUE(settlesOn(installer,
        Standing::failed(
            "Kivo Camera did not stop: systemd ended its stop with “timeout”. See journalctl --user -u kivo-camera.")));
    EXPECT_TRUE(QFileInfo::exists(unit.file));
}

TEST_F(InstallerTest, RefreshReadsWhatIsInstalled)
{
    CameraExtensionInstaller installer(places);
    installer.refresh();
    EXPECT_TRUE(settlesOn(installer, Standing::notInstalled()));

    writeUnit("[Unit]\nX-KivoCameraVersion=2.0\nX-KivoCameraBuild=31\n");
    installer.refresh();
    EXPECT_TRUE(settlesOn(installer, Standing::installed("2.0", "31")));

    // A service file that says no version of its own still counts as installed.
    writeUnit("[Unit]\nDescription=Kivo Camera\n");
    installer.refresh();
    EXPECT_TRUE(settlesOn(installer, Standing::installed("installed", "")));
}

// The install's answer arrives after a removal was asked for: it still reads as an
// install, and the removal's own answer comes after it.
TEST_F(InstallerTest, InstallThenRemoveBeforeTheAnswer)
{
    systemd.autoResult.reset();
    CameraExtensionInstaller installer(places);
    installer.install();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return systemd.jobs.size() == 1; }));
    installer.remove();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return systemd.jobs.size() == 2; }));
    EXPECT_EQ(systemd.jobs.back().method, "StopUnit");
    EXPECT_EQ(installer.standing(), Standing::working("Removing Kivo Camera…"));

    systemd.endFirstJob("done"); // the start
    EXPECT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")));
    EXPECT_NE(installer.activeRequest(), 0u); // the removal is still under way

    systemd.endFirstJob("done"); // the stop
    EXPECT_TRUE(settlesOn(installer, Standing::notInstalled()));
    EXPECT_EQ(installer.activeRequest(), 0u);
    EXPECT_FALSE(QFileInfo::exists(unit.file));

    // And the other way round: a removal answered after a new install began.
    writeUnit("[Unit]\nX-KivoCameraVersion=1.4.0\n");
    installer.remove();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return systemd.jobs.size() == 1; }));
    installer.install();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return systemd.jobs.size() == 2; }));
    systemd.endFirstJob("done"); // the stop
    EXPECT_TRUE(settlesOn(installer, Standing::notInstalled()));
    systemd.endFirstJob("done"); // the start
    EXPECT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")));
}

// Without systemd on the bus, an autostart entry starts the program with the session,
// and the program is started at once.
TEST_F(InstallerTest, WithoutSystemdAnAutostartEntry)
{
    managerBus->unregisterService("org.freedesktop.systemd1");
    CameraExtensionInstaller installer(places);
    installer.install();
    ASSERT_TRUE(settlesOn(installer, Standing::installed("1.4.0", "7")))
        << installer.standing().sentence().toStdString();
    const QString entry = places.autostartFolder + "/kivo-camera.desktop";
    const QByteArray text = kivo::test::contents(entry);
    EXPECT_TRUE(text.contains(
        "\nExec=\"" + QFile::encodeName(root) + "/Kivo 100%% \\\\$HOME \\\\\"q\\\\\"/bin/kivo-camera\"\n"))
        << text.toStdString();
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(prefix + "/bin/started"); }, kEventCeiling));

    CameraExtensionInstaller later(places);
    later.refresh();
    EXPECT_TRUE(settlesOn(later, Standing::installed("1.4.0", "7")));
    later.remove();
    EXPECT_TRUE(settlesOn(later, Standing::notInstalled()));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(systemd.calls.isEmpty());
}

TEST(InstallerValues, OnlyCopiesInThisViewOfTheFilesCountAsRunning)
{
    // Two sessions each with its tree mounted at the same place (as two sandboxes, or two
    // of the day's tests side by side) run programs of the same name: each sees only its own.
    if (QProcess::execute(QStringLiteral("unshare"), { "-m", "--propagation", "private", "true" }) != 0)
        GTEST_SKIP() << "this user cannot make a mount namespace";
    const QString program = kivo::test::freshFolder(QStringLiteral("copies")) + QStringLiteral("/kivo-camera");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    ASSERT_TRUE(QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto runs = [&](const QProcess& process) {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(process.processId())).symLinkTarget()
            == QFileInfo(program).canonicalFilePath();
    };
    QProcess ours;
    QProcess theirs;
    ours.start(program, { "60" });
    theirs.start(QStringLiteral("unshare"), { "-m", "--propagation", "private", program, "60" });
    ASSERT_TRUE(ours.waitForStarted() && theirs.waitForStarted());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return runs(ours) && runs(theirs); }, kEventCeiling));

    EXPECT_EQ(CameraExtensionInstaller::runningCopies(program), QList<pid_t> { pid_t(ours.processId()) });
    ours.kill();
    theirs.kill();
    ours.waitForFinished();
    theirs.waitForFinished();
    EXPECT_TRUE(CameraExtensionInstaller::runningCopies(program).isEmpty());
}

TEST(InstallerValues, QuotingVersionsAndFiles)
{
    EXPECT_EQ(CameraExtensionInstaller::quotedForUnit("/usr/bin/kivo-camera"), "\"/usr/bin/kivo-camera\"");
    EXPECT_EQ(CameraExtensionInstaller::quotedForUnit("/a\\b/c"), "\"/a\\\\b/c\"");
    EXPECT_EQ(CameraExtensionInstaller::quotedForUnit("bin/kivo-camera"), std::nullopt);
    EXPECT_EQ(CameraExtensionInstaller::quotedForUnit("/a\nExecStartPre=/bin/evil"), std::nullopt);
    EXPECT_EQ(CameraExtensionInstaller::quotedForDesktopEntry("/a`b"), "\"/a\\\\`b\"");
    EXPECT_EQ(CameraExtensionInstaller::quotedForDesktopEntry("relative"), std::nullopt);

    using V = CameraExtensionInstaller::Version;
    EXPECT_LT(CameraExtensionInstaller::compare(V { "0.9", "" }, V { "0.10", "" }), 0);
    EXPECT_EQ(CameraExtensionInstaller::compare(V { "1.2", "3" }, V { "1.2.0", "3" }), 0);
    EXPECT_GT(CameraExtensionInstaller::compare(V { "1.2", "10" }, V { "1.2", "9" }), 0);
    EXPECT_LT(CameraExtensionInstaller::compare(V { "1.2.0", "" }, V { "1.2.1", "" }), 0);

    const QString folder = kivo::test::freshFolder("versions");
    kivo::test::put(folder + "/ok", "version=0.1.0\nbuild=4\n");
    kivo::test::put(folder + "/hostile", "version=1.0\nExecStart=/x\nbuild=2\n\nversion=1;rm -rf ~\n");
    kivo::test::put(folder + "/none", "build=4\n");
    kivo::test::put(folder + "/huge", QByteArray(1024 * 1024, 'x') + "\nversion=1.0\n");
    EXPECT_EQ(CameraExtensionInstaller::readVersion(folder + "/ok"), (V { "0.1.0", "4" }));
    EXPECT_EQ(CameraExtensionInstaller::readVersion(folder + "/hostile"), (V { "1.0", "2" }));
    EXPECT_EQ(CameraExtensionInstaller::readVersion(folder + "/none"), std::nullopt);
    EXPECT_EQ(CameraExtensionInstaller::readVersion(folder + "/huge"), std::nullopt);
    EXPECT_EQ(CameraExtensionInstaller::readVersion(folder + "/missing"), std::nullopt);

    // The program a written file starts, its quoting undone.
    const struct {
        const char* what;
        QByteArray text;
        std::optional<QString> program;
    } programs[] = {
        { "service", "[Service]\nExecStart=\"/a 100%% $$HOME \\\"q\\\" \\\\b/kivo-camera\"\n",
            QStringLiteral("/a 100% $HOME \"q\" \\b/kivo-camera") },
        { "service with a prefix and arguments", "ExecStart=-/usr/bin/kivo-camera --x\n",
            QStringLiteral("/usr/bin/kivo-camera") },
        { "entry", "[Desktop Entry]\nExec=\"/a 100%% \\\\$HOME \\\\`b/kivo-camera\"\n",
            QStringLiteral("/a 100% $HOME `b/kivo-camera") },
        { "none", "[Service]\nRestart=on-failure\n", std::nullopt },
        { "empty", "ExecStart=\n", std::nullopt },
    };
    for (const auto& row : programs) {
        kivo::test::put(folder + "/program", row.text);
        EXPECT_EQ(CameraExtensionInstaller::programIn(folder + "/program"), row.program) << row.what;
    }
    EXPECT_EQ(CameraExtensionInstaller::programIn(folder + "/missing"), std::nullopt);
}

#include "CameraExtensionInstaller_test.moc"
