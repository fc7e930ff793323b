// kivo-test-needs: display dbus pulse
//
// A kivos folder that stops taking new files while a recording rolls: the movie it
// holds open grows on, and the pointer track is kept in memory. The stop says that it
// could not be written and why; once the folder takes files again, the track reaches
// cursor.json whole, at the latest when Kivo quits.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "capture/CursorTrack.h"
#include "platform/defaults/Defaults.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::waitUntil;

namespace
{

// The mapped windows whose title matches `pattern` (a regular expression).
QStringList windowsMatching(const QString& pattern)
{
    QByteArray out;
    kivo::test::runProgram(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern }, &out);
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

// The time of the last pointer sample in the movie's cursor.json, in ms; -1 without one.
qint64 lastSample(const QString& movie)
{
    const auto track = CursorTrack::read(movie);
    return track && !track->samples.empty() ? track->samples.back().t : -1;
}

// Takes every file the disk has left; returns the names made, or none when the disk
// never said it was out of files.
std::optional<QStringList> takeEveryFile(const QString& folder)
{
    QStringList made;
    for (int i = 0; i < 100000; ++i) {
        const QString path = folder + QStringLiteral("/taken-%1").arg(i);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno == ENOSPC ? std::optional(made) : std::nullopt;
        ::close(fd);
        made << path;
    }
    return std::nullopt;
}

} // namespace

TEST(KivoTrackKept, AFolderThatRefusesNewFilesKeepsThePointerTrackUntilItTakesThemAgain)
{
    KIVO_REQUIRE_DISPLAY();
    // Room for a long movie, but few files: the disk refuses new files once they are taken.
    kivo::test::SmallDisk disk(QStringLiteral("kivos-disk"), qint64(512) << 20, 512);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    ASSERT_TRUE(QDir().mkpath(videos));
    ASSERT_TRUE(QFile::link(disk.path(), videos + QStringLiteral("/Kivo")));
    const QString folder = videos + QStringLiteral("/Kivo");
    ASSERT_TRUE(QDir().mkpath(disk.path() + QStringLiteral("/taken")));

    setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    QProcess program;
    QByteArray output;
    ASSERT_TRUE(kivo::test::startKivo(program, output));

    xdotool({ "key", "super+shift+2" });
    QString movie;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& name : QDir(folder).entryList({ QStringLiteral("*.mov") }, QDir::Files))
                if (!name.endsWith(QStringLiteral(".staged.mov")) && !name.endsWith(QStringLiteral(".camera.mov")))
                    movie = folder + u'/' + name;
            return !movie.isEmpty() && lastSample(movie) >= 0;
        },
        kEventCeiling))
        << "the recording writes its pointer track from its first frame: " << output.constData();

    const auto taken = takeEveryFile(disk.path() + QStringLiteral("/taken"));
    ASSERT_TRUE(taken) << "the disk runs out of files";
    const qint64 beforeRefusal = lastSample(movie);
    // Two more fragments reach the movie after the refusal: seconds rolled that only the
    // kept track holds.
    qint64 size = QFileInfo(movie).size();
    for (int fragment = 0; fragment < 2; ++fragment)
        ASSERT_TRUE(waitUntil(
            [&] {
                const qint64 now = QFileInfo(movie).size();
                if (now <= size)
                    return false;
                size = now;
                return true;
            },
            kEventCeiling))
            << "the movie grows on in the folder that refuses new files";

    xdotool({ "key", "super+shift+2" });
    const QString failures = QStringLiteral("^(Staging did not finish\\.|The pointer recording is not saved yet\\.)$");
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            return windowsMatching(failures).size() == 1;
        },
        kEventCeiling))
        << "the stop shows a failure: " << output.constData();
    // The folder's own error, on the file it refused.
    const QByteArray said = QFile::encodeName(QFileInfo(movie).completeBaseName())
        + ".cursor.json: No space left on device. Kivo keeps the pointer recording and writes it once the folder "
          "takes files again, at the latest when Kivo quits.";
    EXPECT_TRUE(output.contains(said)) << output.constData();
    EXPECT_EQ(lastSample(movie), beforeRefusal) << "the folder still refuses the file";

    // The folder takes files again; Kivo quits.
    for (const QString& path : *taken)
        ASSERT_TRUE(QFile::remove(path));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kEventCeiling));
    output += program.readAll();
    EXPECT_GT(lastSample(movie), beforeRefusal + 1500) << "the whole track reached cursor.json: " << output.constData();
    EXPECT_GT(QFileInfo(movie).size(), 0);
}
