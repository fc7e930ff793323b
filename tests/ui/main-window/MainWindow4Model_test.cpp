// The main window's model over a real kivos folder made of fixture recordings: cards,
// groups, search and count line, the relabel with an injected clock, recordings that
// arrive and leave through the library's watcher, posters, lengths and scrub frames,
// and opening kivos into the editor or the playback-only pane.

#include "edit/KivoDocument.h"
#include "edit/KivoEdits.h"
#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "library/KivoThumbs.h"
#include "library/KivoThumbsWriter.h"
#include "library/folders/StorageRoot.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieWriter.h"
#include "platform/tasks/FreedMemory.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/LibraryText.h"
#include "ui/main-window/MainWindow4Model.h"
#include "ui/main-window/PlaybackOnlyModel.h"
#include "ui/recording/StagedMoment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using kivo::test::waitUntil;

namespace
{

KivoGraph& graph()
{
    static KivoGraph g(kivo::test::freshFolder(QStringLiteral("graph")));
    return g;
}

// A recording in `folder`, small enough that frames are never scaled down.
RawKivo record(const QString& folder, const QString& name, double seconds = 2, bool microphone = true)
{
    kivo::test::FixtureKivo fixture;
    fixture.name = name;
    fixture.size = QSize(320, 180);
    fixture.seconds = seconds;
    fixture.microphone = microphone;
    auto made = fixture.make(folder);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().toStdString());
    return made.value_or(RawKivo {});
}

QStringList titles(const QList<LibraryCard>& cards)
{
    QStringList out;
    for (const LibraryCard& card : cards)
        out << card.title;
    return out;
}

bool finished(const QFuture<void>& future, int ms = 30000)
{
    return waitUntil([&] { return future.isFinished(); }, ms);
}

struct Library {
    QString folder = kivo::test::freshFolder(QStringLiteral("kivos"));
    std::unique_ptr<KivoStore> store;
    std::unique_ptr<MainWindow4Model> model;

    void open()
    {
        store = std::make_unique<KivoStore>(folder, &graph());
        model = std::make_unique<MainWindow4Model>(
            store.get(), QDir(folder).filePath(QStringLiteral("../looks.json")));
        model->projectsFolder = kivo::test::freshFolder(QStringLiteral("projects"));
        model->timeZone = QTimeZone("America/New_York");
    }
};

} // namespace

TEST(MainWindow4Model, CardsGroupsSearchAndCountLineOverARealFolder)
{
    Library library;
    record(library.folder, QStringLiteral("Alpha demo"));
    record(library.folder, QStringLiteral("beta Walkthrough"));
    record(library.folder, QStringLiteral("Gamma"));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();

    // Newest first, every card in one group today.
    ASSERT_EQ(model.cards().size(), 3);
    for (qsizetype i = 1; i < model.cards().size(); ++i)
        EXPECT_GE(model.cards()[i - 1].createdAt, model.cards()[i].createdAt);
    const QString countLine = QStringLiteral("3 kivos \u00B7 ") + StorageRoot::crumb(library.folder);
    EXPECT_EQ(model.countLine(), countLine);
    ASSERT_EQ(model.groups().size(), 1);
    EXPECT_EQ(model.groups()[0].name, QStringLiteral("Today"));
    for (const LibraryCard& card : model.cards()) {
        EXPECT_EQ(card.id, card.title);
        EXPECT_TRUE(card.isEditable);
        EXPECT_EQ(card.shapeLabel, std::nullopt);
        EXPECT_EQ(card.made, QStringLiteral("Just now"));
    }

    struct Search {
        const char* text;
        QStringList found;
    };
    const Search searches[] = {
        { "   ", { "Alpha demo", "beta Walkthrough", "Gamma" } },
        { "  BETA\t", { "beta Walkthrough" } },
        { "walk", { "beta Walkthrough" } },
        { "a", { "Alpha demo", "beta Walkthrough", "Gamma" } },
        { "Just now", {} },
        { "Today", {} },
        { "\nbeta", {} },
    };
    for (const Search& search : searches) {
        model.setSearch(QString::fromUtf8(search.text));
        QStringList found = titles(model.visibleCards());
        found.sort(Qt::CaseInsensitive);
        EXPECT_EQ(found, search.found) << search.text;
        // Searching never changes the count line; groups without a match go.
        EXPECT_EQ(model.countLine(), countLine);
        EXPECT_EQ(model.groups().isEmpty(), search.found.isEmpty()) << search.text;
    }
    model.setSearch(QString());
    // The grid's rows: one heading, then the three cards side by side.
    ASSERT_EQ(model.rows().rows().size(), 2);
    EXPECT_EQ(model.rows().rows()[0].heading, QStringLiteral("Today"));
    EXPECT_EQ(model.rows().rows()[1].cards.size(), 3);
}

TEST(MainWindow4Model, GridRowsHoldFourCardsAndStartEachGroupOnANewRow)
{
    const auto cards = [](const QString& group, int n) {
        QList<LibraryCard> out;
        for (int i = 0; i < n; ++i)
            out << LibraryCard { group + QString::number(i), group + QString::number(i), {}, group, {}, {}, true, {}, {} };
        return out;
    };
    const QList<LibraryRows::Row> rows
        = LibraryRows::layout({ { QStringLiteral("Today"), cards(QStringLiteral("t"), 5) },
            { QStringLiteral("Yesterday"), cards(QStringLiteral("y"), 4) } });
    const QList<LibraryRows::Row> expected {
        { QStringLiteral("Today"), true, {}, false },
        { {}, false, { "t0", "t1", "t2", "t3" }, false },
        { {}, false, { "t4" }, true },
        { QStringLiteral("Yesterday"), false, {}, false },
        { {}, false, { "y0", "y1", "y2", "y3" }, true },
    };
    EXPECT_EQ(rows, expected);
    // Four cards share the width: 28 at each side, 20 between.
    const std::pair<double, double> widths[] = { { 1216, 275 }, { 980, 216 }, { 100, 0 } };
    for (const auto& [content, card] : widths)
        EXPECT_DOUBLE_EQ(MainWindow4Model::cardWidth(content), card) << content;
    EXPECT_EQ(MainWindow4Model::headingTop(true), 10);
    EXPECT_EQ(MainWindow4Model::headingTop(false), 18);
}

TEST(MainWindow4Model, JustNowTurnsIntoItsClockTimeWithoutARefresh)
{
    Library library;
    record(library.folder, QStringLiteral("Fresh"));
    library.open();
    MainWindow4Model& model = *library.model;
    const QDateTime created = library.store->kivos().front().createdAt;
    QDateTime clock = created.addSecs(20);
    model.now = [&] { return clock; };
    model.refresh();
    ASSERT_EQ(model.cards().size(), 1);
    EXPECT_EQ(model.cards()[0].made, QStringLiteral("Just now"));
    EXPECT_EQ(model.relabelDueInMs(), 40'050);

    int published = 0;
    QObject::connect(&model, &MainWindow4Model::cardsChanged, [&] { ++published; });
    // A relabel while it still reads "Just now" publishes nothing.
    clock = created.addSecs(30);
    model.relabel();
    EXPECT_EQ(published, 0);

    clock = created.addMSecs(60'050);
    model.relabel();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(model.cards()[0].made, LibraryText::made(created, clock, QTimeZone("America/New_York")));
    EXPECT_TRUE(model.cards()[0].made.startsWith(QStringLiteral("Today, ")) || clock.date() != created.date());
    EXPECT_EQ(model.relabelDueInMs(), std::nullopt);

    // A card a few seconds in the future (a clock change) reads "Just now" until a
    // minute after its date.
    clock = created.addSecs(-5);
    model.refresh();
    EXPECT_EQ(model.cards()[0].made, QStringLiteral("Just now"));
    EXPECT_EQ(model.relabelDueInMs(), 65'050);
}

TEST(MainWindow4Model, RecordingsArriveAndLeaveThroughTheLibrarysWatcher)
{
    Library library;
    record(library.folder, QStringLiteral("First"));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 1);
    ASSERT_TRUE(library.store->isWatching());

    // Made elsewhere, then moved in whole, as a finished recording lands.
    const QString elsewhere = kivo::test::freshFolder(QStringLiteral("elsewhere"));
    record(elsewhere, QStringLiteral("Second"));
    for (const QString& name : QDir(elsewhere).entryList(QDir::Files))
        ASSERT_TRUE(QFile::rename(QDir(elsewhere).filePath(name), QDir(library.folder).filePath(name)));
    EXPECT_TRUE(waitUntil([&] { return model.cards().size() == 2; }, kEventCeiling));
    EXPECT_EQ(model.countLine(), QStringLiteral("2 kivos \u00B7 ") + StorageRoot::crumb(library.folder));

    ASSERT_TRUE(QFile::remove(QDir(library.folder).filePath(QStringLiteral("Second.mov"))));
    EXPECT_TRUE(waitUntil([&] { return model.cards().size() == 1; }, kEventCeiling));
    EXPECT_EQ(model.cards()[0].title, QStringLiteral("First"));
}

TEST(MainWindow4Model, EmptyAndUnreadableFoldersSayWhy)
{
    Library empty;
    empty.open();
    empty.model->refresh();
    EXPECT_TRUE(empty.model->isEmpty());
    EXPECT_TRUE(empty.model->groups().isEmpty());
    EXPECT_EQ(empty.model->countLine(), QStringLiteral("0 kivos \u00B7 ") + StorageRoot::crumb(empty.folder));
    EXPECT_EQ(empty.model->emptySentence(),
        QStringLiteral("Press Record, make a kivo, press Stop. It lands here already edited."));

    // A file where the folder should be: the folder cannot be listed (root reads
    // every folder, so a refused one cannot be made here).
    Library unreadable;
    ASSERT_TRUE(QDir(unreadable.folder).removeRecursively());
    kivo::test::put(unreadable.folder, "not a folder");
    unreadable.open();
    unreadable.model->refresh();
    EXPECT_NE(unreadable.store->folderState().kind, KivosFolderState::Kind::readable);
    EXPECT_TRUE(unreadable.model->isEmpty());
    EXPECT_EQ(unreadable.model->emptySentence().toStdString(),
        (QStringLiteral("Kivo cannot read the kivos folder at ") + unreadable.folder
            + QStringLiteral(". Check that it exists and that Kivo may read it (Settings \u203A Files shows where it "
                             "is)."))
            .toStdString());
}

TEST(MainWindow4Model, PostersLengthsAndHoverScrubComeFromTheMovie)
{
    Library library;
    const RawKivo kivo = record(library.folder, QStringLiteral("Scrubbed"), 4);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    const QString id = QStringLiteral("Scrubbed");

    // Hovering before anything is loaded records the pointer at once and clamps it.
    model.hover(id, std::optional(1.7));
    EXPECT_EQ(model.scrubFraction().value(id), 1.0);
    EXPECT_TRUE(model.scrubFrames().contains(id));
    model.loadExtras(id);
    ASSERT_TRUE(waitUntil(
        [&] { return model.scrubFrames().value(id).size() == 12 && model.posters().contains(id); }, kEventCeiling));
    EXPECT_NEAR(model.durations().value(id), 4.0, 0.1);

    const double fps = 30;
    const double length = model.durations().value(id);
    // The poster is the middle of the movie; a scrub at 50 % shows frame 6 of 12.
    const int middle = kivo::test::FixtureKivo::frameNumber(model.posters().value(id));
    EXPECT_NEAR(middle, length / 2 * fps, 1.5);
    struct Scrub {
        double fraction;
        int frame;
    };
    for (const Scrub s : { Scrub { 0.5, 6 }, Scrub { 1.0, 11 }, Scrub { 0.0, 0 } }) {
        model.hover(id, std::optional(s.fraction));
        const auto image = model.scrubImage(id);
        ASSERT_TRUE(image.has_value());
        EXPECT_NEAR(kivo::test::FixtureKivo::frameNumber(*image), (s.frame + 0.5) / 12 * length * fps, 1.5)
            << s.fraction;
        EXPECT_EQ(model.picture(id).cacheKey(), image->cacheKey());
    }
    // Leaving drops the line and shows the poster; the frames stay for the next hover.
    model.hover(id, std::nullopt);
    EXPECT_FALSE(model.scrubFraction().contains(id));
    EXPECT_FALSE(model.scrubImage(id).has_value());
    EXPECT_EQ(model.picture(id).cacheKey(), model.posters().value(id).cacheKey());
    EXPECT_EQ(model.scrubFrames().value(id).size(), 12);

    // A card whose kivo is gone only records the fraction.
    model.hover(QStringLiteral("Nobody"), std::optional(0.3));
    EXPECT_EQ(model.scrubFraction().value(QStringLiteral("Nobody")), 0.3);
    EXPECT_FALSE(model.scrubFrames().contains(QStringLiteral("Nobody")));
    (void)kivo;
}

TEST(MainWindow4Model, ScrubFramesShowAsTheyLandAndANewHoverTakesAThreadAtOnce)
{
    Library library;
    // Two long movies keep both decoding threads busy for a while; the third is short.
    record(library.folder, QStringLiteral("Long one"), 20, false);
    record(library.folder, QStringLiteral("Long two"), 20, false);
    record(library.folder, QStringLiteral("Short"), 2, false);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    const QString first = QStringLiteral("Long one");

    // Each frame shows as it lands: the pointer at 75 % sees the nearest frame that has
    // come, and every size from one to twelve is seen on the way.
    QList<qsizetype> sizes;
    QList<bool> nearest;
    auto* state = qobject_cast<LibraryCardState*>(model.cardState(first));
    ASSERT_TRUE(state);
    QObject context;
    QObject::connect(state, &LibraryCardState::changed, &context, [&] {
        const QList<QImage> frames = model.scrubFrames().value(first);
        if (frames.isEmpty() || (!sizes.isEmpty() && sizes.last() == frames.size()))
            return;
        sizes << frames.size();
        const auto shown = model.scrubImage(first);
        nearest << (shown && shown->cacheKey() == frames[std::min<qsizetype>(9, frames.size() - 1)].cacheKey());
    });
    model.hover(first, std::optional(0.75));
    model.hover(QStringLiteral("Long two"), std::optional(0.5));
    model.hover(QStringLiteral("Short"), std::optional(0.5));

    // The third hover waits for no whole decode of the first two: one of them gives it its
    // thread at its next frame and waits. The other goes on, and on a busy machine may
    // finish before the third's first frame has come; waiting behind a whole decode, the
    // two, decoding side by side, would both have finished.
    ASSERT_TRUE(waitUntil([&] { return !model.scrubFrames().value(QStringLiteral("Short")).isEmpty(); }, 60000));
    EXPECT_TRUE(model.scrubFrames().value(first).size() < 12
        || model.scrubFrames().value(QStringLiteral("Long two")).size() < 12)
        << model.scrubFrames().value(first).size() << " and "
        << model.scrubFrames().value(QStringLiteral("Long two")).size();

    for (const QString& id : { first, QStringLiteral("Long two"), QStringLiteral("Short") })
        ASSERT_TRUE(waitUntil([&] { return model.scrubFrames().value(id).size() == 12; }, 60000)) << id.toStdString();
    EXPECT_EQ(sizes, (QList<qsizetype> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    EXPECT_EQ(nearest, QList<bool>(12, true));
    // Once all have come, the frames are in time order, as the pointer reads them.
    const QList<QImage> frames = model.scrubFrames().value(first);
    for (qsizetype i = 1; i < frames.size(); ++i)
        EXPECT_GT(kivo::test::FixtureKivo::frameNumber(frames[i]), kivo::test::FixtureKivo::frameNumber(frames[i - 1]))
            << i;
    ASSERT_TRUE(waitUntil([&] { return model.durations().contains(first); }));
    EXPECT_NEAR(model.durations().value(first), 20.0, 0.1);
}

// The grid scrolling under a resting pointer hovers every card that passes: a card the
// pointer left decodes no more of its frames, and its next hover takes up where it stopped.
TEST(MainWindow4Model, ScrubFramesStopWhenThePointerLeavesAndGoOnWhenItComesBack)
{
    Library library;
    record(library.folder, QStringLiteral("Passed"), 20, false);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    const QString id = QStringLiteral("Passed");

    model.hover(id, std::optional(0.5));
    model.hover(id, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !model.scrubDecoding(id); }, 60000));
    EXPECT_LT(model.scrubFrames().value(id).size(), 12);

    model.hover(id, std::optional(0.25));
    ASSERT_TRUE(waitUntil([&] { return model.scrubFrames().value(id).size() == 12; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return !model.scrubDecoding(id); }, 60000));
    // Each of the twelve made once, in time order.
    const QList<QImage> frames = model.scrubFrames().value(id);
    ASSERT_EQ(frames.size(), 12);
    for (qsizetype i = 1; i < frames.size(); ++i)
        EXPECT_GT(kivo::test::FixtureKivo::frameNumber(frames[i]), kivo::test::FixtureKivo::frameNumber(frames[i - 1]))
            << i;
    EXPECT_NEAR(model.durations().value(id), 20.0, 0.1);
}

TEST(MainWindow4Model, PostersOfKivosNoCardShowsGoBeyondTheBoundAndComeBackWhenShown)
{
    Library library;
    const QStringList ids { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") };
    for (const QString& id : ids)
        record(library.folder, id, 1, false);
    library.open();
    MainWindow4Model& model = *library.model;
    model.postersKept = 2;
    model.refresh();
    const auto held = [&] {
        QStringList out = model.posters().keys();
        out.sort();
        return out;
    };
    const auto show = [&](const QString& id) {
        model.loadExtras(id);
        return waitUntil([&] { return model.posters().contains(id); }, 30000);
    };

    ASSERT_TRUE(show(QStringLiteral("A")));
    ASSERT_TRUE(show(QStringLiteral("B")));
    // A scrolls away; C comes in: A's poster goes.
    model.cancelExtras(QStringLiteral("A"));
    ASSERT_TRUE(show(QStringLiteral("C")));
    EXPECT_EQ(held(), (QStringList { QStringLiteral("B"), QStringLiteral("C") }));
    // Every card on screen keeps its poster, past the bound.
    ASSERT_TRUE(show(QStringLiteral("D")));
    EXPECT_EQ(held(), (QStringList { QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") }));
    // B leaves while C is hovered: B goes, C stays though it left too.
    model.hover(QStringLiteral("C"), std::optional(0.5));
    model.cancelExtras(QStringLiteral("C"));
    model.cancelExtras(QStringLiteral("B"));
    EXPECT_EQ(held(), (QStringList { QStringLiteral("C"), QStringLiteral("D") }));
    // A shown again is read again.
    ASSERT_TRUE(show(QStringLiteral("A")));
    EXPECT_TRUE(model.posters().contains(QStringLiteral("A")));
    EXPECT_LE(model.posters().size(), 3);
}

TEST(MainWindow4Model, ScrubFramesOfKivosLeftLongestGoBeyondTheBoundAndComeBackOnTheNextHover)
{
    Library library;
    for (const char* id : { "A", "B", "C" })
        record(library.folder, QString::fromLatin1(id), 1, false);
    library.open();
    MainWindow4Model& model = *library.model;
    model.scrubSetsKept = 1;
    model.refresh();
    const auto scrub = [&](const QString& id) {
        model.hover(id, std::optional(0.5));
        return waitUntil([&] { return model.scrubFrames().value(id).size() == 12; }, 30000);
    };

    ASSERT_TRUE(scrub(QStringLiteral("A")));
    model.hover(QStringLiteral("A"), std::nullopt);
    ASSERT_TRUE(scrub(QStringLiteral("B")));
    // B is under the pointer and A was left longest: A's frames go.
    EXPECT_FALSE(model.scrubFrames().contains(QStringLiteral("A")));
    // Under the pointer, C keeps its frames beside B's, left last.
    model.hover(QStringLiteral("B"), std::nullopt);
    ASSERT_TRUE(scrub(QStringLiteral("C")));
    EXPECT_FALSE(model.scrubFrames().contains(QStringLiteral("B")));
    EXPECT_TRUE(model.scrubFrames().contains(QStringLiteral("C")));
    // A hovered again is decoded again.
    model.hover(QStringLiteral("C"), std::nullopt);
    ASSERT_TRUE(scrub(QStringLiteral("A")));
    EXPECT_EQ(model.scrubFrames().size(), 1);
}

TEST(MainWindow4Model, OpeningTakesTheRawMoviesOwnLengthNotTheStagedOne)
{
    Library library;
    const RawKivo raw = record(library.folder, QStringLiteral("Long take"), 4);
    // The staged movie, as staging leaves it: shorter than the recording.
    const QString stagedFolder = kivo::test::freshFolder(QStringLiteral("staged"));
    record(stagedFolder, QStringLiteral("Long take.staged"), 1.5, false);
    ASSERT_TRUE(QFile::rename(QDir(stagedFolder).filePath(QStringLiteral("Long take.staged.mov")),
        QDir(library.folder).filePath(QStringLiteral("Long take.staged.mov"))));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 1);
    const KivoRecord& kept = library.store->kivos().front();
    ASSERT_TRUE(kept.stagedURL.has_value());

    // The card's badge shows the staged length.
    model.loadExtras(QStringLiteral("Long take"));
    ASSERT_TRUE(waitUntil([&] { return model.durations().contains(QStringLiteral("Long take")); }, kEventCeiling));
    EXPECT_NEAR(model.durations().value(QStringLiteral("Long take")), 1.5, 0.1);

    const QFuture<void> opening = model.open(QStringLiteral("Long take"));
    EXPECT_EQ(model.openingStep(), QStringLiteral("Opening Long take \u00B7 reading its edits"));
    ASSERT_TRUE(finished(opening));
    ASSERT_TRUE(model.editor()) << model.toastText().toStdString();
    EXPECT_EQ(model.mode(), MainWindow4Model::Mode::editor);
    EXPECT_EQ(model.opening(), std::nullopt);
    const double rawLength = platform::media::probeMovie(raw.movieURL)->durationSeconds;
    EXPECT_DOUBLE_EQ(model.editor()->document().duration(), rawLength);
    EXPECT_GT(model.editor()->document().duration(), 3.5);
    EXPECT_EQ(model.openKivoID(), QStringLiteral("Long take"));
    EXPECT_EQ(model.editor()->title(), QStringLiteral("Long take"));

    model.back();
    EXPECT_EQ(model.mode(), MainWindow4Model::Mode::library);
    EXPECT_EQ(model.editor(), nullptr);
    EXPECT_EQ(model.openKivoID(), std::nullopt);
}

TEST(MainWindow4Model, AStopDuringAnOpeningWaitsItsTurnAndTakesPlaybackBackOnlyItself)
{
    Library library;
    record(library.folder, QStringLiteral("Browsing"));
    const RawKivo stopped = record(library.folder, QStringLiteral("Just stopped"));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();

    // A stop arrives while the person's double click is still opening another kivo.
    const QFuture<void> browsing = model.open(QStringLiteral("Browsing"));
    ASSERT_TRUE(model.opening().has_value());
    const QFuture<void> fromStop = model.openFromStop(stopped.movieURL);
    ASSERT_TRUE(finished(browsing));
    ASSERT_TRUE(finished(fromStop));
    ASSERT_TRUE(model.editor());
    EXPECT_EQ(model.openKivoID(), QStringLiteral("Just stopped"));

    // The staged moment borrows the stopped kivo's player, and hands it back.
    EXPECT_EQ(model.stagedPlayback(QDir(library.folder).filePath(QStringLiteral("Browsing.mov"))), nullptr);
    const auto playback = model.stagedPlayback(stopped.movieURL);
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback->player.data(), static_cast<QObject*>(&model.editor()->player()));
    model.handOver(-4);
    EXPECT_TRUE(model.editor()->player().isPlaying());
    model.editor()->player().pause();

    // A later stop whose kivo cannot open leaves another kivo in the editor: handing
    // over must not play it.
    model.back();
    ASSERT_TRUE(finished(model.open(QStringLiteral("Browsing"))));
    ASSERT_EQ(model.openKivoID(), QStringLiteral("Browsing"));
    const QFuture<void> vanished = model.openFromStop(QDir(library.folder).filePath(QStringLiteral("Vanished.mov")));
    ASSERT_TRUE(finished(vanished));
    EXPECT_EQ(model.toastText(), MainWindow4Model::goneSentence());
    EXPECT_EQ(model.stagedPlayback(QDir(library.folder).filePath(QStringLiteral("Vanished.mov"))), nullptr);
    model.handOver(0.5);
    EXPECT_FALSE(model.editor()->player().isPlaying());
}

TEST(MainWindow4Model, AKivoWithOnlyItsFinishedMoviePlaysAsItWas)
{
    Library library;
    const QString made = kivo::test::freshFolder(QStringLiteral("made"));
    record(made, QStringLiteral("Finished.staged"), 1.5);
    ASSERT_TRUE(QFile::rename(QDir(made).filePath(QStringLiteral("Finished.staged.mov")),
        QDir(library.folder).filePath(QStringLiteral("Finished.staged.mov"))));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 1);
    const LibraryCard card = model.cards().front();
    EXPECT_FALSE(card.isEditable);
    EXPECT_EQ(card.shapeLabel, std::nullopt);

    // An id the store no longer lists says so and stays in the library.
    ASSERT_TRUE(finished(model.open(QStringLiteral("Moved away"))));
    EXPECT_EQ(model.toastText(), MainWindow4Model::goneSentence());
    EXPECT_EQ(model.mode(), MainWindow4Model::Mode::library);

    ASSERT_TRUE(finished(model.open(card.id)));
    ASSERT_TRUE(model.playback());
    EXPECT_EQ(model.toast(), std::nullopt);
    EXPECT_EQ(model.editor(), nullptr);
    EXPECT_EQ(model.mode(), MainWindow4Model::Mode::editor);
    EXPECT_FALSE(model.playback()->isPlaying());
    EXPECT_EQ(model.playback()->title(), card.title);
    EXPECT_EQ(model.playback()->notes(), card.notes);

    // Play/pause toggles; delete is not the pane's; escape goes back and is used.
    EXPECT_TRUE(model.handle(MainWindow4Model::Key::playPause));
    EXPECT_TRUE(model.playback()->isPlaying());
    EXPECT_FALSE(model.handle(MainWindow4Model::Key::deleteSelection));
    EXPECT_TRUE(model.handle(MainWindow4Model::Key::escape));
    EXPECT_EQ(model.playback(), nullptr);
    EXPECT_EQ(model.mode(), MainWindow4Model::Mode::library);
    EXPECT_FALSE(model.handle(MainWindow4Model::Key::escape));
}

TEST(MainWindow4Model, LandedThumbnailsReplaceTheMoviesFramesAndLeavingAfterAnEditAsksForNewOnes)
{
    Library library;
    const RawKivo kivo = record(library.folder, QStringLiteral("Landing"), 3);
    library.open();
    MainWindow4Model& model = *library.model;
    // The writer draws the plain frames, without the look, and stores them for real.
    KivoThumbsWriter writer(
        [](const QString& movie, const KivoEdits& edits, const std::optional<QString>& wallpaper)
            -> std::expected<QString, KivoThumbs::Failure> {
            const auto images = KivoThumbs::draw(movie, edits, wallpaper, false, KivoThumbs::Stage::plain());
            if (!images)
                return std::unexpected(images.error());
            return KivoThumbs::store(*images, movie);
        },
        [] { return std::optional<QString>(); }, [](const QString&) {});
    model.setThumbs(&writer);
    model.refresh();
    const QString id = QStringLiteral("Landing");

    // Without a thumbnails file: the movie's middle frame, and twelve frames on hover.
    model.loadExtras(id);
    model.hover(id, std::optional(0.5));
    ASSERT_TRUE(waitUntil(
        [&] { return model.posters().contains(id) && model.scrubFrames().value(id).size() == 12; }, kEventCeiling));
    EXPECT_EQ(model.posters().value(id).width(), 320);

    // New thumbnails land: the poster and the strip come from the file.
    writer.refresh(kivo.movieURL, KivoEdits {}, QStringLiteral("the test asked"));
    ASSERT_TRUE(waitUntil(
        [&] { return model.posters().value(id).width() == KivoThumbs::width && model.scrubFrames().value(id).size() == 24; },
        60000));

    // Leaving the editor after an edit asks for new ones, with its reason.
    platform::log::Capture log;
    ASSERT_TRUE(finished(model.open(id)));
    ASSERT_TRUE(model.editor());
    model.editor()->addZoom(1.0);
    ASSERT_TRUE(model.editor()->editedSinceOpen());
    model.back();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Kivo thumbnails: drawing Landing (the editor closed after an edit)")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitUntil([&] { return writer.landed().value(id) == 2; }, 60000));
}

// A thumbnails file cut short (a disk that filled under an older version) reads as
// none: its card shows the movie's frame, and the thumbnails are drawn again.
TEST(MainWindow4Model, AThumbnailsFileThatDoesNotReadWholeIsDrawnAgain)
{
    Library library;
    const RawKivo kivo = record(library.folder, QStringLiteral("Cut"), 3);
    ASSERT_TRUE(KivoEdits {}.write(kivo.movieURL, QStringLiteral("test")));
    QList<QImage> images;
    for (int i = 0; i < 25; ++i) {
        QImage image(KivoThumbs::width, 270, QImage::Format_RGBA8888);
        image.fill(QColor(i * 10, 0, 0));
        images.append(image);
    }
    ASSERT_TRUE(KivoThumbs::store(images, kivo.movieURL));
    const QByteArray whole = kivo::test::contents(KivoThumbs::path(kivo.movieURL));
    kivo::test::put(KivoThumbs::path(kivo.movieURL), whole.left(whole.size() / 2));
    library.open();
    MainWindow4Model& model = *library.model;
    KivoThumbsWriter writer(
        [](const QString& movie, const KivoEdits& edits, const std::optional<QString>& wallpaper)
            -> std::expected<QString, KivoThumbs::Failure> {
            const auto drawn = KivoThumbs::draw(movie, edits, wallpaper, false, KivoThumbs::Stage::plain());
            if (!drawn)
                return std::unexpected(drawn.error());
            return KivoThumbs::store(*drawn, movie);
        },
        [] { return std::optional<QString>(); }, [](const QString&) {});
    model.setThumbs(&writer);
    model.refresh();
    platform::log::Capture log;
    model.loadExtras(QStringLiteral("Cut"));
    ASSERT_TRUE(waitUntil([&] { return writer.landed().value(QStringLiteral("Cut")) == 1; }, 60000))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Kivo thumbnails: drawing Cut (its thumbnails could not be read)")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    const auto thumbs = KivoThumbs::read(kivo.movieURL);
    ASSERT_TRUE(thumbs);
    EXPECT_FALSE(thumbs->damaged);
    EXPECT_EQ(thumbs->strip.size(), 24);
}

TEST(MainWindow4Model, LeavingAKivoGivesWhatItFreedBackOnceItHasGone)
{
    // The editor's and the playback pane's decoders and pictures were allocated on many
    // threads: once the open kivo has gone, the memory it freed goes back to the system,
    // not to the allocator's keeping.
    const struct {
        const char* what;
        bool editable;
    } cases[] = { { "the editor", true }, { "the playback pane", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library library;
        if (c.editable) {
            record(library.folder, QStringLiteral("Open"));
        } else {
            const QString made = kivo::test::freshFolder(QStringLiteral("made"));
            record(made, QStringLiteral("Open.staged"), 1.5);
            ASSERT_TRUE(QFile::rename(QDir(made).filePath(QStringLiteral("Open.staged.mov")),
                QDir(library.folder).filePath(QStringLiteral("Open.staged.mov"))));
        }
        library.open();
        MainWindow4Model& model = *library.model;
        model.refresh();
        ASSERT_EQ(model.cards().size(), 1);
        ASSERT_TRUE(finished(model.open(model.cards().front().id)));
        QPointer<QObject> open = c.editable ? static_cast<QObject*>(model.editor()) : model.playback();
        ASSERT_TRUE(open);
        // Given back only after the open kivo has gone: before, nothing was freed.
        unsigned long long givenBackWhenGone = 0;
        QObject::connect(
            open, &QObject::destroyed, [&] { givenBackWhenGone = platform::tasks::timesFreedMemoryGivenBack(); });

        model.back();
        // No event loop runs here to delete what was let go of later: it goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(open.isNull());
        EXPECT_TRUE(
            waitUntil([&] { return platform::tasks::timesFreedMemoryGivenBack() > givenBackWhenGone; }, kEventCeiling));
    }
}

namespace
{

// Where each fragment's media data ends in a movie, in file order.
std::vector<qint64> fragmentEnds(const QByteArray& bytes)
{
    std::vector<qint64> out;
    for (qint64 at = 0; at + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const qint64 size = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | p[3];
        if (size < 8)
            break;
        if (bytes.mid(at + 4, 4) == "mdat")
            out.push_back(at + size);
        at += size;
    }
    return out;
}

} // namespace

// A recording whose writing stopped inside its last fragment: the library shows the
// length its whole fragments hold and scrubs over it, and the editor opens it at that
// length, saying once in its notices that the end was damaged and what was kept.
TEST(MainWindow4Model, AMovieCutInsideItsLastFragmentShowsAndOpensWhatItsWholeFragmentsHold)
{
    Library library;
    const RawKivo kivo = record(library.folder, QStringLiteral("Cut short"), 6);
    const QByteArray whole = kivo::test::contents(kivo.movieURL);
    const std::vector<qint64> ends = fragmentEnds(whole);
    ASSERT_EQ(ends.size(), 3u) << "three fragments of 2 s";
    kivo::test::put(kivo.movieURL, whole.left(ends[2] - (ends[2] - ends[1]) / 2));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    const QString id = QStringLiteral("Cut short");

    model.loadExtras(id);
    model.hover(id, std::optional(1.0));
    ASSERT_TRUE(waitUntil(
        [&] { return model.durations().contains(id) && model.scrubFrames().value(id).size() == 12; }, kEventCeiling));
    EXPECT_NEAR(model.durations().value(id), 4.0, 0.05);
    EXPECT_NEAR(library.store->duration(library.store->kivos().front()), 4.0, 0.05);
    // The last scrub frame lies within the kept four seconds.
    EXPECT_NEAR(kivo::test::FixtureKivo::frameNumber(model.scrubFrames().value(id).last()), 11.5 / 12 * 4.0 * 30, 1.5);

    ASSERT_TRUE(finished(model.open(id)));
    ASSERT_TRUE(model.editor()) << model.toastText().toStdString();
    EXPECT_NEAR(model.editor()->document().duration(), 4.0, 0.05);
    // The preview plays the kept part alone.
    ASSERT_TRUE(model.editor()->player().player().hasMovie());
    EXPECT_NEAR(model.editor()->player().player().duration(), 4.0, 0.05);
    const QString said = QStringLiteral("The end of Cut short.mov was damaged (the recording or a copy of it was cut "
                                        "short), so Kivo keeps its first 4.0 s, up to the last part that was written "
                                        "whole. The file was left as it is.");
    EXPECT_EQ(model.editor()->notes().count(said), 1) << model.editor()->notes().join('\n').toStdString();
    model.back();
}

// A movie that does not read as a movie at all is said on its card and in the pane it
// opens into, and the file is left as it is. (An empty movie shows no card: the library
// takes it for a recording not yet written.)
TEST(MainWindow4Model, AKivoWhoseMovieCannotBeReadSaysSoOnItsCardAndInItsPane)
{
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray& whole)> broken;
    } cases[] = {
        { "cut to one byte", [](const QByteArray& whole) { return whole.left(1); } },
        { "cut to a few bytes", [](const QByteArray& whole) { return whole.left(12); } },
        { "random", [&](const QByteArray&) { return noise; } },
    };
    for (const auto& c : cases) {
        Library library;
        const RawKivo kivo = record(library.folder, QStringLiteral("Broken"), 2);
        const QByteArray left = c.broken(kivo::test::contents(kivo.movieURL));
        kivo::test::put(kivo.movieURL, left);
        library.open();
        MainWindow4Model& model = *library.model;
        model.refresh();
        const QString id = QStringLiteral("Broken");
        ASSERT_EQ(model.cards().size(), 1) << c.name;
        ASSERT_TRUE(model.cards().front().isEditable) << c.name;

        model.loadExtras(id);
        ASSERT_TRUE(waitUntil([&] { return model.durations().contains(id); }, kEventCeiling)) << c.name;
        EXPECT_EQ(model.cards().front().notes.count(MainWindow4Model::unreadableSentence()), 1)
            << c.name << ": " << model.cards().front().notes.join(u'\n').toStdString();

        ASSERT_TRUE(finished(model.open(id))) << c.name;
        ASSERT_TRUE(model.playback()) << c.name << ": " << model.toastText().toStdString();
        EXPECT_EQ(model.editor(), nullptr) << c.name;
        EXPECT_EQ(model.mode(), MainWindow4Model::Mode::editor) << c.name;
        EXPECT_EQ(model.playback()->notes().count(MainWindow4Model::unreadableSentence()), 1) << c.name;
        model.back();
        EXPECT_EQ(kivo::test::contents(kivo.movieURL), left) << c.name << ": the file is left as it is";
        EXPECT_FALSE(QFileInfo::exists(KivoEdits::editsURL(kivo.movieURL))) << c.name;
    }
}

// The card of a kivo shown while it is being recorded learns the length of the movie's
// first fragment; the refresh of its entry after the stop drops that length and the
// frames spread over it, and the card then shows the finished movie's length.
TEST(MainWindow4Model, ALengthReadWhileTheMovieWasWrittenGivesWayToTheFinishedOnesAfterTheStop)
{
    using namespace platform::media;
    Library library;
    const QString id = QStringLiteral("Still rolling");
    const QString movie = QDir(library.folder).filePath(id + QStringLiteral(".mov"));
    kivo::test::FixtureKivo look;
    look.size = QSize(320, 180);
    MovieWriter::Settings settings;
    settings.path = movie;
    settings.pacing = MovieWriter::Pacing::offline;
    MovieWriter::VideoTrack video;
    video.width = 320;
    video.height = 180;
    video.framesPerSecond = 30;
    video.averageBitRate = 1'000'000;
    settings.tracks = { video };
    auto writer = MovieWriter::start(settings);
    ASSERT_TRUE(writer) << writer.error().message.toStdString();
    int frame = 0;
    // Frames on until the first fragment is on disk, as a recording's would be.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < 15; ++i, ++frame)
                (*writer)->appendVideo(look.frame(frame), MediaTime(frame, 30));
            const auto probed = probeMovie(movie);
            return probed && probed->durationSeconds > 1.5;
        },
        kEventCeiling));
    ASSERT_LT(frame, 8 * 30);

    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(titles(model.cards()), QStringList { id });
    model.loadExtras(id);
    model.hover(id, std::optional(1.0));
    ASSERT_TRUE(waitUntil(
        [&] { return model.durations().contains(id) && model.scrubFrames().value(id).size() == 12; }, kEventCeiling));
    const double whileWritten = model.durations().value(id);
    EXPECT_LT(whileWritten, 7.0);
    model.hover(id, std::nullopt);

    // The recording goes on to 8 s and stops; its entry is refreshed.
    for (; frame < 8 * 30; ++frame)
        (*writer)->appendVideo(look.frame(frame), MediaTime(frame, 30));
    ASSERT_TRUE((*writer)->finish());
    writer->reset();
    const double finished = probeMovie(movie)->durationSeconds;
    ASSERT_NEAR(finished, 8.0, 0.05);
    library.store->invalidate(id);

    ASSERT_TRUE(waitUntil([&] { return model.durations().contains(id) && model.durations().value(id) > whileWritten; },
        kEventCeiling))
        << "the card still shows " << model.durations().value(id, -1);
    EXPECT_DOUBLE_EQ(model.durations().value(id), finished);
    EXPECT_EQ(model.cardState(id)->property("duration").toString(), QStringLiteral("0:08"));
    // The hover scrub spreads its frames over the whole movie again.
    model.hover(id, std::optional(1.0));
    ASSERT_TRUE(waitUntil([&] { return model.scrubFrames().value(id).size() == 12; }, kEventCeiling));
    EXPECT_NEAR(kivo::test::FixtureKivo::frameNumber(model.scrubFrames().value(id).last()), 11.5 / 12 * finished * 30,
        1.5);
}
