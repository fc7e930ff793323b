#include "platform/paths/Paths.h"

#include "platform/files/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

using namespace platform;

TEST(Paths, FoldersLieUnderTheUsersHomeAndDataFolder)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(paths::home(), home);
    EXPECT_EQ(paths::moviesFolder(), home + "/Videos");
    EXPECT_EQ(paths::applicationSupport(), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_EQ(paths::kivoSupportFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/Kivo");
    EXPECT_EQ(paths::suiteFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/OstrelSuite");
}

TEST(Paths, MoveToTrashKeepsTheFileInTheTrash)
{
    const QString dir = kivo::test::freshFolder();
    ASSERT_TRUE(files::writeAtomically(dir + "/old.mov", "movie"));
    const auto trashed = paths::moveToTrash(dir + "/old.mov");
    ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/old.mov"));
    QFile moved(*trashed);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "movie");
    EXPECT_FALSE(paths::moveToTrash(dir + "/missing.mov"));
}

// An account whose data folder is missing has no home trash to make. Qt then makes a
// "trash" in the working folder and says the move went well: the file must stay put.
TEST(Paths, WithoutARealTrashAFileStaysWhereItWas)
{
    const QString dir = kivo::test::freshFolder();
    const QString working = kivo::test::freshFolder("working");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString wasWorking = QDir::currentPath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(kivo::test::freshFolder("no-data") + "/missing/share"));
    ASSERT_TRUE(QDir::setCurrent(working));
    ASSERT_TRUE(files::writeAtomically(dir + "/Talk.cursor.json", "track"));
    ASSERT_TRUE(QDir().mkdir(working + "/info")); // the person's own, left alone

    const auto trashed = paths::moveToTrash(dir + "/Talk.cursor.json");

    QDir::setCurrent(wasWorking);
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_FALSE(trashed) << "reported in " << trashed.value_or(QString()).toStdString();
    QFile kept(dir + "/Talk.cursor.json");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "track");
    EXPECT_EQ(QDir(working).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { "info" });
    EXPECT_TRUE(QDir(working + "/info").isEmpty());
}
