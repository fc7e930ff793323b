#include "edit/KivoDocument.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <limits>

using kivo::test::contents;

namespace
{

// A fresh kivo folder with a movie name; nothing is written.
struct Kivo {
    QString dir = kivo::test::freshFolder();
    QString movie = dir + QStringLiteral("/Talk.mov");
    QString editsFile = dir + QStringLiteral("/Talk.edits.json");
};

std::unique_ptr<KivoDocument> openWith(
    const QString& movie, const KivoEdits& first, double duration = 10, bool isPhone = false)
{
    auto result = KivoDocument::open(movie, duration, isPhone, [&] { return first; });
    EXPECT_EQ(result.kind(), KivoDocument::OpenResult::Kind::opened) << result.sentence().toStdString();
    return std::move(result.document());
}

// The n-th distinct state: a plan whose trimIn is n / 100.
KivoEdits state(int n)
{
    KivoEdits e;
    e.look = KivoLook::standard;
    if (n > 0)
        e.plan.trimIn = n / 100.0;
    return e;
}

void setTrimIn(KivoDocument& doc, int n)
{
    doc.setTrimIn(n / 100.0);
}

struct SignalCounts {
    int edits = 0;
    int dirty = 0;
    int undo = 0;
    int redo = 0;
    explicit SignalCounts(KivoDocument& doc)
    {
        QObject::connect(&doc, &KivoDocument::editsChanged, [this] { ++edits; });
        QObject::connect(&doc, &KivoDocument::isDirtyChanged, [this] { ++dirty; });
        QObject::connect(&doc, &KivoDocument::canUndoChanged, [this] { ++undo; });
        QObject::connect(&doc, &KivoDocument::canRedoChanged, [this] { ++redo; });
    }
};

class KivoDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { QCoreApplication::setApplicationVersion(QStringLiteral("4.2")); }
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }
};

} // namespace

TEST_F(KivoDocumentTest, OpeningByWhatTheEditsFileHolds)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> file; // nothing: no edits file
        KivoDocument::OpenResult::Kind kind;
        int firstEditCalls;
        bool logged;
    };
    const Case cases[] = {
        { "no file", std::nullopt, KivoDocument::OpenResult::Kind::opened, 1, false },
        { "format 2", R"({"version": 2, "zooms": [], "skips": [], "trimIn": 1.25, "writtenBy": "Kivo 4.1"})",
            KivoDocument::OpenResult::Kind::opened, 0, false },
        { "newer", R"({"version": 3, "writtenBy": "Kivo 9.0"})", KivoDocument::OpenResult::Kind::refused, 0, false },
        { "damaged", "{\"zooms\": [", KivoDocument::OpenResult::Kind::opened, 1, true },
    };
    for (const Case& c : cases) {
        Kivo k;
        if (c.file) {
            ASSERT_TRUE(platform::files::writeAtomically(k.editsFile, *c.file));
        }
        int calls = 0;
        platform::log::Capture log;
        auto result = KivoDocument::open(k.movie, 10, false, [&] {
            ++calls;
            return state(50);
        });
        ASSERT_EQ(result.kind(), c.kind) << c.what;
        EXPECT_EQ(calls, c.firstEditCalls) << c.what;
        if (c.kind == KivoDocument::OpenResult::Kind::refused) {
            EXPECT_FALSE(result.document());
            EXPECT_EQ(result.sentence(),
                QStringLiteral("Talk.edits.json was saved by Kivo 9.0, which is newer than this Kivo 4.2. To open "
                               "its edits here, update Kivo with Check for Updates. Nothing in the file was "
                               "changed."));
        } else {
            const KivoDocument& doc = *result.document();
            EXPECT_FALSE(doc.isDirty()) << c.what;
            EXPECT_FALSE(doc.canUndo()) << c.what;
            if (c.firstEditCalls == 1) {
                EXPECT_EQ(doc.edits().plan.trimIn, 0.5) << c.what;
            } else {
                EXPECT_EQ(doc.edits().plan.trimIn, 1.25) << c.what;
                EXPECT_EQ(doc.edits().writtenBy, QStringLiteral("Kivo 4.1")) << c.what;
            }
        }
        if (c.logged) {
            ASSERT_EQ(log.lines().size(), 1) << c.what;
            EXPECT_TRUE(log.lines().first().startsWith(
                QStringLiteral("Kivo: Talk.edits.json could not be read at all, so this kivo falls back to its "
                               "automatic edit.")))
                << log.lines().first().toStdString();
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << c.what;
        }
        // Opening never changes the file.
        if (c.file) {
            EXPECT_EQ(contents(k.editsFile), *c.file) << c.what;
        }
    }
}

TEST_F(KivoDocumentTest, DurationIsKeptFiniteAndNotNegative)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { inf, 0 },
        { -inf, 0 },
        { -3, 0 },
        { -0.0, 0 },
        { 12.5, 12.5 },
    };
    for (const auto& [given, kept] : cases) {
        Kivo k;
        auto doc = openWith(k.movie, state(0), given);
        EXPECT_EQ(doc->duration(), kept) << given;
        EXPECT_FALSE(std::signbit(doc->duration())) << given;
    }
}

TEST_F(KivoDocumentTest, FittingTheLookOnOpenIsNotAnEdit)
{
    Kivo k;
    KivoEdits phoneLook = state(0);
    phoneLook.look.shape = KivoLook::Shape::iPhone;
    phoneLook.look.captions = true;
    phoneLook.version = 2;
    ASSERT_TRUE(phoneLook.write(k.movie, QStringLiteral("Kivo 4.1")));
    const QByteArray before = contents(k.editsFile);

    auto doc = openWith(k.movie, state(0), 10, /*isPhone*/ false);
    EXPECT_EQ(doc->edits().look.shape, KivoLook::Shape::landscape);
    EXPECT_FALSE(doc->edits().look.captions); // no captions file
    EXPECT_FALSE(doc->isDirty());
    EXPECT_FALSE(doc->canUndo());
    EXPECT_EQ(contents(k.editsFile), before);

    Kivo phone;
    ASSERT_TRUE(phoneLook.write(phone.movie, QStringLiteral("Kivo 4.1")));
    EXPECT_EQ(openWith(phone.movie, state(0), 10, /*isPhone*/ true)->edits().look.shape, KivoLook::Shape::iPhone);
}

TEST_F(KivoDocumentTest, AChangeThatChangesNothingIsNotRecorded)
{
    Kivo k;
    auto doc = openWith(k.movie, state(0));
    SignalCounts counts(*doc);
    doc->setTrimIn(0); // no trim stays no trim
    doc->removeZoom(QUuid::createUuid());
    EXPECT_EQ(counts.edits, 0);
    EXPECT_FALSE(doc->isDirty());
    EXPECT_FALSE(doc->canUndo());

    setTrimIn(*doc, 5);
    EXPECT_EQ(counts.edits, 1);
    EXPECT_EQ(counts.dirty, 1);
    EXPECT_EQ(counts.undo, 1);
    EXPECT_TRUE(doc->isDirty());
    EXPECT_TRUE(doc->canUndo());
    EXPECT_FALSE(doc->canRedo());
}

TEST_F(KivoDocumentTest, UndoKeepsTheLatestEightyStates)
{
    Kivo k;
    auto doc = openWith(k.movie, state(0));
    for (int n = 1; n <= 81; ++n)
        setTrimIn(*doc, n);
    EXPECT_EQ(doc->edits(), state(81));

    // 81 changes recorded states 0...80; state 0 fell off the stack.
    int undone = 0;
    while (doc->canUndo()) {
        doc->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 80);
    EXPECT_EQ(doc->edits(), state(1));
    doc->undo(); // nothing left
    EXPECT_EQ(doc->edits(), state(1));

    // Redo walks all the way back; the redo pushes are not trimmed.
    int redone = 0;
    while (doc->canRedo()) {
        doc->redo();
        ++redone;
    }
    EXPECT_EQ(redone, 80);
    EXPECT_EQ(doc->edits(), state(81));

    // And after another change the stack is still capped.
    setTrimIn(*doc, 90);
    undone = 0;
    while (doc->canUndo()) {
        doc->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 80);
    EXPECT_EQ(doc->edits(), state(2));
}

TEST_F(KivoDocumentTest, UndoRedoAndANewChangeEmptyTheRedoStack)
{
    Kivo k;
    auto doc = openWith(k.movie, state(0));
    setTrimIn(*doc, 1);
    setTrimIn(*doc, 2);
    ASSERT_TRUE(doc->save());
    EXPECT_FALSE(doc->isDirty());

    doc->undo();
    EXPECT_EQ(doc->edits(), state(1));
    EXPECT_TRUE(doc->isDirty()); // undoing after a save makes the document dirty again
    EXPECT_TRUE(doc->canRedo());
    doc->redo();
    EXPECT_EQ(doc->edits(), state(2));
    doc->undo();

    setTrimIn(*doc, 3);
    EXPECT_FALSE(doc->canRedo());
    doc->redo();
    EXPECT_EQ(doc->edits(), state(3));
    doc->undo();
    EXPECT_EQ(doc->edits(), state(1));
}

TEST_F(KivoDocumentTest, AGestureIsOneUndoStep)
{
    Kivo k;
    auto doc = openWith(k.movie, state(0));
    setTrimIn(*doc, 1);
    setTrimIn(*doc, 2);
    doc->undo(); // one state on each stack
    ASSERT_EQ(doc->edits(), state(1));

    // A drag that ends where it began records nothing and keeps the redo stack.
    doc->beginGesture();
    setTrimIn(*doc, 7);
    setTrimIn(*doc, 1);
    doc->endGesture();
    EXPECT_TRUE(doc->canRedo());
    doc->undo();
    EXPECT_EQ(doc->edits(), state(0));
    doc->redo();

    // Three changes inside a gesture: every one is published, one undo state.
    SignalCounts counts(*doc);
    doc->beginGesture();
    setTrimIn(*doc, 4);
    setTrimIn(*doc, 5);
    doc->beginGesture(); // a second begin keeps the first start
    setTrimIn(*doc, 6);
    EXPECT_EQ(counts.edits, 3);
    doc->undo(); // nothing while the gesture is open
    doc->redo();
    EXPECT_EQ(doc->edits(), state(6));
    doc->endGesture();
    doc->endGesture(); // no gesture: nothing
    EXPECT_FALSE(doc->canRedo());

    doc->undo();
    EXPECT_EQ(doc->edits(), state(1));
    doc->undo();
    EXPECT_EQ(doc->edits(), state(0));
    EXPECT_FALSE(doc->canUndo());
}

TEST_F(KivoDocumentTest, SaveWritesFormatTwoAndAFailureKeepsEverything)
{
    Kivo k;
    auto doc = openWith(k.movie, state(0));
    setTrimIn(*doc, 1);
    setTrimIn(*doc, 2);
    doc->undo();
    ASSERT_TRUE(doc->save());
    const QByteArray saved = contents(k.editsFile);
    const QJsonObject object = QJsonDocument::fromJson(saved).object();
    EXPECT_EQ(object.value("version").toInteger(), 2);
    EXPECT_EQ(object.value("writtenBy").toString(), QStringLiteral("Kivo 4.2"));
    EXPECT_EQ(object.value("trimIn").toDouble(), 0.01);

    setTrimIn(*doc, 3);
    {
        platform::files::FailWrites fail(k.dir, ENOSPC);
        const auto result = doc->save();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().sentence.startsWith(QStringLiteral("Kivo could not save the edits for \"Talk\": ")))
            << result.error().sentence.toStdString();
        EXPECT_TRUE(result.error().sentence.endsWith(
            QStringLiteral("No space left on device. Your changes are still open. Free some disk space or check that "
                           "the kivos folder can be written to, then edit again to save.")))
            << result.error().sentence.toStdString();
    }
    EXPECT_EQ(contents(k.editsFile), saved);
    EXPECT_TRUE(doc->isDirty());
    EXPECT_EQ(doc->edits(), state(3));
    EXPECT_TRUE(doc->canUndo());
    EXPECT_FALSE(doc->canRedo());

    ASSERT_TRUE(doc->save());
    EXPECT_FALSE(doc->isDirty());
    const auto read = KivoEdits::read(k.movie);
    ASSERT_EQ(read.kind(), KivoEdits::ReadResult::Kind::edits);
    EXPECT_EQ(read.edits()->plan, state(3).plan);
    doc->undo();
    EXPECT_EQ(doc->edits(), state(1));

    // Recorded movies carry dots in their names; only the last extension leaves the name.
    const QString dotted = k.dir + QStringLiteral("/Kivo 2025-01-05 at 10.11.12.mov");
    auto other = openWith(dotted, state(0));
    platform::files::FailWrites fail(k.dir, ENOSPC);
    EXPECT_TRUE(other->save().error().sentence.startsWith(
        QStringLiteral("Kivo could not save the edits for \"Kivo 2025-01-05 at 10.11.12\": ")));
}

TEST_F(KivoDocumentTest, AnUnreadableEditsFileIsKeptAsideBeforeTheFirstSave)
{
    struct Case {
        const char* what;
        QStringList takenNames; // aside names already in use
        QString keptAs;
    };
    const Case cases[] = {
        { "free name", {}, QStringLiteral("Talk.edits.json.unreadable") },
        { "name taken", { QStringLiteral("Talk.edits.json.unreadable") },
            QStringLiteral("Talk.edits.json.2.unreadable") },
    };
    for (const Case& c : cases) {
        Kivo k;
        const QByteArray damaged = "{\"zooms\": [ {\"start\": 1, \"end\"";
        ASSERT_TRUE(platform::files::writeAtomically(k.editsFile, damaged));
        for (const QString& name : c.takenNames)
            ASSERT_TRUE(platform::files::writeAtomically(k.dir + u'/' + name, "older"));

        auto doc = openWith(k.movie, state(30));
        setTrimIn(*doc, 40);
        platform::log::Capture log;
        ASSERT_TRUE(doc->save()) << c.what;
        EXPECT_EQ(contents(k.dir + u'/' + c.keptAs), damaged) << c.what;
        for (const QString& name : c.takenNames)
            EXPECT_EQ(contents(k.dir + u'/' + name), "older") << c.what;
        EXPECT_EQ(log.lines(),
            QStringList { QStringLiteral("Kivo: Talk.edits.json could not be read, so it was kept as ") + c.keptAs
                + QStringLiteral(" before this kivo's edits were saved.") })
            << c.what;
        ASSERT_EQ(KivoEdits::read(k.movie).kind(), KivoEdits::ReadResult::Kind::edits) << c.what;
        EXPECT_EQ(KivoEdits::read(k.movie).edits()->plan.trimIn, 0.4);

        // Only the first save moves a file aside.
        setTrimIn(*doc, 50);
        ASSERT_TRUE(doc->save());
        EXPECT_EQ(contents(k.dir + u'/' + c.keptAs), damaged) << c.what;
        EXPECT_EQ(QDir(k.dir).entryList(QDir::Files).size(), 2 + c.takenNames.size()) << c.what;
    }
}

TEST_F(KivoDocumentTest, WhenTheUnreadableFileCannotBeMovedNothingIsReplaced)
{
    Kivo k;
    const QByteArray damaged = "not json";
    ASSERT_TRUE(platform::files::writeAtomically(k.editsFile, damaged));
    auto doc = openWith(k.movie, state(30));
    {
        platform::files::FailWrites fail(k.dir, EACCES);
        const auto result = doc->save();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().sentence.startsWith(QStringLiteral("Kivo could not save the edits for \"Talk\": ")));
    }
    EXPECT_EQ(contents(k.editsFile), damaged);
    EXPECT_EQ(QDir(k.dir).entryList(QDir::Files), QStringList { "Talk.edits.json" });

    // Once the folder can be written again, the next save keeps it aside and writes.
    ASSERT_TRUE(doc->save());
    EXPECT_EQ(contents(k.editsFile + QStringLiteral(".unreadable")), damaged);
}

TEST_F(KivoDocumentTest, AnEditsPathThatIsNotAFileIsAlsoKeptAside)
{
    Kivo k;
    ASSERT_TRUE(QDir(k.dir).mkdir(QStringLiteral("Talk.edits.json")));
    ASSERT_TRUE(platform::files::writeAtomically(k.editsFile + QStringLiteral("/inside"), "x"));
    platform::log::Capture log;
    auto doc = openWith(k.movie, state(30));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(
        log.lines().first().startsWith(QStringLiteral("Kivo: Talk.edits.json is on disk but could not be read")));
    ASSERT_TRUE(doc->save());
    EXPECT_EQ(contents(k.editsFile + QStringLiteral(".unreadable/inside")), "x");
    EXPECT_EQ(KivoEdits::read(k.movie).kind(), KivoEdits::ReadResult::Kind::edits);
}

TEST_F(KivoDocumentTest, AutosaveWritesOnceAfterABurstOfEdits)
{
    Kivo k;
    auto doc = openWith(k.movie, state(0));
    DocumentAutosave autosave(doc.get(), std::chrono::milliseconds(30));
    int saves = 0;
    QObject::connect(doc.get(), &KivoDocument::isDirtyChanged, [&] {
        if (!doc->isDirty())
            ++saves;
    });

    for (int n = 1; n <= 6; ++n)
        setTrimIn(*doc, n);
    // Nothing is written while the burst runs (the event loop has not run yet).
    EXPECT_TRUE(autosave.isPending());
    EXPECT_FALSE(QFile::exists(k.editsFile));

    ASSERT_TRUE(kivo::test::waitUntil([&] { return !autosave.isPending(); }));
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(doc->isDirty());
    EXPECT_EQ(KivoEdits::read(k.movie).edits()->plan.trimIn, 0.06);
    EXPECT_TRUE(autosave.saveProblem().isEmpty());

    // A failing save becomes the problem sentence, is logged, and clears with the next good save.
    setTrimIn(*doc, 7);
    {
        platform::files::FailWrites fail(k.dir, ENOSPC);
        platform::log::Capture log;
        autosave.saveNow();
        EXPECT_TRUE(autosave.saveProblem().startsWith(QStringLiteral("Kivo could not save the edits for \"Talk\"")));
        EXPECT_EQ(log.lines(), QStringList { QStringLiteral("Kivo: ") + autosave.saveProblem() });
    }
    EXPECT_TRUE(doc->isDirty());
    setTrimIn(*doc, 8);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !autosave.isPending(); }));
    EXPECT_TRUE(autosave.saveProblem().isEmpty());
    EXPECT_EQ(KivoEdits::read(k.movie).edits()->plan.trimIn, 0.08);

    // A document that went away is not saved.
    setTrimIn(*doc, 9);
    doc.reset();
    autosave.saveNow();
    EXPECT_EQ(KivoEdits::read(k.movie).edits()->plan.trimIn, 0.08);
}
