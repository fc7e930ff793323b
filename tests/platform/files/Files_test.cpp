#include "platform/files/Files.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

using namespace platform::files;

using kivo::test::contents;

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries)
{
    const QString dir = kivo::test::freshFolder();
    const QString path = dir + "/a.json";
    ASSERT_TRUE(writeAtomically(path, "first"));
    ASSERT_TRUE(writeAtomically(path, "second"));
    EXPECT_EQ(contents(path), "second");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList { "a.json" });
}

TEST(Files, FailedWriteLeavesTheOldFileAsItWas)
{
    const QString dir = kivo::test::freshFolder();
    const QString path = dir + "/a.json";
    ASSERT_TRUE(writeAtomically(path, "old"));
    {
        FailWrites fail(dir, ENOSPC);
        auto result = writeAtomically(path, "new");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, ENOSPC);
    }
    EXPECT_EQ(contents(path), "old");
    // A folder that does not exist fails for real, not only by injection.
    EXPECT_FALSE(writeAtomically(dir + "/missing/a.json", "x"));
}

TEST(Files, ReadWholeCapsTheSizeAndReportsMissingFiles)
{
    const QString dir = kivo::test::freshFolder();
    ASSERT_TRUE(writeAtomically(dir + "/small", QByteArray(100, 'x')));
    ASSERT_TRUE(writeAtomically(dir + "/big", QByteArray(101, 'x')));
    EXPECT_EQ(readWhole(dir + "/small", 100).value().size(), 100);
    auto big = readWhole(dir + "/big", 100);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().code, EFBIG);
    auto missing = readWhole(dir + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(readWhole(dir)); // a folder is not a file
    // A named pipe where a file belongs is refused at once instead of blocking.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0600), 0);
    auto pipe = readWhole(dir + "/pipe");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().code, EINVAL);
}

TEST(Files, MoveNoReplaceNeverOverwrites)
{
    const QString dir = kivo::test::freshFolder();
    ASSERT_TRUE(writeAtomically(dir + "/a", "a"));
    ASSERT_TRUE(writeAtomically(dir + "/b", "b"));
    auto clash = moveNoReplace(dir + "/a", dir + "/b");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().code, EEXIST);
    EXPECT_EQ(contents(dir + "/b"), "b");
    ASSERT_TRUE(moveNoReplace(dir + "/a", dir + "/c"));
    EXPECT_EQ(contents(dir + "/c"), "a");
    EXPECT_FALSE(QFile::exists(dir + "/a"));
}

TEST(Files, ExclusiveUniqueNamesCountUpAndKeepEarlierFiles)
{
    const QString dir = kivo::test::freshFolder();
    ASSERT_TRUE(writeAtomically(dir + "/Kivo 1.mov", "earlier"));
    const auto second = createExclusiveUnique(dir, "Kivo 1", ".mov");
    const auto third = createExclusiveUnique(dir, "Kivo 1", ".mov");
    ASSERT_TRUE(second && third);
    EXPECT_EQ(*second, dir + "/Kivo 1 2.mov");
    EXPECT_EQ(*third, dir + "/Kivo 1 3.mov");
    EXPECT_EQ(contents(dir + "/Kivo 1.mov"), "earlier");
    EXPECT_FALSE(createExclusive(dir + "/Kivo 1.mov"));
}

TEST(Files, SidecarPathReplacesTheExtension)
{
    struct Case {
        QString movie, suffix, expected;
    } cases[] = {
        { "/v/Kivo 2025-03-01 at 10.15.30.mov", "cursor.json", "/v/Kivo 2025-03-01 at 10.15.30.cursor.json" },
        { "/v/a.b.mov", "staged.mov", "/v/a.b.staged.mov" },
        { "/v/plain", "keys.json", "/v/plain.keys.json" },
        { "name.mov", "id.json", "name.id.json" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sidecarPath(c.movie, c.suffix), c.expected) << c.movie.toStdString();
}

TEST(Files, RemoveFileIgnoresMissingButReportsInjectedFailures)
{
    const QString dir = kivo::test::freshFolder();
    EXPECT_TRUE(removeFile(dir + "/none"));
    ASSERT_TRUE(writeAtomically(dir + "/x", "x"));
    {
        FailWrites fail(dir + "/x");
        EXPECT_FALSE(removeFile(dir + "/x"));
    }
    EXPECT_TRUE(removeFile(dir + "/x"));
    EXPECT_FALSE(QFile::exists(dir + "/x"));
}
