// Whether this process is the installed app, why updates are held back, and opening Kivo
// at login once on a fresh install through the autostart folder.

#include "app/AppRuntime.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "ui/settings/Settings4Model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installed kivo stands in as an executable file in `folder`.
QString installedKivo(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("kivo"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    return path;
}

} // namespace

TEST(AppRuntime, OnlyTheInstalledBinaryIsTheAppAndOtherProcessesSayWhyUpdatesAreOff)
{
    QTemporaryDir dir;
    const QString installed = dir.filePath("bin/kivo");
    QDir().mkpath(dir.filePath("bin"));
    QFile(installed).open(QIODevice::WriteOnly);
    QFile::link(installed, dir.filePath("kivo-link"));
    const QString elsewhere = dir.filePath("build/kivo");
    QDir().mkpath(dir.filePath("build"));
    QFile(elsewhere).open(QIODevice::WriteOnly);

    EXPECT_TRUE(AppRuntime::isBundledApp(installed, installed));
    EXPECT_TRUE(AppRuntime::isBundledApp(dir.filePath("kivo-link"), installed)) << "a link to the installed kivo";
    EXPECT_FALSE(AppRuntime::isBundledApp(elsewhere, installed));
    EXPECT_FALSE(AppRuntime::isBundledApp(dir.filePath("bin/none"), dir.filePath("bin/none")))
        << "a binary that is not there is never the app";

    EXPECT_EQ(AppRuntime::updaterHold({ "kivo" }, installed, installed), std::nullopt);
    EXPECT_EQ(AppRuntime::updaterHold({ "kivo", "--stage", "/tmp/a.mov" }, installed, installed),
        QStringLiteral("this process is a headless render (--stage / --reframe)"));
    EXPECT_EQ(AppRuntime::updaterHold({ "kivo", "--reframe", "/tmp/a.mov" }, elsewhere, installed),
        QStringLiteral("this process is a headless render (--stage / --reframe)"));
    EXPECT_EQ(AppRuntime::updaterHold({ "kivo" }, elsewhere, installed),
        QStringLiteral("this process is not the installed app (it runs %1)").arg(elsewhere));
    EXPECT_EQ(AppRuntime::updaterHold({ "kivo" }, QString(), installed),
        QStringLiteral("this process is not the installed app (it runs unbundled)"));
}

TEST(LoginItemDefault, TheAutostartEntryIsWrittenOnceOnAFreshInstallAndNeverOverAPersonsOwn)
{
    const QString added = QStringLiteral(
        "Kivo: added Kivo to your login items (Settings › General › Open Kivo when you log in turns it off).");
    struct Case {
        const char* name;
        bool freshInstall;
        std::optional<bool> appliedBefore;
        QByteArray entryBefore; // empty: none
        bool written;
    };
    const std::vector<Case> cases {
        { "a fresh install", true, std::nullopt, {}, true },
        { "a fresh install after the key was set false", true, false, {}, true },
        { "an update", false, std::nullopt, {}, false },
        { "a later launch after the person removed the entry", true, true, {}, false },
        { "the person's own entry is there", true, std::nullopt, "[Desktop Entry]\nHidden=true\n", false },
    };
    int suite = 0;
    for (const Case& c : cases) {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        platform::Defaults defaults(QStringLiteral("kivo-login-test-%1").arg(++suite));
        if (c.appliedBefore)
            defaults.set(LoginItemDefault::kAppliedKey, *c.appliedBefore);
        const QString entry = LoginItemDefault::autostartFile();
        EXPECT_EQ(entry, config.filePath("autostart/com.norrix.kivo.desktop")) << c.name;
        if (!c.entryBefore.isEmpty()) {
            QDir().mkpath(QFileInfo(entry).absolutePath());
            QFile file(entry);
            file.open(QIODevice::WriteOnly);
            file.write(c.entryBefore);
        }
        platform::log::Capture log;
        LoginItemDefault::applyOnce(c.freshInstall, defaults, QStringLiteral("/opt/kivo/bin/kivo"));
        EXPECT_EQ(defaults.boolValue(LoginItemDefault::kAppliedKey), true) << c.name;
        if (c.written) {
            EXPECT_EQ(readAll(entry),
                LoginItemDefault::autostartEntry(QStringLiteral("/opt/kivo/bin/kivo")).value_or(QByteArray()))
                << c.name;
            EXPECT_EQ(log.lines(), QStringList { added }) << c.name;
        } else {
            EXPECT_EQ(readAll(entry), c.entryBefore) << c.name;
            EXPECT_TRUE(log.lines().isEmpty()) << c.name;
        }
        // A second launch never writes again.
        QFile::remove(entry);
        LoginItemDefault::applyOnce(true, defaults, QStringLiteral("/opt/kivo/bin/kivo"));
        EXPECT_FALSE(QFileInfo::exists(entry)) << c.name;
    }
}

TEST(LoginItemDefault, TheSettingsSwitchWritesAndRemovesTheEntryAndLeavesAPersonsOwnAlone)
{
    QTemporaryDir config;
    QTemporaryDir prefix;
    const QString kivo = installedKivo(prefix);
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString entry = LoginItemDefault::autostartFile();
    EXPECT_FALSE(LoginItemDefault::isEnabled());
    EXPECT_EQ(LoginItemDefault::setEnabled(true, kivo), std::nullopt);
    EXPECT_TRUE(LoginItemDefault::isEnabled());
    EXPECT_EQ(readAll(entry), LoginItemDefault::autostartEntry(kivo).value_or(QByteArray()));
    EXPECT_EQ(LoginItemDefault::setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(LoginItemDefault::setEnabled(false), std::nullopt) << "nothing to remove is no failure";

    // An entry the person switched off reads off, and turning on never writes over it.
    const QByteArray own = "[Desktop Entry]\nExec=/usr/bin/kivo --quiet\nHidden=true\n";
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(own);
    file.close();
    EXPECT_FALSE(LoginItemDefault::isEnabled());
    const auto refused = LoginItemDefault::setEnabled(true, QStringLiteral("/opt/kivo/bin/kivo"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(entry));
    EXPECT_EQ(readAll(entry), own);

    // A folder that cannot be made is a failure with its reason.
    QFile::remove(entry);
    QDir(QFileInfo(entry).absolutePath()).removeRecursively();
    QFile blocker(config.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(LoginItemDefault::setEnabled(true, kivo));
    EXPECT_FALSE(LoginItemDefault::isEnabled());
}

// Run from a build that is not installed: the switch stays off with its sentence, on,
// off and after a refresh, and no entry is left that would open nothing at login.
TEST(LoginItemDefault, AKivoThatIsNotThereIsNotFoundAndTheSwitchFlipsBack)
{
    QTemporaryDir config;
    QTemporaryDir prefix;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString entry = LoginItemDefault::autostartFile();
    platform::Defaults defaults(QStringLiteral("kivo-login-test-not-found"));
    Surfaces::Settings4Model model(defaults, prefix.filePath(QStringLiteral("Kivos")));
    model.loginItems = LoginItemDefault::items(prefix.filePath(QStringLiteral("kivo")));
    const std::optional<QString> notFound = Surfaces::Settings4Model::notFoundSentence();

    model.refresh();
    EXPECT_FALSE(model.openAtLogin());
    EXPECT_EQ(model.loginNote(), notFound);
    model.setOpenAtLogin(true);
    EXPECT_FALSE(model.openAtLogin()) << "the switch flips back";
    EXPECT_EQ(model.loginNote(), notFound) << "the sentence stays";
    EXPECT_FALSE(QFileInfo::exists(entry));

    // An entry left from an installed copy that has gone opens nothing either.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    QFile left(entry);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(LoginItemDefault::autostartEntry(prefix.filePath(QStringLiteral("kivo"))).value_or(QByteArray()));
    left.close();
    model.refresh();
    EXPECT_FALSE(model.openAtLogin());
    EXPECT_EQ(model.loginNote(), notFound);

    // Installed, the same switch turns on and says nothing more.
    QFile::remove(entry);
    model.loginItems = LoginItemDefault::items(installedKivo(prefix));
    model.refresh();
    EXPECT_FALSE(model.openAtLogin());
    EXPECT_EQ(model.loginNote(), std::nullopt);
    model.setOpenAtLogin(true);
    EXPECT_TRUE(model.openAtLogin());
    EXPECT_EQ(model.loginNote(), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(entry));
    model.setOpenAtLogin(false);
    EXPECT_FALSE(model.openAtLogin());
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST(LoginItemDefault, AFailedWriteIsLoggedWithTheWayByHandAndNotTriedAgain)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The autostart folder cannot be made: a file stands in its place.
    QFile blocker(config.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    platform::Defaults defaults(QStringLiteral("kivo-login-test-failure"));
    platform::log::Capture log;
    LoginItemDefault::applyOnce(true, defaults, QStringLiteral("/opt/kivo/bin/kivo"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Kivo: could not add Kivo to your login items (")));
    EXPECT_TRUE(
        log.lines()[0].endsWith(QStringLiteral("); Settings › General shows it off, and your desktop's "
                                               "Settings can add it to the apps that start at login by hand.")));
    EXPECT_EQ(defaults.boolValue(LoginItemDefault::kAppliedKey), true);

    QFile::remove(config.filePath("autostart"));
    platform::log::Capture again;
    LoginItemDefault::applyOnce(true, defaults, QStringLiteral("/opt/kivo/bin/kivo"));
    EXPECT_TRUE(again.lines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(LoginItemDefault::autostartFile()));
}

TEST(LoginItemDefault, TheEntryQuotesThePathAsDesktopFilesRequire)
{
    const struct {
        QString binary;
        QByteArray exec;
    } cases[] = {
        { "/usr/local/bin/kivo", "Exec=\"/usr/local/bin/kivo\"\n" },
        { "/home/a b/bin/kivo", "Exec=\"/home/a b/bin/kivo\"\n" },
        { "/opt/100%/kivo", "Exec=\"/opt/100%%/kivo\"\n" },
        { "/opt/$x/`y`/\"z\"/kivo", "Exec=\"/opt/\\\\$x/\\\\`y\\\\`/\\\\\"z\\\\\"/kivo\"\n" },
        { "/opt/a\\b/kivo", "Exec=\"/opt/a\\\\\\\\b/kivo\"\n" },
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> entry = LoginItemDefault::autostartEntry(c.binary);
        ASSERT_TRUE(entry) << c.binary.toStdString();
        EXPECT_TRUE(entry->startsWith("[Desktop Entry]\n")) << c.binary.toStdString();
        EXPECT_TRUE(entry->contains("\n" + c.exec)) << c.binary.toStdString() << "\n" << entry->constData();
    }
}

// A program path that could add lines of its own to the entry (a switched-off entry, a
// second Exec) or that is not a full path gets no entry: the switch and the first launch
// both say so, and nothing is written.
TEST(LoginItemDefault, APathThatCouldAddLinesGetsNoEntry)
{
    const QString cases[] = {
        "/opt/kivo\nHidden=true\n/bin/kivo",
        "/opt/kivo\rX-GNOME-Autostart-enabled=false/kivo",
        QStringLiteral("/opt/kivo") + QChar(0x1b) + "/kivo",
        QStringLiteral("/opt/kivo") + QChar(0x7f) + "/kivo",
        "/opt/kivo\t/kivo",
        "bin/kivo",
    };
    int suite = 0;
    for (const QString& binary : cases) {
        const std::string name = binary.toStdString();
        EXPECT_FALSE(LoginItemDefault::autostartEntry(binary)) << name;
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const auto refused = LoginItemDefault::setEnabled(true, binary);
        ASSERT_TRUE(refused) << name;
        EXPECT_TRUE(refused->contains("cannot stand in a login entry")) << refused->toStdString();
        EXPECT_FALSE(QFileInfo::exists(LoginItemDefault::autostartFile())) << name;

        platform::Defaults defaults(QStringLiteral("kivo-login-test-refused-%1").arg(++suite));
        platform::log::Capture log;
        LoginItemDefault::applyOnce(true, defaults, binary);
        EXPECT_FALSE(QFileInfo::exists(LoginItemDefault::autostartFile())) << name;
        ASSERT_EQ(log.lines().size(), 1) << name;
        EXPECT_TRUE(log.lines()[0].startsWith("Kivo: could not add Kivo to your login items (the program's path"))
            << log.lines()[0].toStdString();
        EXPECT_FALSE(log.lines()[0].contains("Hidden=true")) << log.lines()[0].toStdString();
    }
}
