// What a killed Kivo left half written is swept at the next launch: files of the
// partial names that belong to this user, that no running process holds open and that
// have stayed unchanged for a while.

#include "platform/files/PartialFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

// Gives `path` a last change `seconds` ago (ahead of now when negative).
void changedAgo(const QString& path, qint64 seconds)
{
    const time_t when = ::time(nullptr) - time_t(seconds);
    const timespec times[2] = { { when, 0 }, { when, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

TEST(PartialFiles, NamesOfFilesBeingWritten)
{
    const struct {
        const char* name;
        bool partial;
    } cases[] = {
        { ".kivo-partial-1A2B3C4D-Talk.mp4", true }, // an export
        { ".kivo-partial-Talk.cursor.json.Xy12Ab", true }, // a sidecar written whole
        { "Talk.staged.mov.partial-1A2B3C4D", true }, // a render
        { "Talk.thumbs.heic.partial-0a1b2c3d", true },
        { "Talk.staged.mov.partial-replaced-1A2B3C4D", false }, // a finished file parked aside
        { "Talk.staged.mov.partial-1A2B3C4", false },
        { "Talk.staged.mov.partial-1A2B3C4G", false },
        { "Talk.mov", false },
        { "kivo-partial-Talk.mp4", false },
        { ".partial-1A2B3C4D", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::files::partials::isPartialName(QString::fromUtf8(c.name)), c.partial) << c.name;
}

TEST(PartialFiles, SweepsOnlyThisUsersLongUnchangedLeftoversThatNoProcessHolds)
{
    const QString folder = kivo::test::freshFolder();
    const QString left = folder + "/.kivo-partial-1A2B3C4D-Talk.mp4";
    const QString render = folder + "/Talk.staged.mov.partial-1A2B3C4D";
    const QString held = folder + "/.kivo-partial-5E6F7A8B-Other.gif";
    const QString others = folder + "/Talk.thumbs.heic.partial-0A1B2C3D";
    const QString parked = folder + "/Talk.staged.mov.partial-replaced-1A2B3C4D";
    const QString movie = folder + "/Talk.mov";
    for (const QString& path : { left, render, held, others, parked, movie }) {
        kivo::test::put(path, "half");
        changedAgo(path, 2 * 3600);
    }
    // Another person's file of a partial name stays theirs.
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    // A folder and a link of partial names are never ours to remove.
    ASSERT_TRUE(QDir().mkpath(folder + "/.kivo-partial-folder"));
    ASSERT_TRUE(QFile::link(movie, folder + "/Linked.mov.partial-1A2B3C4D"));

    // A running writer in another process holds its file open.
    QProcess writer;
    writer.start("sh", { "-c", "exec 3<\"$0\"; echo open; exec sleep 600", held });
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] {
            writer.waitForReadyRead(100);
            return writer.readAllStandardOutput().contains("open") || writer.state() != QProcess::Running;
        },
        kEventCeiling));

    // What a writer this process cannot see (a sandbox, another computer sharing the
    // folder) is still writing holds no file open here, but has changed lately.
    const QString elsewhere = folder + "/Talk.staged.mov.partial-9A8B7C6D";
    const QString otherClock = folder + "/.kivo-partial-9A8B7C6D-Talk.mp4";
    const QString quietLongEnough = folder + "/Talk.thumbs.heic.partial-5A6B7C8D";
    for (const QString& path : { elsewhere, otherClock, quietLongEnough })
        kivo::test::put(path, "half");
    changedAgo(elsewhere, 3000);
    changedAgo(otherClock, -600);
    changedAgo(quietLongEnough, 3700);

    QStringList removed = platform::files::partials::sweepLeftovers(folder);
    removed.sort();
    EXPECT_EQ(removed,
        (QStringList { ".kivo-partial-1A2B3C4D-Talk.mp4", "Talk.staged.mov.partial-1A2B3C4D",
            "Talk.thumbs.heic.partial-5A6B7C8D" }));
    for (const QString& path : { held, others, parked, movie, folder + "/.kivo-partial-folder", elsewhere, otherClock })
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/Linked.mov.partial-1A2B3C4D").isSymLink());

    // Once its writer is gone, the file it held is a leftover too.
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(kEventCeiling));
    EXPECT_EQ(platform::files::partials::sweepLeftovers(folder), QStringList { ".kivo-partial-5E6F7A8B-Other.gif" });
    EXPECT_FALSE(QFileInfo::exists(held));
}
