#include "library/KivoStore.h"

#include "library/KivoGraph.h"
#include "library/KivosFolderMove.h"
#include "library/folders/KivoIdentity.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace
{

void put(const QString& path, qsizetype bytes = 10)
{
    kivo::test::put(path, QByteArray(bytes, 'm'));
}

void age(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds), QFileDevice::FileModificationTime));
}

QStringList ids(const KivoStore& store)
{
    QStringList list;
    for (const KivoRecord& record : store.kivos())
        list.append(record.id);
    list.sort();
    return list;
}

const KivoRecord* find(const KivoStore& store, const QString& id)
{
    for (const KivoRecord& record : store.kivos()) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

QStringList trashed()
{
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    return QDir(trash).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

bool exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

KivoGraph& graph()
{
    static KivoGraph g(kivo::test::freshFolder("graph"));
    return g;
}

} // namespace

TEST(KivoStore, GroupsMoviesIntoRecords)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Talk.mov", 100);
    put(folder + "/Talk.staged.mov", 50);
    put(folder + "/talk.camera.mov", 30);
    put(folder + "/Solo.staged.mov", 40);
    put(folder + "/Solo.cursor.json");
    put(folder + "/Mixed.mov");
    put(folder + "/Mixed.cursor.json");
    put(folder + "/mixed.Staged.mov");
    put(folder + "/x.staged.mov");
    put(folder + "/staged.mov");
    put(folder + "/clip.MOV");
    put(folder + "/Talk.reframe.mp4");
    put(folder + "/A.mov");
    put(folder + "/a.mov");
    put(folder + "/.hidden.mov");

    KivoStore store(folder, &graph());
    EXPECT_EQ(ids(store), (QStringList { "A", "Mixed", "Solo", "Talk", "a", "staged", "x" }));
    const KivoRecord* talk = find(store, "Talk");
    ASSERT_TRUE(talk);
    EXPECT_EQ(talk->rawBytes, 130);
    EXPECT_EQ(talk->stagedBytes, 50);
    EXPECT_EQ(talk->rawURL, folder + "/Talk.mov");
    EXPECT_FALSE(talk->hasCursorTrack);
    const KivoRecord* solo = find(store, "Solo");
    EXPECT_FALSE(solo->rawURL);
    EXPECT_FALSE(solo->hasCursorTrack); // a staged-only kivo never has a track
    EXPECT_EQ(solo->createdAt, QFileInfo(folder + "/Solo.staged.mov").birthTime());
    EXPECT_TRUE(find(store, "Mixed")->hasCursorTrack);
    EXPECT_TRUE(find(store, "Mixed")->stagedURL);
    EXPECT_EQ(find(store, "x")->stagedURL, folder + "/x.staged.mov");

    // Newest first, and every kivo has an id of its own.
    for (size_t i = 1; i < store.kivos().size(); ++i)
        EXPECT_GE(store.kivos()[i - 1].createdAt, store.kivos()[i].createdAt);
    QSet<QUuid> seen;
    for (const KivoRecord& record : store.kivos()) {
        ASSERT_TRUE(record.identity) << record.id.toStdString();
        seen.insert(*record.identity);
    }
    EXPECT_EQ(seen.size(), 7);
}

TEST(KivoStore, SweepsOnlyExactPartialFilesNeverLinksOrFolders)
{
    const QString folder = kivo::test::freshFolder();
    const QString outside = kivo::test::freshFolder("outside");
    put(outside + "/precious");
    ASSERT_TRUE(QDir().mkpath(outside + "/tree"));
    put(outside + "/tree/inner");

    struct Case {
        QString name;
        enum { file, folder, link, folderLink } kind;
        int ageSeconds;
        bool stays;
    };
    const Case cases[] = {
        { "Talk.mov.partial-1a2b3c4d", Case::file, 61, false },
        { "Talk.mov.partial-1A2B3C4D", Case::file, 59, true }, // still young
        { "Talk.thumbs.heic.partial-0f0f0f0f", Case::file, 120, false },
        { "Old.mov.partial-replaced-1A2B3C4D", Case::file, 120, false }, // to the Trash
        { "Talk.partial", Case::file, 120, true },
        { "Talk.mov.partials-1A2B3C4D", Case::file, 120, true },
        { "Talk.mov.partial-123", Case::file, 120, true },
        { "Talk.mov.partial-1A2B3C4D5", Case::file, 120, true },
        { "Talk.mov.partial-notahex!", Case::file, 120, true },
        { "Dir.mov.partial-1A2B3C4D", Case::folder, 120, true },
        { "Link.mov.partial-1A2B3C4D", Case::link, 120, true },
        { "Tree.mov.partial-replaced-1A2B3C4D", Case::folderLink, 120, true },
    };
    for (const Case& c : cases) {
        const QString path = folder + u'/' + c.name;
        switch (c.kind) {
        case Case::file:
            put(path);
            age(path, c.ageSeconds);
            break;
        case Case::folder:
            ASSERT_TRUE(QDir().mkpath(path + "/inside"));
            break;
        case Case::link:
            ASSERT_TRUE(QFile::link(outside + "/precious", path));
            age(outside + "/precious", c.ageSeconds);
            break;
        case Case::folderLink:
            ASSERT_TRUE(QFile::link(outside + "/tree", path));
            break;
        }
    }
    platform::log::Capture log;
    KivoStore store(folder, &graph());
    for (const Case& c : cases)
        EXPECT_EQ(exists(folder + u'/' + c.name), c.stays) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/tree/inner"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Dir.mov.partial-1A2B3C4D/inside"));
    EXPECT_TRUE(trashed().contains("Old.mov.partial-replaced-1A2B3C4D"));
    EXPECT_TRUE(log.lines().contains("Kivo: \"Old.mov.partial-replaced-1A2B3C4D\" is a finished file a publish left "
                                     "parked (the render that was replacing it never landed), so it was moved to the "
                                     "Trash rather than deleted."));
}

TEST(KivoStore, OrphanedCameraMoviesWaitLikeStrandedIdsAndGoToTheTrash)
{
    const QString folder = kivo::test::freshFolder();
    QDateTime now = QDateTime::currentDateTimeUtc();
    put(folder + "/Talk.mov", 0);
    for (const char* side : { "camera.mov", "cursor.json", "edits.json", "id.json", "keys.json", "thumbs.heic" })
        put(folder + "/Talk." + side);
    put(folder + "/Live.camera.mov");
    put(folder + "/Live.cursor.json");

    KivoStore store(folder, &graph());
    store.setClock([&] { return now; });
    store.setRecordingBase(QStringLiteral("Live"));
    store.refresh();
    // A young empty movie is no kivo, and its camera survives.
    EXPECT_TRUE(store.kivos().empty());
    EXPECT_TRUE(exists(folder + "/Talk.mov"));
    EXPECT_TRUE(exists(folder + "/Talk.camera.mov"));

    now = now.addSecs(61); // the empty movie is old now and goes; its camera starts waiting
    store.refresh();
    EXPECT_FALSE(exists(folder + "/Talk.mov"));
    EXPECT_TRUE(exists(folder + "/Talk.camera.mov"));

    now = now.addSecs(599);
    store.refresh();
    EXPECT_TRUE(exists(folder + "/Talk.camera.mov"));

    now = now.addSecs(2);
    store.refresh();
    for (const char* side : { "camera.mov", "cursor.json", "edits.json" }) {
        EXPECT_FALSE(exists(folder + "/Talk." + side)) << side;
        EXPECT_TRUE(trashed().contains(QStringLiteral("Talk.") + side)) << side;
    }
    for (const char* side : { "id.json", "keys.json", "thumbs.heic" })
        EXPECT_TRUE(exists(folder + "/Talk." + side)) << side;
    // The recording being made keeps its companions however long it takes.
    EXPECT_TRUE(exists(folder + "/Live.camera.mov"));
    EXPECT_TRUE(exists(folder + "/Live.cursor.json"));
}

TEST(KivoStore, StrandedIdsAreKeptForTenMinutesThenRemoved)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Talk.id.json");
    put(folder + "/Back.id.json");
    put(folder + "/Keep.orphaned-1.id.json");
    put(folder + "/Staged.id.json");
    put(folder + "/Staged.staged.mov");
    const QString outside = kivo::test::freshFolder("outside");
    put(outside + "/Other.id.json");
    ASSERT_TRUE(QFile::link(outside + "/Other.id.json", folder + "/Linked.id.json"));
    const QStringList names { "Talk.id.json", "Back.id.json", "Keep.orphaned-1.id.json", "Staged.id.json",
        "Staged.staged.mov", "Linked.id.json" };

    platform::log::Capture log;
    QHash<QString, QDateTime> since;
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    KivoStore::sweepStrandedIdentities(names, folder, since, 600, t0);
    KivoStore::sweepStrandedIdentities(names, folder, since, 600, t0.addSecs(300));
    EXPECT_EQ(log.lines(),
        (QStringList {
            "Kivo: nothing named \"Talk\" is in the kivos folder any more, but \"Talk.id.json\" is still there, so it "
            "is being kept for 10 more minutes in case the movie was only moved or renamed in the Files app. Put the "
            "movie back under that exact name and every project clip using this kivo keeps working. Until then the "
            "name \"Talk\" is refused as taken.",
            "Kivo: nothing named \"Back\" is in the kivos folder any more, but \"Back.id.json\" is still there, so it "
            "is being kept for 10 more minutes in case the movie was only moved or renamed in the Files app. Put the "
            "movie back under that exact name and every project clip using this kivo keeps working. Until then the "
            "name \"Back\" is refused as taken." }));
    EXPECT_EQ(since.size(), 2);

    // Back's movie returns under its name: its date is forgotten.
    log.clear();
    KivoStore::sweepStrandedIdentities(names + QStringList { "back.mov" }, folder, since, 600, t0.addSecs(600));
    EXPECT_TRUE(exists(folder + "/Back.id.json"));
    EXPECT_FALSE(since.contains("back"));
    EXPECT_FALSE(exists(folder + "/Talk.id.json"));
    EXPECT_EQ(log.lines(),
        QStringList {
            "Kivo: \"Talk.id.json\" is the id of a kivo that has not been in the kivos folder for 10 minutes, "
            "so it was removed. Left there it would have made the name \"Talk\" permanently unavailable to "
            "new kivos. A project clip that referenced that kivo will now say the kivo is missing." });
    EXPECT_TRUE(since.isEmpty());

    KivoStore::sweepStrandedIdentities(names, folder, since, 600, t0.addSecs(5000));
    KivoStore::sweepStrandedIdentities(names, folder, since, 600, t0.addSecs(9000));
    EXPECT_TRUE(exists(folder + "/Keep.orphaned-1.id.json"));
    EXPECT_TRUE(exists(folder + "/Staged.id.json"));
    EXPECT_TRUE(exists(folder + "/Linked.id.json")); // a link is never swept
    EXPECT_TRUE(exists(outside + "/Other.id.json"));
}

// Making a file readable changes neither its size nor its modification time, so an
// id file that could not be read is read again at every reconciling listing.
TEST(KivoStore, AnIdFileThatBecomesReadableIsResolvedAtTheNextListing)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Talk.mov");
    const KivoIdentity::Outcome minted = KivoIdentity::mint("Talk", folder, std::nullopt);
    ASSERT_EQ(minted.kind, KivoIdentity::Outcome::Kind::minted);
    const QString idFile = KivoIdentity::path("Talk", folder);
    const QByteArray written = kivo::test::contents(idFile);
    ASSERT_EQ(::chmod(QFile::encodeName(idFile).constData(), 0), 0);

    const kivo::test::PermissionsHold hold;
    ASSERT_FALSE(QFile(idFile).open(QIODevice::ReadOnly)) << "the id file must be unreadable for this test";
    platform::log::Capture log;
    KivoStore store(folder, &graph());
    ASSERT_TRUE(find(store, "Talk"));
    EXPECT_FALSE(find(store, "Talk")->identity);
    EXPECT_TRUE(store.identities().report.unresolved.contains("Talk"));
    EXPECT_EQ(log.lines().filter("has no permanent id and one could not be written").size(), 1);
    store.refresh();
    EXPECT_FALSE(find(store, "Talk")->identity);

    ASSERT_EQ(::chmod(QFile::encodeName(idFile).constData(), 0644), 0);
    store.refresh();
    ASSERT_TRUE(find(store, "Talk")->identity);
    EXPECT_EQ(*find(store, "Talk")->identity, minted.uuid);
    EXPECT_TRUE(store.identities().report.unresolved.isEmpty());
    EXPECT_EQ(kivo::test::contents(idFile), written) << "the id file is read, never rewritten";
}

// Only regular movie files are kivos: a folder or a link with a movie's name is
// neither listed nor given an id file.
TEST(KivoStore, FoldersAndLinksNamedLikeMoviesAreNotKivos)
{
    const QString folder = kivo::test::freshFolder();
    const QString elsewhere = kivo::test::freshFolder("elsewhere");
    put(folder + "/Real.mov");
    put(elsewhere + "/Target.mov");
    ASSERT_TRUE(QDir(folder).mkdir("Folder.mov"));
    ASSERT_TRUE(QDir(folder).mkdir("Box.staged.mov"));
    ASSERT_TRUE(QFile::link(elsewhere + "/Target.mov", folder + "/Link.mov"));
    ASSERT_TRUE(QFile::link(elsewhere + "/Target.mov", folder + "/Other.staged.mov"));
    ASSERT_TRUE(QFile::link(elsewhere + "/Target.mov", folder + "/Real.camera.mov"));
    ASSERT_TRUE(QFile::link(folder + "/Gone.mov", folder + "/Dangling.mov"));

    KivoStore store(folder, &graph());
    store.refresh();
    EXPECT_EQ(ids(store), QStringList { "Real" });
    EXPECT_EQ(find(store, "Real")->rawBytes, 10) << "a linked camera movie is not counted";
    const QStringList idFiles = QDir(folder).entryList({ "*.id.json" }, QDir::Files | QDir::Hidden);
    EXPECT_EQ(idFiles, QStringList { "Real.id.json" });
    EXPECT_TRUE(QFileInfo(folder + "/Folder.mov").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/Link.mov").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/Target.mov"));
}

TEST(KivoStore, ReconcilesOnlyWhenTheFolderChangedAndSaysTheReportOnce)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Talk.mov");
    put(folder + "/Broken.mov");
    kivo::test::put(folder + "/Broken.id.json", "not json");
    platform::log::Capture log;
    KivoStore store(folder, &graph());
    EXPECT_EQ(log.lines().filter("could be read but was not a kivo id").size(), 1);
    store.refresh(); // sees the id files the first listing wrote
    const int settled = store.reconciliations();
    store.refresh();
    store.refresh();
    EXPECT_EQ(store.reconciliations(), settled);

    put(folder + "/New.mov");
    store.refresh();
    EXPECT_EQ(store.reconciliations(), settled + 1);
    EXPECT_EQ(log.lines().filter("could be read but was not a kivo id").size(), 1);
    EXPECT_TRUE(find(store, "New")->identity);

    // A movie that cannot be read has no length, measured once.
    EXPECT_EQ(store.duration(*find(store, "Talk")), 0.0);
}

TEST(KivoStore, FollowsTheWatchedFolderThroughRenamesCopiesAndTheTrash)
{
    const QString folder = QDir::homePath() + "/Videos/Kivo";
    KivoStore store(folder, &graph());
    ASSERT_TRUE(store.isWatching());
    EXPECT_EQ(store.folderState(), KivosFolderState::readable());

    put(folder + "/Talk.mov", 100);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ids(store) == QStringList { "Talk" }; }));
    ASSERT_EQ(KivoIdentity::ensure(folder + "/Talk.mov").kind, KivoIdentity::Outcome::Kind::existing);
    const QUuid talk = *find(store, "Talk")->identity;

    // A copy in the Files app copies the id too: the original keeps it.
    ASSERT_TRUE(QFile::copy(folder + "/Talk.mov", folder + "/Talk copy.mov"));
    ASSERT_TRUE(QFile::copy(folder + "/Talk.id.json", folder + "/Talk copy.id.json"));
    ASSERT_TRUE(kivo::test::waitUntil([&] {
        const KivoRecord* copy = find(store, "Talk copy");
        return copy && copy->identity && *copy->identity != talk;
    }));
    EXPECT_EQ(find(store, "Talk")->identity, talk);

    ASSERT_TRUE(QFile::rename(folder + "/Talk copy.mov", folder + "/Renamed.mov"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ids(store) == (QStringList { "Renamed", "Talk" }); }));
    EXPECT_TRUE(exists(folder + "/Talk copy.id.json")); // stranded, kept for now

    ASSERT_TRUE(platform::paths::moveToTrash(folder + "/Renamed.mov"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ids(store) == QStringList { "Talk" }; }));
    EXPECT_TRUE(trashed().contains("Renamed.mov"));

    // The folder itself goes: the list empties and watching stops until it is back.
    const QString aside = QDir::homePath() + "/Videos/Aside";
    ASSERT_TRUE(QDir().rename(folder, aside));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return store.folderState() == KivosFolderState::missing(); }));
    EXPECT_TRUE(store.kivos().empty());
    EXPECT_FALSE(store.isWatching());
    ASSERT_TRUE(QDir().rename(aside, folder));
    store.refresh();
    EXPECT_EQ(store.folderState(), KivosFolderState::readable());
    EXPECT_TRUE(store.isWatching());
    EXPECT_EQ(ids(store), QStringList { "Talk" });
}

TEST(KivoStore, WatchesTheNewFolderAfterEachRelocation)
{
    const QString videos = kivo::test::freshFolder("videos");
    const QString library = videos + "/Kivo";
    const QString first = kivo::test::freshFolder("first");
    const QString second = kivo::test::freshFolder("second");
    ASSERT_TRUE(QDir().mkpath(library));
    put(library + "/Talk.mov");
    KivoStore store(library, &graph());
    ASSERT_EQ(ids(store), QStringList { "Talk" });

    for (const QString& destination : { first, second }) {
        ASSERT_TRUE(KivosFolderRelocation::move(library, destination, {}));
        store.refresh();
        ASSERT_TRUE(store.isWatching());
        const QString name = QFileInfo(destination).fileName();
        put(destination + u'/' + name + ".mov");
        ASSERT_TRUE(kivo::test::waitUntil([&] { return find(store, name) != nullptr; })) << name.toStdString();
    }
    EXPECT_EQ(QFileInfo(library).symLinkTarget(), second);
    EXPECT_TRUE(QFileInfo::exists(second + "/Talk.mov"));
}

TEST(KivoStore, WaitsWhileTheFolderMovesThenListsOnce)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Talk.mov", 100);
    KivoStore store(folder, &graph());
    ASSERT_EQ(ids(store).size(), 1);
    ASSERT_TRUE(exists(folder + "/Talk.id.json"));
    int changes = 0;
    QObject::connect(&store, &KivoStore::kivosChanged, [&] { ++changes; });

    {
        // The move has taken the id file and not yet the movie: the half-moved kivo is
        // left as it is, with no new id to stand in the move's way.
        KivosFolderPause::Hold moving;
        ASSERT_TRUE(QFile::remove(folder + "/Talk.id.json"));
        put(folder + "/Next.mov", 100);
        store.refresh();
        EXPECT_FALSE(exists(folder + "/Talk.id.json"));
        EXPECT_FALSE(exists(folder + "/Next.id.json"));
        EXPECT_EQ(changes, 0);
    }
    // Once the move is over the folder is listed again, as it now stands.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return ids(store).size() == 2; }, 10000));
    EXPECT_TRUE(exists(folder + "/Next.id.json"));
}
