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
