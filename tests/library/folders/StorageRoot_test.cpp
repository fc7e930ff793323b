#include "library/folders/StorageRoot.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

TEST(StorageRoot, UsesTheUsersVideosFolder)
{
    platform::log::Capture log;
    const StorageRoot root = StorageRoot::direct(QDir::homePath());
    EXPECT_EQ(root.movies, QDir::homePath() + "/Videos");
    EXPECT_EQ(root.kivosFolderName, "Kivo");
    EXPECT_EQ(root.kivosFolder(), QDir::homePath() + "/Videos/Kivo");
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.kivosFolder())); // nothing is made on disk
}

TEST(StorageRoot, FollowsAVideosFolderMovedInTheUserDirectories)
{
    const QString home = QDir::homePath();
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    ASSERT_TRUE(platform::files::writeAtomically(userDirs, "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"));
    const StorageRoot root = StorageRoot::direct(home);
    QFile::remove(userDirs);
    EXPECT_EQ(root.movies, home + "/Filme");
}

TEST(StorageRoot, FallsBackToVideosInsideTheHomeAndSaysSoEachTime)
{
    platform::log::Capture log;
    const QString home = "/srv/people/ana";
    const StorageRoot first = StorageRoot::direct(home, {});
    const StorageRoot second = StorageRoot::direct(home, {});
    EXPECT_EQ(first, (StorageRoot { "/srv/people/ana/Videos", "Kivo" }));
    EXPECT_EQ(second, first);
    const QString line = "Kivo: this computer reported no Videos folder in the user domain, so Kivo is filing kivos "
                         "under /srv/people/ana/Videos instead. Nothing was moved; if kivos are missing from the "
                         "library they are still in the folder they were recorded into.";
    EXPECT_EQ(log.lines(), (QStringList { line, line }));

    log.clear();
    EXPECT_EQ(StorageRoot::direct(home, { "/data/Clips", "/other" }).movies, "/data/Clips");
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(StorageRoot, ReadablePathShowsTheHomeAsTilde)
{
    const QString base = QDir(kivo::test::freshFolder()).canonicalPath();
    const QString home = base + "/a";
    ASSERT_TRUE(QDir().mkpath(home + "/Videos/Kivo"));
    ASSERT_TRUE(QDir().mkpath(base + "/ab/Videos"));
    ASSERT_TRUE(QFile::link(home + "/Videos", base + "/shortcut"));
    ASSERT_TRUE(QFile::link(home, base + "/home-link"));

    struct Case {
        QString path;
        std::optional<QString> home;
        QString expected;
    };
    const Case cases[] = {
        { home, home, "~" },
        { home + "/", home, "~" },
        { home + "/Videos/Kivo", home, "~/Videos/Kivo" },
        { home + "/Videos/./../Videos/Kivo", home, "~/Videos/Kivo" },
        { home + "/not/made/yet", home, "~/not/made/yet" },
        { base + "/ab/Videos", home, base + "/ab/Videos" }, // a sibling whose name begins like the home
        { base + "/shortcut/Kivo", home, "~/Videos/Kivo" }, // links resolve before comparing
        { home + "/Videos", base + "/home-link", "~/Videos" },
        { base + "/home-link", home, "~" },
        { home + "/Videos", std::nullopt, home + "/Videos" },
        { base + "/shortcut", std::nullopt, home + "/Videos" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StorageRoot::readablePath(c.path, c.home), c.expected) << c.path.toStdString();
}

TEST(StorageRoot, RealHomeComesFromTheAccountAndCrumbsFollowTheProcesssHome)
{
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const auto realHome = StorageRoot::realHome();
    ASSERT_TRUE(realHome);
    EXPECT_EQ(*realHome, QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir)));
    // The test's HOME is a temporary folder, so the account's home really differs here.
    EXPECT_NE(*realHome, QDir::homePath());

    // Kivo's folders live under HOME (the Videos folder is HOME's), so crumbs read from
    // there; the account's home is just another folder then.
    const QString h = QDir::home().canonicalPath();
    EXPECT_EQ(StorageRoot::crumb(h), "~");
    EXPECT_EQ(StorageRoot::crumb(h + "/Videos/Kivo"), "Videos › Kivo");
    EXPECT_EQ(StorageRoot::crumb(h + "//Videos///Kivo Projects/"), "Videos › Kivo Projects");
    const QString accountVideos = QDir(*realHome).canonicalPath() + "/Videos/Kivo";
    EXPECT_EQ(StorageRoot::crumb(accountVideos), accountVideos);
    QTemporaryDir outside(QDir::cleanPath(QDir::homePath() + "/../outside-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    const QString elsewhere = QDir(outside.path()).canonicalPath() + "/Kivo";
    EXPECT_EQ(StorageRoot::crumb(elsewhere), elsewhere);
}
