#include "library/KivosFolderMove.h"

#include "edit/KivoDocument.h"
#include "library/KivoIdentityIndex.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kivo::test::kEventCeiling;

namespace
{

StorageRoot rootIn(const QString& videos)
{
    return StorageRoot { videos, QStringLiteral("Kivo") };
}

void put(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    kivo::test::put(path, "x");
}

QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every file under `folder`, by path inside it, with its size and a digest of its bytes.
std::vector<std::string> tree(const QString& folder)
{
    std::vector<std::string> files;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = kivo::test::contents(path);
        files.push_back(QStringLiteral("%1 %2 %3")
                            .arg(QDir(folder).relativeFilePath(path))
                            .arg(bytes.size())
                            .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()))
                            .toStdString());
    }
    std::sort(files.begin(), files.end());
    return files;
}

QByteArray bytes(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(seed + i % 253);
    return b;
}

} // namespace

TEST(KivosFolderMove, RenamesTheLegacyFolderOnceAndLeavesAHiddenLink)
{
    const QString videos = kivo::test::freshFolder("videos");
    EXPECT_EQ(KivosFolderMove::run(rootIn(videos)), KivosFolderMove::Outcome::notNeeded());

    put(videos + "/Kivos/Talk.mov");
    ASSERT_TRUE(QDir().mkpath(videos + "/Kivo"));
    put(videos + "/Kivo/.DS_Store");
    EXPECT_TRUE(KivosFolderMove::legacyIsTheLibrary(rootIn(videos)));
    EXPECT_EQ(KivosFolderMove::libraryFolder(rootIn(videos)), videos + "/Kivos");

    platform::log::Capture log;
    EXPECT_EQ(KivosFolderMove::run(rootIn(videos)), KivosFolderMove::Outcome::moved(true));
    EXPECT_EQ(QFileInfo(videos + "/Kivos").symLinkTarget(), videos + "/Kivo");
    char target[64] = {};
    ASSERT_EQ(::readlink(QFile::encodeName(videos + "/Kivos").constData(), target, sizeof target - 1), 4);
    EXPECT_STREQ(target, "Kivo"); // relative, so the pair can move together
    EXPECT_TRUE(QFileInfo::exists(videos + "/Kivo/Talk.mov"));
    EXPECT_EQ(kivo::test::contents(videos + "/.hidden"), "Kivos\n");
    EXPECT_EQ(log.lines(),
        QStringList {
            "Kivo: moved the library from Videos/Kivos to Videos/Kivo (a hidden link keeps the old path working)." });
    EXPECT_FALSE(KivosFolderMove::legacyIsTheLibrary(rootIn(videos)));
    EXPECT_EQ(KivosFolderMove::run(rootIn(videos)), KivosFolderMove::Outcome::notNeeded());
}

TEST(KivosFolderMove, StaysWhereMovingWouldLoseOrTouchSomething)
{
    const struct {
        const char* setUp;
        QString reason;
    } cases[] = {
        { "full",
            "Videos/Kivo already holds files, so the kivos in Videos/Kivos were not moved into it. Kivo keeps "
            "using Videos/Kivos. To use the new name, move what is in Videos/Kivo elsewhere and reopen Kivo." },
        { "file", "Videos/Kivos is a file, not a folder, so Kivo did not touch it." },
        { "link", "Videos/Kivos is a link to /elsewhere, so it was left as it is and stays the library." },
    };
    for (const auto& c : cases) {
        const QString videos = kivo::test::freshFolder("videos");
        const QString setUp = QString::fromLatin1(c.setUp);
        if (setUp == "full") {
            put(videos + "/Kivos/Talk.mov");
            put(videos + "/Kivo/Other.mov");
        } else if (setUp == "file") {
            put(videos + "/Kivos");
        } else {
            ASSERT_TRUE(QDir().mkpath("/elsewhere"));
            ASSERT_TRUE(QFile::link("/elsewhere", videos + "/Kivos"));
        }
        platform::log::Capture log;
        EXPECT_EQ(KivosFolderMove::run(rootIn(videos)), KivosFolderMove::Outcome::stayed(c.reason)) << c.setUp;
        EXPECT_EQ(log.lines(), QStringList { "Kivo: the library stays in Videos/Kivos. " + c.reason });
        if (setUp == "full") {
            EXPECT_EQ(names(videos + "/Kivo"), QStringList { "Other.mov" });
        }
    }
}

TEST(KivosFolderRelocation, RefusesFoldersThatCannotTakeTheLibrary)
{
    const QString videos = kivo::test::freshFolder("videos");
    const QString library = videos + "/Kivo";
    ASSERT_TRUE(QDir().mkpath(library + "/inner"));
    const QString empty = kivo::test::freshFolder("empty");
    put(empty + "/.DS_Store");
    const QString full = kivo::test::freshFolder("full");
    put(full + "/note.txt");
    ASSERT_TRUE(QFile::link(library, videos + "/shortcut"));

    const struct {
        QString destination;
        std::optional<QString> sentence;
    } cases[] = {
        { empty, std::nullopt },
        { videos + "/missing", "That folder is not there any more. Pick it again." },
        { videos + "/shortcut", "Your kivos are already in that folder." },
        { library + "/inner", "That folder is inside your kivos folder. Pick a folder outside it." },
        { videos, "That folder holds your kivos folder. Pick an empty folder instead." },
        { full, "That folder already has files in it. Pick an empty folder, or make a new one in the picker." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KivosFolderRelocation::refusal(library, c.destination), c.sentence) << c.destination.toStdString();
}

TEST(KivosFolderRelocation, MovesEveryItemAndLinksTheLibraryThere)
{
    const QString videos = kivo::test::freshFolder("videos");
    const QString library = videos + "/Kivo";
    for (const char* name : { "B.mov", "A.mov", "A.cursor.json", ".DS_Store", ".directory" })
        put(library + u'/' + name);
    const QString destination = kivo::test::freshFolder("dest");

    QStringList calls;
    bool pausedMeanwhile = false;
    platform::log::Capture log;
    const auto moved = KivosFolderRelocation::move(library, destination, [&](int done, int total, const QString& name) {
        calls.append(QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(name));
        pausedMeanwhile = KivosFolderPause::isPaused();
    });
    ASSERT_TRUE(moved) << moved.error().sentence.toStdString();
    EXPECT_EQ(*moved, 4);
    EXPECT_EQ(calls, (QStringList { "0/4 .directory", "1/4 A.cursor.json", "2/4 A.mov", "3/4 B.mov", "4/4 " }));
    EXPECT_TRUE(pausedMeanwhile);
    EXPECT_FALSE(KivosFolderPause::isPaused());
    EXPECT_EQ(QFileInfo(library).symLinkTarget(), destination);
    EXPECT_EQ(names(destination), (QStringList { ".directory", "A.cursor.json", "A.mov", "B.mov" }));
    EXPECT_EQ(log.lines(),
        QStringList { "Kivo: moved 4 item(s) of the library to " + destination + "; Videos/Kivo links there now." });

    // An empty library still makes the link.
    const QString bare = kivo::test::freshFolder("bare") + "/Kivo";
    ASSERT_TRUE(QDir().mkpath(bare));
    const QString target = kivo::test::freshFolder("target");
    calls.clear();
    EXPECT_EQ(
        KivosFolderRelocation::move(bare, target,
            [&](int d, int t, const QString& n) { calls.append(QStringLiteral("%1/%2 %3").arg(d).arg(t).arg(n)); }),
        0);
    EXPECT_EQ(calls, QStringList { "0/0 " });
    EXPECT_EQ(QFileInfo(bare).symLinkTarget(), target);
}

TEST(KivosFolderRelocation, PutsEverythingBackWhenAnItemOrTheOldFolderCannotGo)
{
    const QString videos = kivo::test::freshFolder("videos");
    const QString library = videos + "/Kivo";
    for (const char* name : { "A.mov", "B.mov", "C.mov", "D.mov" })
        put(library + u'/' + name);
    const QString destination = kivo::test::freshFolder("dest");
    {
        const platform::files::FailWrites refuse(library + "/C.mov", EIO);
        const auto failed = KivosFolderRelocation::move(library, destination, {});
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().sentence.startsWith("“C.mov” could not be moved ("));
        EXPECT_TRUE(failed.error().sentence.endsWith(
            "Everything moved before it was put back; your kivos are where they were."));
    }
    EXPECT_EQ(names(library), (QStringList { "A.mov", "B.mov", "C.mov", "D.mov" }));
    EXPECT_TRUE(names(destination).isEmpty());
    EXPECT_FALSE(QFileInfo(library).isSymLink());

    // Something that turns up in the old folder during the move and cannot follow: the
    // old folder stays, and so does everything in it.
    const QString late = library + "/Late.mov";
    {
        const platform::files::FailWrites refuse(late, EIO);
        const auto failed = KivosFolderRelocation::move(library, destination, [&](int done, int total, const QString&) {
            if (done == total)
                put(late);
        });
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().sentence.startsWith("Kivo could not point Videos › Kivo at the new folder ("));
        EXPECT_TRUE(failed.error().sentence.endsWith("Your kivos were put back where they were."));
    }
    EXPECT_EQ(names(library), (QStringList { "A.mov", "B.mov", "C.mov", "D.mov", "Late.mov" }));
    EXPECT_TRUE(names(destination).isEmpty());

    // When it can follow, it does, and the emptied folder becomes the link.
    const auto moved = KivosFolderRelocation::move(library, destination, [&](int done, int total, const QString&) {
        if (done == total)
            put(library + "/Later.mov");
    });
    ASSERT_TRUE(moved);
    EXPECT_TRUE(QFileInfo::exists(destination + "/Later.mov"));
    EXPECT_EQ(QFileInfo(library).symLinkTarget(), destination);
}

// Across disks a folder (the share's Exports folder lives in the library) is copied
// whole before its original goes. A destination that fills up halfway through it
// leaves nothing of it there: every file is back where it was and the sentence says so.
TEST(KivosFolderRelocation, AFolderThatDoesNotFitOnTheOtherDiskStaysWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a second file system needs root";
    const kivo::test::SmallDisk disk("disk", 256 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.reason().toStdString();
    const QString library = kivo::test::freshFolder("videos") + "/Kivo";
    ASSERT_TRUE(QDir().mkpath(library + "/Exports/Older"));
    kivo::test::put(library + "/A.mov", bytes(16000, 'a'));
    for (const char* name : { "Exports/1.mp4", "Exports/2.mp4", "Exports/3.mp4", "Exports/Older/4.mp4" })
        kivo::test::put(library + u'/' + name, bytes(70000, name[8]));
    kivo::test::put(library + "/Z.mov", bytes(16000, 'z'));
    const std::vector<std::string> before = tree(library);

    const auto failed = KivosFolderRelocation::move(library, disk.path(), {});
    ASSERT_FALSE(failed);
    const std::string sentence = failed.error().sentence.toStdString();
    EXPECT_TRUE(failed.error().sentence.startsWith("“Exports” could not be moved (")) << sentence;
    EXPECT_TRUE(failed.error().sentence.contains("No space left on device")) << sentence;
    EXPECT_TRUE(
        failed.error().sentence.endsWith("Everything moved before it was put back; your kivos are where they were."))
        << sentence;
    EXPECT_EQ(tree(library), before);
    EXPECT_TRUE(QFileInfo(library + "/Exports/Older").isDir());
    EXPECT_TRUE(names(disk.path()).isEmpty()) << names(disk.path()).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo(library).isSymLink());

    // Without the extra files it fits, and arrives whole.
    ASSERT_TRUE(QFile::remove(library + "/Exports/3.mp4"));
    ASSERT_TRUE(QFile::remove(library + "/Exports/Older/4.mp4"));
    const std::vector<std::string> fits = tree(library);
    const auto moved = KivosFolderRelocation::move(library, disk.path(), {});
    ASSERT_TRUE(moved) << moved.error().sentence.toStdString();
    EXPECT_EQ(*moved, 3);
    EXPECT_EQ(tree(disk.path()), fits);
    EXPECT_TRUE(QFileInfo(disk.path() + "/Exports/Older").isDir());
    EXPECT_EQ(QFileInfo(library).symLinkTarget(), disk.path());
}

// A folder whose copy is whole but whose original cannot all be removed (a folder in
// it that this user may not change): what was removed comes back from the copy, and
// the copy goes, so that the folder is whole in one place.
TEST(KivosFolderRelocation, AFolderThatCannotLeaveTheOldDiskIsPutBackWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a second file system needs root";
    const kivo::test::SmallDisk disk("disk", 4 * 1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.reason().toStdString();
    const QString library = kivo::test::freshFolder("videos") + "/Kivo";
    ASSERT_TRUE(QDir().mkpath(library + "/Exports/0 locked"));
    kivo::test::put(library + "/A.mov", bytes(1000, 'a'));
    for (const char* name : { "Exports/0 locked/x.mp4", "Exports/a.mp4", "Exports/b.mp4" })
        kivo::test::put(library + u'/' + name, bytes(5000, name[8]));
    ASSERT_EQ(::chmod(QFile::encodeName(library + "/Exports/0 locked").constData(), 0555), 0);
    const std::vector<std::string> before = tree(library);

    std::expected<int, KivosFolderRelocation::Failure> failed = 0;
    {
        const kivo::test::PermissionsHold hold;
        failed = KivosFolderRelocation::move(library, disk.path(), {});
    }
    ::chmod(QFile::encodeName(library + "/Exports/0 locked").constData(), 0755);
    ASSERT_FALSE(failed);
    const std::string sentence = failed.error().sentence.toStdString();
    EXPECT_TRUE(failed.error().sentence.startsWith("“Exports” could not be moved (")) << sentence;
    EXPECT_TRUE(failed.error().sentence.contains(
        "(Could not remove " + library + "/Exports/0 locked/x.mp4: Permission denied.)"))
        << sentence;
    EXPECT_TRUE(
        failed.error().sentence.endsWith("Everything moved before it was put back; your kivos are where they were."))
        << sentence;
    EXPECT_EQ(tree(library), before);
    EXPECT_TRUE(names(disk.path()).isEmpty()) << names(disk.path()).join(", ").toStdString();
}

TEST(KivosFolderRelocation, DocumentSavesWaitForTheMove)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Talk.mov";
    put(movie);
    auto opened = KivoDocument::open(movie, 10, false, [] { return KivoEdits {}; });
    ASSERT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
    KivoDocument& document = *opened.document();
    DocumentAutosave autosave(&document, std::chrono::milliseconds(1));
    document.setTrimIn(0.5);
    ASSERT_TRUE(document.isDirty());
    {
        const KivosFolderPause::Hold pause;
        EXPECT_FALSE(document.save());
        autosave.saveNow();
        EXPECT_FALSE(QFileInfo::exists(folder + "/Talk.edits.json"));
        EXPECT_TRUE(autosave.saveProblem().isEmpty());
    }
    ASSERT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(folder + "/Talk.edits.json"); }));
    EXPECT_FALSE(document.isDirty());
}

// A write that began before the move (an id file the store is writing on its own
// thread) ends before the move lists the folder, and none begins while it moves.
TEST(KivosFolderRelocation, AWriteUnderWayIsWaitedForAndNoneBeginsDuringTheMove)
{
    std::promise<void> begun;
    std::promise<void> finish;
    std::atomic<bool> wrote { false };
    std::thread writer([&] {
        const KivosFolderPause::Write writing;
        ASSERT_TRUE(writing);
        begun.set_value();
        finish.get_future().wait();
        wrote = true;
    });
    begun.get_future().wait();
    std::atomic<bool> held { false };
    std::thread mover([&] {
        const KivosFolderPause::Hold pause;
        held = true;
        // The write was whole before the move began.
        EXPECT_TRUE(wrote);
        const KivosFolderPause::Write late;
        EXPECT_FALSE(late);
    });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return KivosFolderPause::isPaused(); }));
    EXPECT_FALSE(held);
    finish.set_value();
    writer.join();
    mover.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(KivosFolderPause::Write());
}

// The library tells a movie renamed by hand from its own by the id's minting date
// against the movie's creation date. A move to another disk copies each movie, which
// gives it a new creation date: the id follows it, there and back, and an id that
// already looked renamed by hand still does.
TEST(KivosFolderRelocation, KivosKeepTheirIdentityOnAnotherDisk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a second file system needs root";
    const kivo::test::SmallDisk disk("disk", 256 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.reason().toStdString();
    const QString library = kivo::test::freshFolder("videos") + "/Kivo";
    ASSERT_TRUE(QDir().mkpath(library));
    kivo::test::put(library + "/Talk.mov", bytes(16000, 't'));
    ASSERT_EQ(KivoIdentity::ensure(library + "/Talk.mov").kind, KivoIdentity::Outcome::Kind::minted);
    kivo::test::put(library + "/Swapped.mov", bytes(16000, 's'));
    const QDateTime made = QFileInfo(library + "/Swapped.mov").birthTime();
    if (!made.isValid())
        GTEST_SKIP() << "this file system keeps no creation dates";
    QDateTime early = made.toUTC().addSecs(-60);
    early.setTime(QTime(early.time().hour(), early.time().minute(), early.time().second()));
    const KivoIdentity swapped { QUuid::createUuid(), early };
    ASSERT_TRUE(swapped.write(library + "/Swapped.mov"));
    // Too big for the other disk: the first move is put back.
    kivo::test::put(library + "/Z big.mp4", bytes(400 * 1024, 'z'));

    const QStringList bases { "Swapped", "Talk" };
    const KivoIdentityIndex at = KivoIdentityIndex::reconcile(bases, library);
    ASSERT_EQ(at.report.mismatched.keys().join(", ").toStdString(), "Swapped");
    // Copies made now are created more than the 5 seconds the check allows after the ids.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return made.secsTo(QDateTime::currentDateTime()) > 6; }, kEventCeiling));

    const auto failed = KivosFolderRelocation::move(library, disk.path(), {});
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().sentence.startsWith("“Z big.mp4” could not be moved ("))
        << failed.error().sentence.toStdString();
    EXPECT_GT(made.msecsTo(QFileInfo(library + "/Swapped.mov").birthTime()), 5000) << "moved there and back";
    const KivoIdentityIndex back = KivoIdentityIndex::reconcile(bases, library);
    EXPECT_EQ(back.uuidsByBase, at.uuidsByBase);
    EXPECT_EQ(back.report.mismatched.keys().join(", ").toStdString(), "Swapped");

    ASSERT_TRUE(QFile::remove(library + "/Z big.mp4"));
    const auto moved = KivosFolderRelocation::move(library, disk.path(), {});
    ASSERT_TRUE(moved) << moved.error().sentence.toStdString();
    const KivoIdentityIndex there = KivoIdentityIndex::reconcile(bases, disk.path());
    EXPECT_EQ(there.uuidsByBase, at.uuidsByBase);
    EXPECT_EQ(there.report.mismatched.keys().join(", ").toStdString(), "Swapped");
    EXPECT_TRUE(there.report.minted.isEmpty()) << there.report.minted.join(", ").toStdString();
}
