// `cmake --install` puts the two programs, the desktop file and the app icon into a prefix;
// the desktop file starts the installed kivo, and the installed kivo runs.

#include "support/TestSupport.h"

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
