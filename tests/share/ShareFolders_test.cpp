// Where shares go and the housekeeping around them: the copies folder, the sweeps of old
// copies and stale partial files, the last share kept as the staged movie, the names of
// the output files and the display text of a folder.

#include "library/ScopedPathMemory.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/FolderCare.h"
#include "recording/RecordingController.h"
#include "share/ShareEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kivo::test::contents;
using kivo::test::put;

namespace
{

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000);

// Sets the entry's modification time (a link's own) to `seconds` before kNow.
void age(const QString& path, double seconds)
{
    const qint64 ms = kNow.toMSecsSinceEpoch() - qint64(seconds * 1000);
    timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

QStringList names(const QString& folder)
{
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

// A file of a sweep's table: its name, its age in seconds and whether the sweep keeps it.
struct Aged {
    const char* name;
    double age;
    bool kept;
};

// Lays the files out in `folder`; the names the sweep should keep, with `alsoKept`.
template <size_t N> QStringList lay(const QString& folder, const Aged (&files)[N], QStringList alsoKept = {})
{
    for (const Aged& file : files) {
        put(folder + "/" + file.name, "x");
        age(folder + "/" + file.name, file.age);
        if (file.kept)
            alsoKept << file.name;
    }
    alsoKept.sort();
    return alsoKept;
}

} // namespace

TEST(ShareFolders, OldCopiesGoAfterExactlyAWeekAndLinksAreNeverFollowed)
{
    const QString outside = kivo::test::freshFolder("outside");
    put(outside + "/precious.mov", "keep me");
    const QString copies = kivo::test::freshFolder("copies");

    const Aged files[] = {
        { "week.gif", 604800, true },
        { "week-and-a-second.gif", 604801, false },
        { "new.mp4", 10, true },
        { "future.mp4", -100, true },
        { ".hidden", 700000, false },
    };
    const QStringList kept = lay(copies, files);
    ASSERT_TRUE(QDir(copies).mkpath("old-folder/inner"));
    put(copies + "/old-folder/inner/a.mp4", "x");
    link(outside, copies + "/old-folder/inner/out");
    age(copies + "/old-folder", 700000);
    link(outside, copies + "/old-link");
    age(copies + "/old-link", 700000);

    ShareEngine::sweepOldCopies(copies, kNow);

    EXPECT_EQ(names(copies), kept);
    EXPECT_EQ(contents(outside + "/precious.mov"), "keep me");
    EXPECT_EQ(names(outside), QStringList { "precious.mov" });

    ShareEngine::sweepOldCopies(copies + "/missing", kNow); // nothing to do, nothing said
}

TEST(ShareFolders, StalePartialsAreOnlyOurOwnPlainFilesOlderThanAnHour)
{
    const QString outside = kivo::test::freshFolder("outside");
    put(outside + "/target.mp4", "keep me");
    const QString folder = kivo::test::freshFolder("exports");

    const Aged files[] = {
        { ".kivo-partial-1A2B3C4D-Demo.mp4", 7200, false },
        { ".kivo-partial-AAAAAAAA-Hour.mp4", 3600, true },
        { ".kivo-partial-BBBBBBBB-Hour.mp4", 3601, false },
        { ".kivo-partial-CCCCCCCC-New.gif", 60, true },
        { "Demo.kivo-partial-x.mp4", 7200, true },
        { "Demo.mp4", 90000, true },
    };
    const QStringList kept = lay(folder, files, { ".kivo-partial-folder", ".kivo-partial-link" });
    // Not plain files: a folder and a link under the prefix stay.
    ASSERT_TRUE(QDir(folder).mkdir(".kivo-partial-folder"));
    age(folder + "/.kivo-partial-folder", 7200);
    link(outside + "/target.mp4", folder + "/.kivo-partial-link");
    age(folder + "/.kivo-partial-link", 7200);

    ShareEngine::sweepStalePartials(folder, kNow);

    EXPECT_EQ(names(folder), kept);
    EXPECT_EQ(contents(outside + "/target.mp4"), "keep me");
}

TEST(ShareFolders, KeepingTheLastShareReplacesTheStagedMovieAndLeavesTheRawOne)
{
    const QString folder = kivo::test::freshFolder("kivos");
    put(folder + "/Demo.mov", "raw");
    put(folder + "/Demo.staged.mov", "old staged");
    const QString exports = kivo::test::freshFolder("exports");
    put(exports + "/Demo.mp4", "shared movie");

    ASSERT_TRUE(ShareEngine::keepAsLastShare(exports + "/Demo.mp4", folder + "/Demo.mov"));
    EXPECT_EQ(contents(folder + "/Demo.staged.mov"), "shared movie");
    EXPECT_EQ(contents(folder + "/Demo.mov"), "raw");
    EXPECT_EQ(contents(exports + "/Demo.mp4"), "shared movie");
    EXPECT_EQ(names(folder), (QStringList { "Demo.mov", "Demo.staged.mov" }));

    // Without a staged movie yet, the share becomes it.
    put(folder + "/Other.mov", "raw");
    ASSERT_TRUE(ShareEngine::keepAsLastShare(exports + "/Demo.mp4", folder + "/Other.mov"));
    EXPECT_EQ(contents(folder + "/Other.staged.mov"), "shared movie");
}

TEST(ShareFolders, AFailedCopyOfTheLastShareLeavesTheOldStagedMovieAndNoTemporary)
{
    const QString folder = kivo::test::freshFolder("kivos");
    put(folder + "/Demo.mov", "raw");
    put(folder + "/Demo.staged.mov", "old staged");
    const QString exports = kivo::test::freshFolder("exports");
    put(exports + "/Demo.mp4", "shared movie");

    std::expected<void, QString> kept;
    {
        platform::files::FailWrites full(folder + "/Demo.staged.mov.partial-", ENOSPC);
        kept = ShareEngine::keepAsLastShare(exports + "/Demo.mp4", folder + "/Demo.mov");
    }
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().contains("Demo.staged.mov.partial-")) << kept.error().toStdString();
    EXPECT_EQ(contents(folder + "/Demo.staged.mov"), "old staged");
    EXPECT_EQ(names(folder), (QStringList { "Demo.mov", "Demo.staged.mov" }));

    EXPECT_FALSE(ShareEngine::keepAsLastShare(exports + "/Missing.mp4", folder + "/Demo.mov"));
    EXPECT_EQ(names(folder), (QStringList { "Demo.mov", "Demo.staged.mov" }));
}

TEST(ShareFolders, PlaceShowsAtMostThreeFoldersBelowTheLongestMatchingHome)
{
    const QString arrow = QStringLiteral(" \u203A ");
    struct Case {
        QString location;
        QStringList homes;
        QString shown;
    };
    const Case cases[] = {
        { "/Users/ana/Movies/Kivo/Exports", { "/Users/ana" }, "Movies" + arrow + "Kivo" + arrow + "Exports" },
        { "/Volumes/Work/Clips/Kivo/Out", { "/Users/ana" }, "Clips" + arrow + "Kivo" + arrow + "Out" },
        { "/", { "/Users/ana" }, "" },
        { "/Users/ana", { "/Users/ana" }, "" },
        { "/Users/ana/Movies", { "/Users/ana/" }, "Movies" },
        { "/Users/ana/x/../Movies/./Kivo", { "/Users/ana" }, "Movies" + arrow + "Kivo" },
        { "/Users/anabel/Movies", { "/Users/ana" }, "Users" + arrow + "anabel" + arrow + "Movies" },
        { "/home/real/box/a/b", { "/home/real", "/home/real/box" }, "a" + arrow + "b" },
        { "/home/real/a/b", { "/home/real", "/home/real/box" }, "a" + arrow + "b" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareEngine::place(c.location, c.homes), c.shown) << c.location.toStdString();

    // The homes of this process: HOME counts next to the real home folder.
    const QByteArray home = qgetenv("HOME");
    const QString other = kivo::test::freshFolder("other-home");
    qputenv("HOME", QFile::encodeName(other));
    EXPECT_EQ(ShareEngine::place(other + "/Videos/Kivo"), "Videos" + arrow + "Kivo");
    qputenv("HOME", home);
}

TEST(ShareFolders, OutputNamesAreOneFileNameInTheTargetFolder)
{
    const QString folder = kivo::test::freshFolder("exports");
    EXPECT_EQ(ShareEngine::uniqueURL(folder + "/Demo.mp4"), folder + "/Demo.mp4");
    put(folder + "/Demo.mp4", "x");
    put(folder + "/Demo 2.mp4", "x");
    EXPECT_EQ(ShareEngine::uniqueURL(folder + "/Demo.mp4"), folder + "/Demo 3.mp4");
    // A dangling link still takes the name.
    link(folder + "/gone", folder + "/Link.gif");
    EXPECT_EQ(ShareEngine::uniqueURL(folder + "/Link.gif"), folder + "/Link 2.gif");

    const QString partial = ShareEngine::partialURL(folder + "/Demo.gif");
    EXPECT_EQ(QFileInfo(partial).absolutePath(), folder);
    EXPECT_TRUE(
        QRegularExpression("^\\.kivo-partial-[0-9A-F]{8}-Demo\\.gif$").match(QFileInfo(partial).fileName()).hasMatch())
        << partial.toStdString();
    EXPECT_NE(ShareEngine::partialURL(folder + "/Demo.gif"), partial);

    const std::pair<QString, QString> names[] = {
        { "Demo", "Demo" },
        { "  Kivo 2026-12-14 at 10.00  ", "Kivo 2026-12-14 at 10.00" },
        { "../../etc/passwd", "....etcpasswd" },
        { "a/b", "ab" },
        { "x:y", "xy" },
        { QString("tab\tand\nnewline"), "tabandnewline" },
        { "/", "Kivo" },
        { "..", "Kivo" },
        { "/../", "Kivo" },
        { "   ", "Kivo" },
        { "", "Kivo" },
    };
    for (const auto& [name, file] : names)
        EXPECT_EQ(ShareEngine::outputName(name), file) << name.toStdString();
}

TEST(ShareFolders, TheCopiesFolderIsPrivateToTheUser)
{
    const QString caches = kivo::test::freshFolder("cache");
    EXPECT_EQ(ShareEngine::copiesFolder(caches, "/tmp"), caches + "/Kivo Copies");
    EXPECT_TRUE(ShareEngine::defaultCopiesFolder().endsWith("/Kivo Copies"));
    EXPECT_TRUE(ShareEngine::defaultCopiesFolder().startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));

    // Without a cache folder: a folder of ours in the shared temporary folder...
    const QString temporary = kivo::test::freshFolder("tmp");
    const QString name = QStringLiteral("Kivo Copies-%1").arg(::geteuid());
    const QString first = ShareEngine::copiesFolder(std::nullopt, temporary);
    EXPECT_EQ(first, temporary + "/" + name);
    struct stat st {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(first).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // ...and never one that someone else made or linked there first.
    const QString other = kivo::test::freshFolder("tmp");
    ASSERT_TRUE(QDir(other).mkdir(name));
    ASSERT_EQ(::chown(QFile::encodeName(other + "/" + name).constData(), 65534, 65534), 0);
    const QString fresh = ShareEngine::copiesFolder(std::nullopt, other);
    EXPECT_NE(fresh, other + "/" + name);
    EXPECT_EQ(QFileInfo(fresh).absolutePath(), other);

    const QString linked = kivo::test::freshFolder("tmp");
    link(kivo::test::freshFolder("theirs"), linked + "/" + name);
    EXPECT_NE(ShareEngine::copiesFolder(std::nullopt, linked), linked + "/" + name);
}

TEST(ShareFolders, TheSavedFolderIsTheRememberedOneWhileItIsAFolder)
{
    platform::Defaults defaults { QStringLiteral("test.share.") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
    ScopedPathMemory memory(ScopedPathMemory::Mode::pathOnly, defaults);
    const QString fallback = RecordingController::kivosFolder() + "/Exports";
    EXPECT_EQ(ShareEngine::savedFolder(memory), fallback);
    EXPECT_FALSE(QFileInfo::exists(fallback)) << "nothing is made here";

    const QString picked = kivo::test::freshFolder("picked");
    memory.remember(picked, ShareEngine::destinationKey);
    EXPECT_EQ(defaults.stringValue("share.destination"), picked);
    EXPECT_EQ(ShareEngine::savedFolder(memory), picked);

    // Gone, or a file now: the default again.
    QDir(picked).removeRecursively();
    EXPECT_EQ(ShareEngine::savedFolder(memory), fallback);
    put(picked, "a file where the folder was");
    EXPECT_EQ(ShareEngine::savedFolder(memory), fallback);
}
