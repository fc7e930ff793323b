#include "platform/files/Files.h"

#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(Files, AtomicWriteOfANewFileNeverReplacesOne)
{
    const QString dir = kivo::test::freshFolder();
    const QString path = dir + "/a.json";
    ASSERT_TRUE(writeAtomicallyNew(path, "first"));
    auto clash = writeAtomicallyNew(path, "second");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().code, EEXIST);
    EXPECT_EQ(contents(path), "first");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList { "a.json" });
    {
        FailWrites fail(dir, ENOSPC);
        auto failed = writeAtomicallyNew(dir + "/b.json", "b");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, ENOSPC);
    }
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

// A move to another file system is a copy and a removal. Onto a disk with too
// little room the copy fails: nothing of it stays, and the original is whole.
TEST(Files, AMoveAcrossFileSystemsRemovesTheOriginalOnlyOnceTheCopyIsWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a second file system needs root";
    const kivo::test::SmallDisk disk("disk", 256 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.reason().toStdString();
    const QString dir = kivo::test::freshFolder();
    QByteArray large(270000, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 251);
    kivo::test::put(dir + "/large", large);

    auto full = moveFileNoReplace(dir + "/large", disk.path() + "/large");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, ENOSPC);
    EXPECT_EQ(contents(dir + "/large"), large);
    EXPECT_FALSE(QFileInfo::exists(disk.path() + "/large"));
    auto copied = copyNew(dir + "/large", disk.path() + "/copy");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code, ENOSPC);
    EXPECT_FALSE(QFileInfo::exists(disk.path() + "/copy"));

    // One that fits moves whole, with its permissions and time; never over another file.
    const QByteArray small = large.left(100000);
    kivo::test::put(dir + "/small", small);
    ASSERT_EQ(::chmod(QFile::encodeName(dir + "/small").constData(), 0640), 0);
    const QDateTime modified = QFileInfo(dir + "/small").lastModified();
    kivo::test::put(disk.path() + "/taken", "t");
    auto clash = moveFileNoReplace(dir + "/small", disk.path() + "/taken");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().code, EEXIST);
    EXPECT_EQ(contents(disk.path() + "/taken"), "t");
    ASSERT_TRUE(moveFileNoReplace(dir + "/small", disk.path() + "/small"));
    EXPECT_EQ(contents(disk.path() + "/small"), small);
    EXPECT_FALSE(QFileInfo::exists(dir + "/small"));
    EXPECT_EQ(QFileInfo(disk.path() + "/small").lastModified(), modified);
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(disk.path() + "/small").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // An original in a folder this user may not change stays, and the copy goes again.
    const QString locked = kivo::test::freshFolder("locked");
    kivo::test::put(locked + "/kept", "k");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    {
        const kivo::test::PermissionsHold hold;
        auto refused = moveFileNoReplace(locked + "/kept", disk.path() + "/kept");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, EACCES);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_EQ(contents(locked + "/kept"), "k");
    EXPECT_FALSE(QFileInfo::exists(disk.path() + "/kept"));
    // Only regular files are copied.
    auto device = copyNew("/dev/null", disk.path() + "/null");
    ASSERT_FALSE(device);
    EXPECT_FALSE(QFileInfo::exists(disk.path() + "/null"));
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
