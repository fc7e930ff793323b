#include "edit/Kivo4Migration.h"

#include "edit/KivoEdits.h"
#include "library/folders/ProjectStore.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

using kivo::test::put;

namespace
{

using Kind = Kivo4Migration::Standing::Kind;

const QString kFinishedOnlyNote
    = "Only the finished video of this kivo is left: Kivo deleted the original recording after staging it "
      "(Keep raw originals was off). It plays and shares as it is, but there is nothing left to edit.";
const QString kProjectNote
    = "Made with Kivo 3's projects. It plays and shares as it was; to edit it, record a new kivo.";

void touch(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QString pointerNote(const QString& cursorFile)
{
    return "No pointer recording was found for this kivo (" + cursorFile
        + "), so Kivo did not add zooms or speed up dead air. It plays, edits and shares as recorded.";
}

// A kivos folder and a projects folder, with one kivo's files made on request.
struct Library {
    QString kivos = kivo::test::freshFolder("Kivo");
    QString projects = kivo::test::freshFolder("Kivo Projects");

    // A record whose raw and staged movies exist on disk as asked.
    KivoRecord record(
        const QString& name, bool raw, bool staged, std::optional<QUuid> identity = std::nullopt, bool cursor = true)
    {
        KivoRecord r;
        r.id = name;
        r.identity = identity;
        if (raw) {
            r.rawURL = QDir(kivos).filePath(name + ".mov");
            put(*r.rawURL, "raw");
        }
        r.stagedURL = QDir(kivos).filePath(name + ".staged.mov");
        if (staged)
            put(*r.stagedURL, "staged");
        r.hasCursorTrack = cursor;
        return r;
    }

    QString project(const QString& name, const QByteArray& json)
    {
        const QString path = QDir(projects).filePath(name);
        put(path, json);
        return path;
    }

    static QByteArray anchoredTo(const QUuid& id)
    {
        return R"({"title": "Demo", "anchorKivoID": ")" + id.toString(QUuid::WithoutBraces).toUtf8() + R"("})";
    }
};

} // namespace

TEST(Kivo4Migration, OnlyAFinishedVideoPlaysAndSharesAsItIs)
{
    Library library;
    KivoRecord r = library.record("Old", false, true, QUuid::createUuid());
    library.project("Old.kivoproj", Library::anchoredTo(*r.identity)); // a project changes nothing here
    const auto s = Kivo4Migration::standing(r, Kivo4Migration::ProjectIndex::scan(library.projects));
    EXPECT_EQ(s,
        (Kivo4Migration::Standing {
            Kind::finishedOnly, *r.stagedURL, false, false, std::nullopt, { kFinishedOnlyNote } }));
}

TEST(Kivo4Migration, Kivo3ProjectWithItsRenderPlaysThatRender)
{
    Library library;
    const QUuid id = QUuid::createUuid();
    KivoRecord r = library.record("Arranged", true, true, id);
    const QString project = library.project("Arranged.kivoproj", Library::anchoredTo(id));
    // Whatever the edits file says: here one from a newer version.
    put(KivoEdits::editsURL(*r.rawURL), R"({"version": 99, "writtenBy": "Kivo 9"})");
    const auto s = Kivo4Migration::standing(r, Kivo4Migration::ProjectIndex::scan(library.projects));
    EXPECT_EQ(
        s, (Kivo4Migration::Standing { Kind::kivo3Project, *r.stagedURL, false, false, project, { kProjectNote } }));
}

TEST(Kivo4Migration, Kivo3ProjectWithoutItsRenderOpensTheRecording)
{
    Library library;
    const QUuid id = QUuid::createUuid();
    const KivoRecord r = library.record("Kivo 2026-01-05 at 10.00.00", true, false, id, false);
    const QString project = library.project("Tour.kivoproj", Library::anchoredTo(id));
    const auto s = Kivo4Migration::standing(r, Kivo4Migration::ProjectIndex::scan(library.projects));
    EXPECT_EQ(s.kind, Kind::editable);
    EXPECT_EQ(s.playURL, *r.rawURL);
    EXPECT_TRUE(s.isEditable);
    EXPECT_FALSE(s.canAutoEdit);
    EXPECT_EQ(s.projectURL, project);
    EXPECT_EQ(s.notes,
        (QStringList { Kivo4Migration::projectRenderMissingNote("Tour.kivoproj"),
            pointerNote("Kivo 2026-01-05 at 10.00.00.cursor.json") }));
    EXPECT_EQ(Kivo4Migration::projectRenderMissingNote("Tour.kivoproj"),
        "This kivo was arranged in a Kivo 3 project, but that project's last render is missing, so it opens "
        "as the original recording. The project file Tour.kivoproj is still in Kivo Projects, untouched. To "
        "get the arranged version back, open it in Kivo 3.");
}

TEST(Kivo4Migration, ScanKeepsTheNewestProjectPerKivoAndReportsDamagedOnes)
{
    Library library;
    const QUuid id = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    touch(library.project("Older.kivoproj", Library::anchoredTo(id)), now.addDays(-2));
    const QString newer = library.project("Newer.kivoproj", Library::anchoredTo(id));
    touch(newer, now.addDays(-1));
    const QString otherProject = library.project("Other.kivoproj", Library::anchoredTo(other));
    library.project("Unanchored.kivoproj", R"({"title": "No anchor"})");
    library.project("Malformed anchor.kivoproj", R"({"anchorKivoID": "not a uuid"})");
    const QByteArray broken = "{\"anchorKivoID\": ";
    const QString damaged = library.project("Damaged.kivoproj", broken);
    library.project("Notes.txt", Library::anchoredTo(other)); // not a project file

    const auto index = Kivo4Migration::ProjectIndex::scan(library.projects);
    EXPECT_EQ(index.byAnchor, (QHash<QUuid, QString> { { id, newer }, { other, otherProject } }));
    const QString reason = ProjectStore::tidy(ProjectStore::HeaderFile::decode(broken).error());
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_EQ(index.unreadable, (std::vector<Kivo4Migration::ProjectIndex::Unreadable> { { damaged, reason } }));
    EXPECT_EQ(index.logLines(),
        QStringList { "Kivo 4: the Kivo 3 project Damaged.kivoproj could not be read (" + reason
            + "), so no kivo shows it. The file was left as it is." });
    EXPECT_EQ(Kivo4Migration::ProjectIndex::scan(library.projects + "/missing").byAnchor.size(), 0);

    // Every file is left as it was.
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken);
}

TEST(Kivo4Migration, EditsFileDecidesWhatIsLeftToEdit)
{
    Library library;
    // A newer version's edits: play the staged movie when there is one, else the raw one.
    KivoRecord newer = library.record("Newer", true, true);
    put(KivoEdits::editsURL(*newer.rawURL), R"({"version": 99, "writtenBy": "Kivo 9"})");
    const QString refusal = KivoEdits::read(*newer.rawURL).sentence();
    ASSERT_FALSE(refusal.isEmpty());
    const Kivo4Migration::ProjectIndex none;
    EXPECT_EQ(Kivo4Migration::standing(newer, none),
        (Kivo4Migration::Standing { Kind::newerEdits, *newer.stagedURL, false, false, std::nullopt, { refusal } }));
    newer.stagedURL.reset();
    EXPECT_EQ(Kivo4Migration::standing(newer, none).playURL, *newer.rawURL);

    // Unreadable edits do not block editing; the sentence joins the notes.
    const KivoRecord damaged = library.record("Damaged", true, false);
    put(KivoEdits::editsURL(*damaged.rawURL), "{ not json");
    const QString unreadable = KivoEdits::read(*damaged.rawURL).sentence();
    ASSERT_FALSE(unreadable.isEmpty());
    EXPECT_EQ(Kivo4Migration::standing(damaged, none),
        (Kivo4Migration::Standing { Kind::editable, *damaged.rawURL, true, true, std::nullopt, { unreadable } }));

    // A plain recording with its pointer track: editable, with no notes.
    const KivoRecord plain = library.record("Plain", true, false);
    EXPECT_EQ(Kivo4Migration::standing(plain, none),
        (Kivo4Migration::Standing { Kind::editable, *plain.rawURL, true, true, std::nullopt, {} }));
}

TEST(Kivo4Migration, StandingsOfTheWholeLibrary)
{
    Library library;
    const QUuid anchored = QUuid::createUuid();
    library.project("Arranged.kivoproj", Library::anchoredTo(anchored));
    library.project("Broken.kivoproj", "[");

    const KivoRecord project = library.record("Arranged", true, true, anchored);
    const KivoRecord stranger = library.record("Stranger", true, true); // no identity: never tied to a project
    const KivoRecord finished = library.record("Finished", false, true);
    KivoRecord again = library.record("Stranger", true, false, std::nullopt, false); // the same id, listed later

    platform::log::Capture log;
    const auto standings = Kivo4Migration::standings({ project, stranger, finished, again }, library.projects);
    EXPECT_EQ(standings.size(), 3);
    EXPECT_EQ(standings.value("Arranged").kind, Kind::kivo3Project);
    EXPECT_EQ(standings.value("Finished").kind, Kind::finishedOnly);
    EXPECT_EQ(standings.value("Stranger"), Kivo4Migration::standing(again, {}));
    EXPECT_EQ(standings.value("Stranger").projectURL, std::nullopt);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("Kivo 4: the Kivo 3 project Broken.kivoproj could not be read ("));
}
