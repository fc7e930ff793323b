// Housekeeping in folders others can write into: removal that never follows a link out
// of the folder, copies that never land on an existing name, and a private folder that
// is really ours.

#include "platform/files/FolderCare.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::files;
using kivo::test::contents;
using kivo::test::put;

namespace
{

void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

mode_t modeOf(const QString& path)
{
    struct stat st {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

} // namespace

TEST(FolderCare, RemovalTakesLinksAwayWithoutTouchingWhatTheyPointAt)
{
    const QString outside = kivo::test::freshFolder("outside");
    put(outside + "/keep.txt", "mine");
    const QString folder = kivo::test::freshFolder("swept");
    // A link to a folder outside, one to a file outside, and a folder holding a link out.
    link(outside, folder + "/to-folder");
    link(outside + "/keep.txt", folder + "/to-file");
    ASSERT_TRUE(QDir(folder).mkpath("inner/deeper"));
    put(folder + "/inner/deeper/a.txt", "a");
    link(outside, folder + "/inner/deeper/out");

    for (const char* name : { "to-folder", "to-file", "inner" })
        ASSERT_TRUE(removeNoFollow(folder + "/" + name)) << name;

    EXPECT_TRUE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(contents(outside + "/keep.txt"), "mine");
    EXPECT_TRUE(removeNoFollow(folder + "/never-there")) << "a missing entry is not an error";
}

TEST(FolderCare, EntryFactsDescribeTheLinkItself)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/file", "x");
    link(folder + "/file", folder + "/link");
    link(folder + "/gone", folder + "/dangling");
    EXPECT_EQ(entryFacts(folder + "/file")->type, EntryFacts::Type::regular);
    EXPECT_EQ(entryFacts(folder + "/link")->type, EntryFacts::Type::link);
    EXPECT_EQ(entryFacts(folder + "/dangling")->type, EntryFacts::Type::link);
    EXPECT_EQ(entryFacts(folder)->type, EntryFacts::Type::folder);
    EXPECT_FALSE(entryFacts(folder + "/gone"));
    EXPECT_EQ(listNames(folder)->size(), 3);
    EXPECT_FALSE(listNames(folder + "/gone"));
}

TEST(FolderCare, ExclusiveCopyNeverReplacesAndLeavesNothingAfterAFailure)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/from", "movie bytes");
    put(folder + "/there", "the person's file");

    const auto refused = copyExclusive(folder + "/from", folder + "/there");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(contents(folder + "/there"), "the person's file");

    // Not even through a link put where the copy goes.
    link(folder + "/there", folder + "/trap");
    EXPECT_FALSE(copyExclusive(folder + "/from", folder + "/trap"));
    EXPECT_EQ(contents(folder + "/there"), "the person's file");

    ASSERT_TRUE(copyExclusive(folder + "/from", folder + "/copy"));
    EXPECT_EQ(contents(folder + "/copy"), "movie bytes");

    {
        FailWrites full(folder + "/full", ENOSPC);
        const auto failed = copyExclusive(folder + "/from", folder + "/full");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, ENOSPC);
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/full"));
    EXPECT_FALSE(copyExclusive(folder + "/missing", folder + "/copy2"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/copy2"));
}

TEST(FolderCare, PrivateFolderIsOursOrAFreshOne)
{
    const QString temporary = kivo::test::freshFolder("shared-tmp");

    const auto made = privateFolder(temporary, "Copies");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, temporary + "/Copies");
    EXPECT_EQ(modeOf(*made), 0700u);
    EXPECT_EQ(privateFolder(temporary, "Copies").value_or(QString()), *made) << "our own folder is used again";

    // Made first by someone else, open to others, or a link: never used.
    const QString elsewhere = kivo::test::freshFolder("elsewhere");
    ASSERT_TRUE(QDir(temporary).mkdir("Theirs"));
    ::chmod(QFile::encodeName(temporary + "/Theirs").constData(), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(temporary + "/Theirs").constData(), 65534, 65534), 0);
    ASSERT_TRUE(QDir(temporary).mkdir("Open"));
    ::chmod(QFile::encodeName(temporary + "/Open").constData(), 0777);
    link(elsewhere, temporary + "/Linked");

    for (const char* name : { "Theirs", "Open", "Linked" }) {
        const auto fresh = privateFolder(temporary, name);
        ASSERT_TRUE(fresh) << name;
        EXPECT_NE(*fresh, temporary + "/" + name);
        EXPECT_TRUE(QFileInfo(*fresh).fileName().startsWith(QString(name) + "-")) << fresh->toStdString();
        EXPECT_EQ(QFileInfo(*fresh).absolutePath(), temporary);
        EXPECT_EQ(modeOf(*fresh), 0700u);
        EXPECT_EQ(entryFacts(*fresh)->type, EntryFacts::Type::folder);
    }
    EXPECT_EQ(modeOf(temporary + "/Open"), 0777u) << "someone else's folder is left as it was";
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}
