#include "library/KivoStore.h"

#include "library/KivoGraph.h"
#include "library/KivosFolderMove.h"
#include "library/folders/KivoIdentity.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

using kivo::test::kEventCeiling;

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

// Every kivo's id by its name, as the store lists it; none for a kivo without one.
QHash<QString, QUuid> shownIds(const KivoStore& store)
{
    QHash<QString, QUuid> shown;
    for (const KivoRecord& record : store.kivos())
        if (record.identity)
            shown.insert(record.id, *record.identity);
    return shown;
}

bool written(const KivoStore& store)
{
    return kivo::test::waitUntil([&] { return store.identitiesUnwritten() == 0; }, 60000);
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
    for (const char* side : { "camera.mov", "cursor.json", "edits.json", "keys.json" }) {
        EXPECT_FALSE(exists(folder + "/Talk." + side)) << side;
        EXPECT_TRUE(trashed().contains(QStringLiteral("Talk.") + side)) << side;
    }
    for (const char* side : { "id.json", "thumbs.heic" })
        EXPECT_TRUE(exists(folder + "/Talk." + side)) << side;
    // The recording being made keeps its companions however long it takes.
    EXPECT_TRUE(exists(folder + "/Live.camera.mov"));
    EXPECT_TRUE(exists(folder + "/Live.cursor.json"));
}

// What a recording killed before its first two seconds were written leaves: an empty
// movie beside its pointer track and id. The next launch lists no kivo for it and, once
// the movie is a minute old (looked at again by itself, with nothing else changing in
// the folder), removes it, puts the tracks recorded beside it in the Trash and says so.
// An empty movie made during this launch (the recording under way, paused before its
// first part) is left alone however old it grows.
TEST(KivoStore, AnEmptyMovieAKillLeftIsRemovedWithItsTracksAtTheNextLaunchAndSaid)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Killed.mov", 0);
    put(folder + "/Killed.cursor.json");
    put(folder + "/Killed.id.json");
    age(folder + "/Killed.mov", 50);
    put(folder + "/Kept.mov");

    platform::log::Capture log;
    KivoStore store(folder, &graph());
    EXPECT_EQ(ids(store), QStringList { "Kept" });
    EXPECT_TRUE(exists(folder + "/Killed.mov")) << "young still: a copy may be arriving";
    // Nothing in the folder changes; the store looks again once the movie is a minute old.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !exists(folder + "/Killed.mov"); }, kEventCeiling));
    EXPECT_FALSE(exists(folder + "/Killed.cursor.json"));
    EXPECT_TRUE(trashed().contains("Killed.cursor.json"));
    EXPECT_TRUE(log.lines().contains(
        "Kivo: \"Killed.mov\" was empty: the recording that made it ended before its first two seconds were written "
        "(Kivo was stopped or the computer went down), so nothing of it can play. It was removed and what was "
        "recorded beside it (Killed.cursor.json) went to the Trash."))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(ids(store), QStringList { "Kept" });
    EXPECT_TRUE(exists(folder + "/Kept.mov"));

    // An empty movie made since the launch stays, with its track, however old it looks.
    QDateTime now = QDateTime::currentDateTimeUtc();
    store.setClock([&] { return now; });
    put(folder + "/Rolling.mov", 0);
    put(folder + "/Rolling.cursor.json");
    now = now.addSecs(3600);
    store.refresh();
    EXPECT_TRUE(exists(folder + "/Rolling.mov"));
    EXPECT_TRUE(exists(folder + "/Rolling.cursor.json"));
}

// On an account with no data folder there is no Trash to take the track: it stays, and
// the log says so rather than that it went to the Trash.
TEST(KivoStore, AnEmptyMoviesTrackStaysAndIsSaidToWhenThereIsNoTrash)
{
    const QString folder = kivo::test::freshFolder();
    put(folder + "/Killed.mov", 0);
    put(folder + "/Killed.cursor.json");
    age(folder + "/Killed.mov", 120);
    const QString working = kivo::test::freshFolder("working");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString wasWorking = QDir::currentPath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(kivo::test::freshFolder("no-data") + "/missing/share"));
    ASSERT_TRUE(QDir::setCurrent(working));

    platform::log::Capture log;
    {
        KivoStore store(folder, &graph());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !exists(folder + "/Killed.mov"); }, kEventCeiling));
    }
    QDir::setCurrent(wasWorking);
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_TRUE(exists(folder + "/Killed.cursor.json"));
    EXPECT_TRUE(QDir(working).isEmpty());
    EXPECT_TRUE(log.lines().contains(
        "Kivo: \"Killed.mov\" was empty: the recording that made it ended before its first two seconds were written "
        "(Kivo was stopped or the computer went down), so nothing of it can play. It was removed. What was recorded "
        "beside it (Killed.cursor.json) could not be moved to the Trash, so it was left where it is."))
        << log.lines().join('\n').toStdString();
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
            "is being kept for 10 more minutes in case the movie was only moved or renamed in a file manager. Put the "
            "movie back under that exact name and every project clip using this kivo keeps working. Until then the "
            "name \"Talk\" is refused as taken.",
            "Kivo: nothing named \"Back\" is in the kivos folder any more, but \"Back.id.json\" is still there, so it "
            "is being kept for 10 more minutes in case the movie was only moved or renamed in a file manager. Put the "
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
    ASSERT_TRUE(written(store));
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
    ASSERT_TRUE(written(store));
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
    ASSERT_TRUE(written(store));
    ASSERT_EQ(KivoIdentity::ensure(folder + "/Talk.mov").kind, KivoIdentity::Outcome::Kind::existing);
    const QUuid talk = *find(store, "Talk")->identity;

    // A copy in a file manager copies the id too: the original keeps it.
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
        const auto moved = KivosFolderRelocation::move(library, destination, {});
        ASSERT_TRUE(moved) << moved.error().sentence.toStdString();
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
    ASSERT_TRUE(written(store));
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
    EXPECT_TRUE(kivo::test::waitUntil([&] { return ids(store).size() == 2; }, kEventCeiling));
    ASSERT_TRUE(written(store));
    EXPECT_TRUE(exists(folder + "/Next.id.json"));
}

// The listing does not wait for the id files of kivos that carry none (one synced file
// each, seconds for a full folder): it hands their ids out at once, and a second listing,
// a failed write and a second store all keep to them.
TEST(KivoStore, ListsIdsBeforeTheirFilesAreWrittenAndKeepsThem)
{
    const QString folder = kivo::test::freshFolder();
    for (int i = 0; i < 5; ++i)
        put(folder + QStringLiteral("/Kivo %1.mov").arg(i));
    QHash<QString, QUuid> shown;
    {
        // No id file can be written yet.
        const platform::files::FailWrites failing(folder);
        platform::log::Capture log;
        KivoStore store(folder, &graph());
        ASSERT_EQ(store.kivos().size(), 5u);
        shown = shownIds(store);
        EXPECT_EQ(shown.size(), 5);
        EXPECT_EQ(QSet<QUuid>(shown.cbegin(), shown.cend()).size(), 5);
        EXPECT_TRUE(QDir(folder).entryList({ "*.id.json" }, QDir::Files).isEmpty());

        put(folder + "/Later.mov");
        store.refresh();
        EXPECT_EQ(store.kivos().size(), 6u);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            EXPECT_EQ(find(store, it.key())->identity, it.value()) << it.key().toStdString();

        // The writes fail: the kivos have no id after all, and the log says so.
        ASSERT_TRUE(written(store));
        ASSERT_TRUE(kivo::test::waitUntil([&] { return shownIds(store).isEmpty(); }));
        EXPECT_EQ(store.identities().report.unresolved.size(), 6);
        EXPECT_FALSE(log.lines().filter("has no permanent id and one could not be written").isEmpty());
    }
    // Writable again, a new store gives each kivo the id first shown, and writes it.
    KivoStore store(folder, &graph());
    const QHash<QString, QUuid> again = shownIds(store);
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        EXPECT_EQ(again.value(it.key()), it.value()) << it.key().toStdString();
    ASSERT_TRUE(written(store));
    for (auto it = again.cbegin(); it != again.cend(); ++it)
        EXPECT_EQ(KivoIdentity::read(it.key(), folder).uuid, it.value()) << it.key().toStdString();
    EXPECT_EQ(QDir(folder).entryList({ "*.id.json" }, QDir::Files).size(), 6);
}

// The store's own id files landing one by one do not have it list the folder again
// for each (a listing of a full folder takes a tenth of a second of the main thread):
// it lists once they are all there, and at most every five seconds before.
TEST(KivoStore, ItsOwnIdFilesLandingDoNotRelistTheFolderForEach)
{
    constexpr int kKivos = 600;
    const QString folder = kivo::test::freshFolder();
    for (int i = 0; i < kKivos; ++i)
        put(folder + QStringLiteral("/Kivo %1.mov").arg(i, 4, 10, QLatin1Char('0')));
    QElapsedTimer writing;
    writing.start();
    KivoStore store(folder, &graph());
    const int listed = store.reconciliations();
    ASSERT_TRUE(written(store));
    const qint64 seconds = writing.elapsed() / 1000;
    // The listing after the last file.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return store.reconciliations() > listed; }, kEventCeiling));
    EXPECT_LE(store.reconciliations() - listed, 1 + seconds / 5 + 1) << "in " << seconds << " s of writing";
    EXPECT_EQ(QDir(folder).entryList({ "*.id.json" }, QDir::Files).size(), kKivos);
}

// Run by the test below in a program of its own, which it kills: lists the folder it is
// given, prints the ids shown and waits while their files are written.
TEST(KivoStore, ListsUntilKilled)
{
    const QString folder = qEnvironmentVariable("KIVO_TEST_LIST_UNTIL_KILLED");
    if (folder.isEmpty())
        GTEST_SKIP() << "a part of AKillWhileIdsAreWrittenLeavesWholeFilesAndTheSameIds";
    KivoStore store(folder, &graph());
    QByteArray lines;
    for (const KivoRecord& record : store.kivos())
        lines += "shown\t" + record.id.toUtf8() + '\t'
            + (record.identity ? record.identity->toByteArray(QUuid::WithoutBraces) : QByteArray()) + '\n';
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

TEST(KivoStore, AKillWhileIdsAreWrittenLeavesWholeFilesAndTheSameIds)
{
    constexpr int kKivos = 600;
    const QString folder = kivo::test::freshFolder();
    for (int i = 0; i < kKivos; ++i)
        put(folder + QStringLiteral("/Kivo %1.mov").arg(i, 4, 10, QLatin1Char('0')));

    QProcess lister;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KIVO_TEST_LIST_UNTIL_KILLED", folder);
    lister.setProcessEnvironment(environment);
    lister.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=KivoStore.ListsUntilKilled" });
    QHash<QString, QUuid> shown;
    QByteArray out;
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] {
            lister.waitForReadyRead(20);
            out += lister.readAllStandardOutput();
            return out.count("shown\t") >= kKivos && out.endsWith('\n');
        },
        60000));
    // Killed once its first id files are there, while the others are being written.
    const auto idFiles = [&] { return QDir(folder).entryList({ "*.id.json" }, QDir::Files).size(); };
    ASSERT_TRUE(kivo::test::waitUntil([&] { return idFiles() >= 10; }, 60000));
    lister.kill();
    ASSERT_TRUE(lister.waitForFinished(20000));
    const int writtenAtKill = int(idFiles());
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3 && fields[0] == "shown")
            shown.insert(QString::fromUtf8(fields[1]), QUuid::fromString(QLatin1StringView(fields[2])));
    }
    ASSERT_EQ(shown.size(), kKivos);
    ASSERT_FALSE(shown.values().contains(QUuid()));

    // Each id file there is whole and holds the id shown.
    for (const QString& name : QDir(folder).entryList({ "*.id.json" }, QDir::Files)) {
        const QString base = name.chopped(8);
        const KivoIdentity::Reading reading = KivoIdentity::read(base, folder);
        ASSERT_EQ(reading.kind, KivoIdentity::Reading::Kind::identity) << name.toStdString();
        EXPECT_EQ(reading.uuid, shown.value(base)) << name.toStdString();
    }
    // The next program lists the same ids, and writes the files that were missing.
    KivoStore store(folder, &graph());
    EXPECT_EQ(shownIds(store), shown) << writtenAtKill << " of " << kKivos << " id files were written at the kill";
    ASSERT_TRUE(written(store));
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        EXPECT_EQ(KivoIdentity::read(it.key(), folder).uuid, it.value()) << it.key().toStdString();
}
