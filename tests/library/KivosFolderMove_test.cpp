#include "library/KivosFolderMove.h"

#include "edit/KivoDocument.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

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
