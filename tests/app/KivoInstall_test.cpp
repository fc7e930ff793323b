// `cmake --install` puts the two programs, the desktop file and the app icon into a prefix;
// the desktop file starts the installed kivo, and the installed kivo runs. Installed at
// another prefix than the build was made for, kivo is still the installed app and
// finds Kivo Camera beside it.

#include "app/AppRuntime.h"
#include "app/UpdateSetup.h"
#include "app/surfaces/KivoCameraSetupWindowController.h"
#include "live/CameraExtensionInstaller.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;

TEST(KivoInstall, ThePrefixHoldsBothProgramsTheDesktopFileAndTheIcon)
{
    QTemporaryDir staging;
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), staging.path());
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral("cmake"), { QStringLiteral("--install"), qEnvironmentVariable("KIVO_BUILD_DIR") });
    ASSERT_TRUE(install.waitForFinished(kEventCeiling));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

    QStringList files;
    for (QDirIterator it(staging.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(staging.path()).relativeFilePath(it.next());
    const auto one = [&](const QString& ending) {
        const QStringList found = files.filter(QRegularExpression(QStringLiteral("(^|/)") + ending + QStringLiteral("$")));
        return found.size() == 1 ? staging.filePath(found.first()) : QString();
    };
    const QString kivo = one(QStringLiteral("bin/kivo"));
    const QString camera = one(QStringLiteral("bin/kivo-camera"));
    const QString desktop = one(QStringLiteral("share/applications/com\\.norrix\\.kivo\\.desktop"));
    const QString icon = one(QStringLiteral("share/icons/hicolor/256x256/apps/com\\.norrix\\.kivo\\.png"));
    ASSERT_FALSE(kivo.isEmpty()) << files.join(' ').toStdString();
    EXPECT_FALSE(camera.isEmpty()) << files.join(' ').toStdString();
    ASSERT_FALSE(desktop.isEmpty()) << files.join(' ').toStdString();
    ASSERT_FALSE(icon.isEmpty()) << files.join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(kivo).isExecutable());
    EXPECT_EQ(QFileInfo(camera).absolutePath(), QFileInfo(kivo).absolutePath());
    // The installed version, which the updater compares an update's own with.
    const QString versionFile = one(QStringLiteral("share/kivo/version"));
    ASSERT_FALSE(versionFile.isEmpty()) << files.join(' ').toStdString();

    QSettings entry(desktop, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value("Type").toString(), QStringLiteral("Application"));
    EXPECT_EQ(entry.value("Name").toString(), QStringLiteral("Kivo"));
    EXPECT_EQ(entry.value("Icon").toString(), QStringLiteral("com.norrix.kivo"));
    const QString exec = entry.value("Exec").toString();
    EXPECT_EQ(staging.path() + exec, kivo) << "the desktop file starts the installed kivo: " << exec.toStdString();

    const QImage picture(icon);
    EXPECT_EQ(picture.size(), QSize(256, 256));
    EXPECT_GT(qAlpha(picture.pixel(128, 128)), 0) << "the icon art is drawn";
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "its tile has rounded corners";

    QProcess version;
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.remove(QStringLiteral("DISPLAY"));
    version.setProcessEnvironment(bare);
    version.start(kivo, { QStringLiteral("--version") });
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.readAllStandardOutput(), "Kivo " + kivo::test::contents(versionFile));
}

// The checks made inside an installed kivo: run only by the test below, with this test
// program standing in for the kivo of an install at another prefix.
TEST(KivoInstallRun, DISABLED_IsTheAppAndCarriesItsCamera)
{
    const QString running = QCoreApplication::applicationFilePath();
    const QString bin = QFileInfo(running).absolutePath();
    const QString prefix = QDir::cleanPath(bin + QStringLiteral("/.."));
    EXPECT_EQ(AppRuntime::installedBinary().toStdString(), running.toStdString());
    EXPECT_TRUE(AppRuntime::isBundledApp());
    EXPECT_EQ(AppRuntime::updaterHold({ running }).value_or(QString()).toStdString(), "");
    EXPECT_EQ(UpdateSetup::installedPrefix().toStdString(), prefix.toStdString());

    const auto places = CameraExtensionInstaller::Places::installed();
    EXPECT_EQ(places.program.toStdString(), (bin + QStringLiteral("/kivo-camera")).toStdString());
    EXPECT_EQ(
        places.versionFile.toStdString(), (prefix + QStringLiteral("/share/kivo/kivo-camera.version")).toStdString());
    EXPECT_TRUE(CameraExtensionInstaller::bundledVersion().has_value());
    EXPECT_EQ(CameraExtensionInstaller::whatIsMissing().value_or(QString()).toStdString(), "");
    Surfaces::KivoCameraSetupModel& setup = Surfaces::KivoCameraSetupWindowController::shared().model();
    setup.refresh();
    EXPECT_FALSE(setup.message().contains(QStringLiteral("does not carry"))) << setup.message().toStdString();

    // Without its camera program, the set-up says what is missing and where it looked.
    ASSERT_TRUE(QFile::remove(places.program));
    setup.refresh();
    EXPECT_TRUE(setup.message().contains(QStringLiteral("does not carry Kivo Camera")))
        << setup.message().toStdString();
    EXPECT_TRUE(setup.message().contains(places.program)) << setup.message().toStdString();
}

TEST(KivoInstall, AtAnotherPrefixKivoIsTheInstalledAppAndCarriesItsCamera)
{
    const QString prefix = kivo::test::freshFolder(QStringLiteral("elsewhere"));
    QProcess install;
    install.start(QStringLiteral("cmake"),
        { QStringLiteral("--install"), qEnvironmentVariable("KIVO_BUILD_DIR"), QStringLiteral("--prefix"), prefix });
    ASSERT_TRUE(install.waitForFinished(kEventCeiling));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    const QString kivo = prefix + QStringLiteral("/bin/kivo");
    ASSERT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/kivo-camera")).isExecutable());
    QSettings entry(prefix + QStringLiteral("/share/applications/com.norrix.kivo.desktop"), QSettings::IniFormat);
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry/Exec")).toString().toStdString(), kivo.toStdString())
        << "the desktop file starts this kivo";

    QProcess version;
    version.start(kivo, { QStringLiteral("--version") });
    ASSERT_TRUE(version.waitForFinished(kEventCeiling));
    EXPECT_EQ(version.exitCode(), 0);

    ASSERT_TRUE(QFile::remove(kivo));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), kivo));
    ASSERT_TRUE(QFile::setPermissions(kivo, QFile::permissions(QCoreApplication::applicationFilePath())));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(kivo,
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=KivoInstallRun.DISABLED_IsTheAppAndCarriesItsCamera") });
    ASSERT_TRUE(run.waitForFinished(kEventCeiling));
    const QByteArray said = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.constData();
}
