// kivo-test-needs: display
// The main window on a real X server (Xvfb, Mesa's software OpenGL): a library of 50
// recordings browsed with the real pointer through xdotool (hover scrub, a double click
// into the editor's pane, back with the scroll kept, a search then the editor's keys),
// the grid kept under the menus, the empty and unreadable-folder states and the
// playback-only pane, compared with tests/ui/main-window/references.
// KIVO_WRITE_REFERENCES=1 redraws the pictures; look at each one before committing it.

#include "design/Kivo4Style.h"
#include "design/PrototypeSpring.h"
#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "library/folders/StorageRoot.h"
#include "platform/media/MovieProbe.h"
#include "share/ShareSheetModel.h"
#include "support/FixtureKivo.h"
#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "support/TestSupport.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/main-window/MainWindow4Model.h"
#include "ui/main-window/PlaybackOnlyModel.h"
#include "ui/main-window/qml/MainWindowViewModule.h"

#include "MainWindowStage.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using kivo::test::waitUntil;

using namespace mainwindow_test;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

const QString kReferences = QStringLiteral("tests/ui/main-window/references");

int xdotool(const QStringList& args)
{
    return kivo::test::runProgram(QStringLiteral("xdotool"), args);
}

QPoint globalCentre(QQuickItem* item, double fx = 0.5, double fy = 0.5)
{
    const QPointF scene = item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
    return item->window()->mapToGlobal(scene.toPoint());
}

void hoverOver(QQuickItem* item, double fx)
{
    const QPointF at = item->mapToScene(QPointF(item->width() * fx, item->height() / 2));
    QMouseEvent event(
        QEvent::MouseMove, at, at, item->window()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item->window(), &event);
    QCoreApplication::processEvents();
}

void moveTo(const QPoint& at)
{
    EXPECT_EQ(xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }), 0);
}

} // namespace

TEST(MainWindowView, FiftyKivosBrowsedWithThePointerOpenAndComeBackWhereTheyWere)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    QStringList names;
    for (int i = 1; i <= 50; ++i)
        names << QStringLiteral("Kivo %1").arg(i, 2, 10, QLatin1Char('0'));
    fill(library.folder, names);
    library.open();
    MainWindow4Model::setShared(library.model.get());
    MainWindow4Model& model = *library.model;

    // The real controller makes the real window.
    MainWindow4Controller& controller = MainWindow4Controller::shared();
    controller.show();
    QQuickWindow* window = controller.surfaceWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }, kEventCeiling));
    EXPECT_TRUE(controller.monitorsKeys());
    ASSERT_EQ(model.cards().size(), 50);
    auto* grid = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("libraryGrid"));
    ASSERT_TRUE(grid);
    // One heading, then 13 rows of up to four cards.
    EXPECT_EQ(grid->property("count").toInt(), 14);
    auto* countLine = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("countLine"));
    ASSERT_TRUE(countLine);
    EXPECT_EQ(countLine->property("text").toString(),
        QStringLiteral("50 kivos \u00B7 ") + StorageRoot::crumb(library.folder));

    // Scroll down a little, then hover the first card in view with the real pointer.
    grid->setProperty("contentY", 260.0);
    QCoreApplication::processEvents();
    const auto visibleCard = [&]() -> QQuickItem* {
        QQuickItem* best = nullptr;
        for (QQuickItem* item : allItems(window->contentItem())) {
            if (!item->objectName().startsWith(QStringLiteral("card:")) || !item->isVisible())
                continue;
            const QRectF inGrid = item->mapRectToItem(grid, QRectF(0, 0, item->width(), item->height()));
            if (inGrid.top() >= 0 && inGrid.bottom() <= grid->height()
                && (!best || inGrid.top() < best->mapRectToItem(grid, QRectF()).top()))
                best = item;
        }
        return best;
    };
    ASSERT_TRUE(waitUntil([&] { return visibleCard() != nullptr; }, kEventCeiling));
    QQuickItem* card = visibleCard();
    const QString id = card->objectName().mid(5);
    QQuickItem* picture = named(card, QStringLiteral("picture"));
    ASSERT_TRUE(picture);
    // The pointer's moves reach the window as Qt's own events (motion from xdotool's
    // test pointer is not delivered as hover here); the clicks below are real X clicks.
    hoverOver(picture, 0.2);
    hoverOver(picture, 0.75);
    ASSERT_TRUE(waitUntil([&] { return model.scrubFrames().value(id).size() == 12; }, kEventCeiling));
    EXPECT_NEAR(model.scrubFraction().value(id), 0.75, 0.02);
    ASSERT_TRUE(model.scrubImage(id).has_value());
    EXPECT_EQ(model.picture(id).cacheKey(), model.scrubFrames().value(id)[9].cacheKey());
    auto* line = named(card, QStringLiteral("scrubLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(waitUntil([&] { return line->isVisible(); }));
    // Posters and lengths come in for the cards on screen.
    EXPECT_TRUE(
        waitUntil([&] { return model.posters().contains(id) && model.durations().contains(id); }, kEventCeiling));
    const double scrolled = grid->property("contentY").toDouble();

    // A double click opens it: the editor gets the document with the raw length.
    moveTo(globalCentre(picture, 0.5));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                  QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1") }),
        0);
    ASSERT_TRUE(waitUntil([&] { return model.editor() != nullptr; }, kEventCeiling)) << model.toastText().toStdString();
    EXPECT_EQ(model.openKivoID(), id);
    EXPECT_DOUBLE_EQ(model.editor()->document().duration(),
        platform::media::probeMovie(QDir(library.folder).filePath(id + QStringLiteral(".mov")))->durationSeconds);
    QQuickItem* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        title = named(window->contentItem(), QStringLiteral("toolbarTitle"));
        return title && title->isVisible();
    }));
    EXPECT_EQ(title->property("text").toString(), id);

    // Share hands over the open kivo's document, title and library entry.
    std::shared_ptr<const ShareTarget> shared;
    model.onShare = [&](std::shared_ptr<const ShareTarget> target) { shared = std::move(target); };
    auto* shareButton = named(window->contentItem(), QStringLiteral("shareButton"));
    ASSERT_TRUE(shareButton);
    ASSERT_TRUE(waitUntil([&] { return shareButton->isVisible(); }));
    moveTo(globalCentre(shareButton));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("1") }), 0);
    ASSERT_TRUE(waitUntil([&] { return shared != nullptr; }, kEventCeiling));
    EXPECT_EQ(shared->document, &model.editor()->document());
    ASSERT_TRUE(shared->record.has_value());
    EXPECT_EQ(shared->record->id, id);
    EXPECT_EQ(shared->title, model.editor()->title());

    // Back, with the window's own pointer: the library where it was, nothing selected.
    auto* back = named(window->contentItem(), QStringLiteral("backButton"));
    ASSERT_TRUE(back);
    moveTo(globalCentre(back));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("1") }), 0);
    ASSERT_TRUE(waitUntil([&] { return model.mode() == MainWindow4Model::Mode::library; }, kEventCeiling));
    EXPECT_EQ(model.editor(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return grid->isVisible(); }));
    EXPECT_DOUBLE_EQ(grid->property("contentY").toDouble(), scrolled);
    auto* library_ = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("library"));
    ASSERT_TRUE(library_);
    EXPECT_EQ(library_->property("selected").toString(), QString());

    // Typed into the search, then into a kivo: the editor's keys reach the editor, not the
    // hidden field, and back in the library the search still reads what was typed.
    const auto key = [](const QString& name) { EXPECT_EQ(xdotool({ QStringLiteral("key"), name }), 0); };
    auto* field = named(window->contentItem(), QStringLiteral("searchField"));
    ASSERT_TRUE(field);
    moveTo(globalCentre(field));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("1") }), 0);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, kEventCeiling));
    EXPECT_EQ(xdotool({ QStringLiteral("type"), QStringLiteral("Kivo 0") }), 0);
    ASSERT_TRUE(waitUntil([&] { return model.search() == QStringLiteral("Kivo 0"); }, kEventCeiling))
        << model.search().toStdString();
    ASSERT_EQ(model.visibleCards().size(), 9);
    const QString found = model.visibleCards()[0].id;
    QQuickItem* foundPicture = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* foundCard = named(window->contentItem(), QStringLiteral("card:") + found);
        foundPicture = foundCard ? named(foundCard, QStringLiteral("picture")) : nullptr;
        return foundPicture && foundPicture->isVisible() && grid->property("contentY").toDouble() <= 0;
    }));
    moveTo(globalCentre(foundPicture));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                  QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1") }),
        0);
    ASSERT_TRUE(waitUntil([&] { return model.editor() != nullptr; }, kEventCeiling)) << model.toastText().toStdString();
    KivoPlayer4& player = model.editor()->player();
    EXPECT_FALSE(field->hasActiveFocus());
    // Space plays and pauses the preview; Escape and Delete reach the editor.
    key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return player.isPlaying(); }, kEventCeiling)) << "Space plays";
    key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return !player.isPlaying(); }, kEventCeiling)) << "Space pauses";
    key(QStringLiteral("Escape"));
    key(QStringLiteral("Delete"));
    QCoreApplication::processEvents();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Kivo 0"));
    EXPECT_EQ(model.search(), QStringLiteral("Kivo 0"));
    // Back: the library still shows what the search found.
    back = named(window->contentItem(), QStringLiteral("backButton"));
    ASSERT_TRUE(back);
    moveTo(globalCentre(back));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("1") }), 0);
    ASSERT_TRUE(waitUntil([&] { return model.mode() == MainWindow4Model::Mode::library; }, kEventCeiling));
    EXPECT_EQ(model.search(), QStringLiteral("Kivo 0"));
    EXPECT_EQ(model.visibleCards().size(), 9);

    controller.close();
    EXPECT_FALSE(controller.monitorsKeys());
    MainWindow4Model::setShared(nullptr);
}

// Scrolled, the grid's cards stay in its room: the menus and the top bar draw as they do
// unscrolled, and a click on "File" opens its menu rather than selecting a card beneath.
TEST(MainWindowView, TheGridKeepsToItsRoomUnderTheMenusAndTheTopBar)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    QStringList names;
    for (int i = 1; i <= 16; ++i)
        names << QStringLiteral("Kivo %1").arg(i, 2, 10, QLatin1Char('0'));
    fill(library.folder, names);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 16);
    Stage stage(model);
    // The window's menu bar, stood in for by what the view reads of it.
    QQmlComponent menus(&stage.engine);
    menus.setData("import QtQml\nQtObject { property var titles: [\"Kivo\", \"File\", \"Edit\"];"
                  " property int opened: -1; function popup(index, x, y) { opened = index } }",
        QUrl(QStringLiteral("qrc:/main-window-test/Menus.qml")));
    std::unique_ptr<QObject> menuBar(menus.create());
    ASSERT_TRUE(menuBar) << menus.errorString().toStdString();
    stage.view->rootObject()->setProperty("menuBar", QVariant::fromValue(menuBar.get()));
    auto* grid = stage.find(QStringLiteral("libraryGrid"));
    auto* library_ = stage.find(QStringLiteral("library"));
    ASSERT_TRUE(grid && library_);
    for (const LibraryCard& card : model.cards())
        ASSERT_TRUE(waitUntil([&] { return model.posters().contains(card.id); }, kEventCeiling));
    const QRect above(0, 0, 1216, int(library_->mapToScene(QPointF(0, 0)).y()));
    ASSERT_GT(above.height(), 52);
    const QImage unscrolled = stage.settled({ QStringLiteral("countLine") }).copy(above);

    grid->setProperty("contentY", 230.0);
    const QImage scrolled = stage.settled({ QStringLiteral("countLine") }).copy(above);
    EXPECT_TRUE(scrolled == unscrolled) << "cards drawn over the menus or the top bar";

    QQuickItem* file = nullptr;
    for (QQuickItem* item : allItems(stage.find(QStringLiteral("menuRow"))))
        if (item->property("text").toString() == QStringLiteral("File"))
            file = item;
    ASSERT_TRUE(file);
    moveTo(globalCentre(file));
    EXPECT_EQ(xdotool({ QStringLiteral("click"), QStringLiteral("1") }), 0);
    EXPECT_TRUE(waitUntil([&] { return menuBar->property("opened").toInt() == 1; }, kEventCeiling)) << "File opens";
    EXPECT_EQ(library_->property("selected").toString(), QString()) << "no card beneath is selected";
}

TEST(MainWindowView, CardsScrolledAwayComeBackHoldingTheNextKivosWithTheirOwnPostersAndNames)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    QStringList names;
    for (int i = 1; i <= 40; ++i)
        names << QStringLiteral("Kivo %1").arg(i, 2, 10, QLatin1Char('0'));
    fill(library.folder, names);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 40);
    Stage stage(model);
    auto* grid = stage.find(QStringLiteral("libraryGrid"));
    ASSERT_TRUE(grid);
    const auto cardsNamed = [&] {
        QList<QQuickItem*> out;
        for (QQuickItem* item : allItems(stage.view->contentItem()))
            if (item->objectName().startsWith(QStringLiteral("card:")))
                out << item;
        return out;
    };
    ASSERT_TRUE(
        waitUntil([&] { return stage.find(QStringLiteral("card:") + model.cards().first().id) != nullptr; }, 30000));
    QList<QPointer<QQuickItem>> atTheTop;
    QSet<QString> atTheTopNames;
    for (QQuickItem* card : cardsNamed()) {
        atTheTop << card;
        atTheTopNames << card->objectName();
    }
    ASSERT_FALSE(atTheTop.isEmpty());

    // Scrolled to the end a little at a time: the cards made for the top are handed the
    // later kivos.
    const QString lastID = model.cards().last().id;
    ASSERT_TRUE(waitUntil(
        [&] {
            grid->setProperty("contentY", grid->property("contentY").toDouble() + 60);
            QCoreApplication::processEvents();
            return stage.find(QStringLiteral("card:") + lastID) != nullptr;
        },
        kEventCeiling));
    qsizetype kept = 0;
    for (const QPointer<QQuickItem>& card : atTheTop)
        if (card && card->objectName().startsWith(QStringLiteral("card:"))
            && !atTheTopNames.contains(card->objectName()))
            ++kept;
    EXPECT_GT(kept, 0) << "no card was kept for the rows scrolled in";

    // Each card shows its own kivo: one card to a name, its title, and its own poster
    // once loaded; a card kept aside answers to no name.
    QSet<QString> seen;
    for (QQuickItem* card : cardsNamed()) {
        const QString id = card->objectName().mid(5);
        EXPECT_FALSE(seen.contains(id)) << "two cards answer to " << id.toStdString();
        seen << id;
        bool titled = false;
        QQuickItem* picture = nullptr;
        for (QQuickItem* item : allItems(card)) {
            titled = titled || item->property("text").toString() == id;
            if (QString::fromLatin1(item->metaObject()->className()).endsWith(QStringLiteral("LibraryPicture")))
                picture = item;
        }
        EXPECT_TRUE(titled) << id.toStdString();
        ASSERT_TRUE(picture) << id.toStdString();
        EXPECT_TRUE(waitUntil(
            [&] {
                return model.posters().contains(id)
                    && picture->property("image").value<QImage>().cacheKey() == model.posters().value(id).cacheKey();
            },
            kEventCeiling))
            << id.toStdString();
    }
    EXPECT_TRUE(seen.contains(lastID));
    EXPECT_FALSE(seen.contains(model.cards().first().id));
}

TEST(MainWindowView, LibraryWithAHoveredAndASelectedCard)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    fill(library.folder,
        { QStringLiteral("Onboarding walkthrough"), QStringLiteral("Bug 4512 repro"),
            QStringLiteral("Quarterly numbers"), QStringLiteral("Pull request tour"),
            QStringLiteral("Release notes") });
    // One kivo of which only the finished movie is left.
    const QString made = kivo::test::freshFolder(QStringLiteral("made"));
    ASSERT_TRUE(fixture(QStringLiteral("Old demo.staged")).make(made).has_value());
    ASSERT_TRUE(QFile::rename(QDir(made).filePath(QStringLiteral("Old demo.staged.mov")),
        QDir(library.folder).filePath(QStringLiteral("Old demo.staged.mov"))));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 6);
    Stage stage(model);
    for (const LibraryCard& card : model.cards())
        ASSERT_TRUE(
            waitUntil([&] { return model.posters().contains(card.id) && model.durations().contains(card.id); }, 30000))
            << card.id.toStdString();
    // The second card hovered at its middle, the third selected.
    const QString hovered = model.cards()[1].id;
    model.hover(hovered, std::optional(0.5));
    ASSERT_TRUE(waitUntil([&] { return model.scrubFrames().value(hovered).size() == 12; }, kEventCeiling));
    auto* library_ = stage.find(QStringLiteral("library"));
    ASSERT_TRUE(library_);
    library_->setProperty("selected", model.cards()[2].id);
    EXPECT_TRUE(kivo::test::matchesReference(
        kReferences, QStringLiteral("library"), stage.settled({ QStringLiteral("countLine") })));

    // To a screen reader each card is a button, selectable, and selected when it is.
    for (int i : { 1, 2 }) {
        QQuickItem* card = stage.find(QStringLiteral("card:") + model.cards()[i].id);
        ASSERT_TRUE(card);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(card);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::Button);
        EXPECT_TRUE(element->state().selectable);
        EXPECT_EQ(bool(element->state().selected), i == 2) << i;
    }
}

TEST(MainWindowView, EmptyAndUnreadableFolders)
{
    KIVO_REQUIRE_DISPLAY();
    {
        Library empty;
        empty.open();
        empty.model->refresh();
        Stage stage(*empty.model);
        EXPECT_TRUE(kivo::test::matchesReference(
            kReferences, QStringLiteral("empty"), stage.settled({ QStringLiteral("countLine") })));
    }
    {
        Library unreadable;
        ASSERT_TRUE(QDir(unreadable.folder).removeRecursively());
        kivo::test::put(unreadable.folder, "not a folder");
        unreadable.open();
        unreadable.model->refresh();
        Stage stage(*unreadable.model);
        auto* sentence = stage.find(QStringLiteral("emptySentence"));
        ASSERT_TRUE(sentence);
        EXPECT_TRUE(sentence->property("text").toString().contains(unreadable.folder));
        EXPECT_TRUE(kivo::test::matchesReference(kReferences, QStringLiteral("unreadable"),
            stage.settled({ QStringLiteral("countLine"), QStringLiteral("emptySentence") })));
    }
}

TEST(MainWindowView, PlaybackOnlyPaneWaitsForPlay)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    const QString made = kivo::test::freshFolder(QStringLiteral("made"));
    ASSERT_TRUE(fixture(QStringLiteral("Old demo.staged")).make(made).has_value());
    ASSERT_TRUE(QFile::rename(QDir(made).filePath(QStringLiteral("Old demo.staged.mov")),
        QDir(library.folder).filePath(QStringLiteral("Old demo.staged.mov"))));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    Stage stage(model);
    const QFuture<void> opening = model.open(QStringLiteral("Old demo"));
    ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, kEventCeiling));
    ASSERT_TRUE(model.playback());
    auto* button = stage.find(QStringLiteral("playPauseButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("glyph").toString(), QStringLiteral("play"));
    ASSERT_TRUE(waitUntil([&] { return !model.playback()->frames()->latest().isNull(); }, kEventCeiling));
    EXPECT_TRUE(kivo::test::matchesReference(kReferences, QStringLiteral("playback"), stage.settled()));

    // The button plays and pauses; its symbol and name follow.
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_TRUE(model.playback()->isPlaying());
    EXPECT_EQ(button->property("glyph").toString(), QStringLiteral("pause"));
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_FALSE(model.playback()->isPlaying());
    model.back();
    EXPECT_EQ(model.playback(), nullptr);
}

// A kivo whose movie is cut to a few bytes: its card says so under its name, and the
// pane it opens into says it where the picture would be.
TEST(MainWindowView, AKivoWhoseMovieCannotBeReadSaysSoOnItsCardAndInItsPane)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    fill(library.folder, { QStringLiteral("Good take"), QStringLiteral("Broken take") });
    const QString broken = QDir(library.folder).filePath(QStringLiteral("Broken take.mov"));
    const QByteArray left = kivo::test::contents(broken).left(12);
    kivo::test::put(broken, left);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 2);
    Stage stage(model);
    const QString id = QStringLiteral("Broken take");
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const LibraryCard& card : model.cards())
                if (!model.durations().contains(card.id) || (card.id != id && !model.posters().contains(card.id)))
                    return false;
            return true;
        },
        30000));

    QQuickItem* card = stage.find(QStringLiteral("card:") + id);
    ASSERT_TRUE(card);
    // Shown: a visible item of the visual tree under `under` holds the text.
    std::function<bool(QQuickItem*, const QString&)> said = [&](QQuickItem* under, const QString& text) {
        if (!under || !under->isVisible())
            return false;
        if (under->property("text").toString() == text)
            return true;
        const QList<QQuickItem*> children = under->childItems();
        return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return said(child, text); });
    };
    ASSERT_TRUE(waitUntil([&] { return said(card, MainWindow4Model::unreadableSentence()); }, kEventCeiling));
    EXPECT_FALSE(said(stage.find(QStringLiteral("card:Good take")), MainWindow4Model::unreadableSentence()));
    EXPECT_TRUE(kivo::test::matchesReference(
        kReferences, QStringLiteral("unreadable-movie-card"), stage.settled({ QStringLiteral("countLine") })));

    const QFuture<void> opening = model.open(id);
    ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, kEventCeiling));
    ASSERT_TRUE(model.playback()) << model.toastText().toStdString();
    auto* root = qobject_cast<QQuickItem*>(stage.view->rootObject());
    ASSERT_TRUE(waitUntil([&] { return said(root, MainWindow4Model::unreadableSentence()); }, kEventCeiling));
    EXPECT_TRUE(kivo::test::matchesReference(kReferences, QStringLiteral("unreadable-movie-pane"), stage.settled()));
    model.back();
    EXPECT_EQ(kivo::test::contents(broken), left) << "the file is left as it is";
}

TEST(MainWindowView, TypingInTheSearchFieldFiltersAtEveryKeystrokeAndTheToolbarCallsItsHooks)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    fill(library.folder, { QStringLiteral("Alpha demo"), QStringLiteral("Beta tour") });
    library.open();
    MainWindow4Model& model = *library.model;
    int recorded = 0;
    model.onRecord = [&] { ++recorded; };
    model.refresh();
    Stage stage(model);
    // No go-live hook: no "Go live" button.
    auto* goLive = stage.find(QStringLiteral("goLiveButton"));
    ASSERT_TRUE(goLive);
    EXPECT_FALSE(goLive->isVisible());
    // The window opens with nothing in the field focused.
    auto* field = stage.find(QStringLiteral("searchField"));
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->hasActiveFocus());

    field->forceActiveFocus();
    QStringList seen;
    QObject::connect(&model, &MainWindow4Model::searchChanged, [&] { seen << model.search(); });
    for (const QChar c : QStringLiteral("BET")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(stage.view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(stage.view.get(), &release);
    }
    EXPECT_EQ(seen, (QStringList { "B", "BE", "BET" }));
    ASSERT_EQ(model.visibleCards().size(), 1);
    EXPECT_EQ(model.visibleCards()[0].title, QStringLiteral("Beta tour"));
    // Clearing shows every group again.
    field->setProperty("text", QString());
    QMetaObject::invokeMethod(field, "textEdited");
    EXPECT_EQ(model.visibleCards().size(), 2);

    auto* record = stage.find(QStringLiteral("recordButton"));
    ASSERT_TRUE(record);
    QMetaObject::invokeMethod(record, "clicked");
    EXPECT_EQ(recorded, 1);
}

namespace
{

// The flying picture as the window drew it: where it stood and how opaque it was when it
// appeared and when it went, in its layer's coordinates, and what kind of flight it made.
struct FlightWatch {
    struct Sighting {
        QString kind;
        QRectF rect;
        double opacity = 0;
    };

    explicit FlightWatch(QQuickItem* proxy)
        : proxy(proxy)
    {
        QObject::connect(proxy, &QQuickItem::visibleChanged, proxy, [this] {
            if (this->proxy->isVisible())
                starts << now();
            else
                ends << Sighting { lastKind, now().rect, now().opacity };
        });
        // Every step of a flight moves the picture or changes its opacity, even when a
        // slow frame runs the whole flight in one.
        const auto step = [this] {
            if (this->proxy->isVisible())
                lastKind = this->proxy->property("kind").toString();
        };
        QObject::connect(proxy, &QQuickItem::xChanged, proxy, step);
        QObject::connect(proxy, &QQuickItem::yChanged, proxy, step);
        QObject::connect(proxy, &QQuickItem::widthChanged, proxy, step);
        QObject::connect(proxy, &QQuickItem::opacityChanged, proxy, step);
    }

    Sighting now() const
    {
        return { proxy->property("kind").toString(), QRectF(proxy->x(), proxy->y(), proxy->width(), proxy->height()),
            proxy->opacity() };
    }

    QQuickItem* proxy;
    QString lastKind;
    QList<Sighting> starts;
    QList<Sighting> ends;
};

void expectNear(const QRectF& seen, const QRectF& wanted)
{
    EXPECT_NEAR(seen.x(), wanted.x(), 0.5) << "x";
    EXPECT_NEAR(seen.y(), wanted.y(), 0.5) << "y";
    EXPECT_NEAR(seen.width(), wanted.width(), 0.5) << "width";
    EXPECT_NEAR(seen.height(), wanted.height(), 0.5) << "height";
}

} // namespace

TEST(MainWindowView, OpeningFliesTheCardsPictureIntoThePreviewAndHomeElseFades)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QStringLiteral("Flight %1").arg(i, 2, 10, QLatin1Char('0'));
    fill(library.folder, names);
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    Stage stage(model);
    auto* proxy = stage.find(QStringLiteral("flightProxy"));
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(proxy->isVisible());
    FlightWatch watch(proxy);
    QQuickItem* layer = proxy->parentItem();
    auto* grid = stage.find(QStringLiteral("libraryGrid"));
    auto* gridPage = stage.find(QStringLiteral("library"));
    auto* paneLoader = stage.find(QStringLiteral("editorPane"));
    ASSERT_TRUE(grid && gridPage && paneLoader);

    const QString id = model.cards()[0].id;
    QQuickItem* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = stage.find(QStringLiteral("card:") + id)) != nullptr; }, kEventCeiling));
    QQuickItem* picture = named(card, QStringLiteral("picture"));
    ASSERT_TRUE(picture);
    const auto pictureRect
        = [&] { return picture->mapRectToItem(layer, QRectF(0, 0, picture->width(), picture->height())); };
    const QRectF atCard = pictureRect();
    const auto previewRect = [&]() -> QRectF {
        auto* pane = qvariant_cast<QQuickItem*>(paneLoader->property("item"));
        return pane ? layer->mapRectFromScene(pane->property("previewAreaInWindow").toRectF()) : QRectF();
    };

    // Opening: the card dims while its kivo is read, then its picture springs into the preview.
    QFuture<void> opening = model.open(id);
    EXPECT_EQ(model.openingID(), id);
    EXPECT_DOUBLE_EQ(card->opacity(), 0.6);
    ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, kEventCeiling));
    ASSERT_TRUE(model.editor());
    ASSERT_TRUE(waitUntil([&] { return watch.ends.size() == 1; }, kEventCeiling));
    ASSERT_EQ(watch.starts.size(), 1);
    EXPECT_EQ(watch.starts[0].kind, QStringLiteral("fly"));
    expectNear(watch.starts[0].rect, atCard);
    EXPECT_DOUBLE_EQ(watch.starts[0].opacity, 1);
    const QRectF preview = previewRect();
    ASSERT_FALSE(preview.isEmpty());
    ASSERT_GT(preview.width(), atCard.width());
    EXPECT_EQ(watch.ends[0].kind, QStringLiteral("fly"));
    expectNear(watch.ends[0].rect, preview);
    EXPECT_FALSE(proxy->isVisible());

    // Going back flies it home from the preview to the card where the grid settles.
    model.back();
    ASSERT_TRUE(waitUntil([&] { return watch.ends.size() == 2; }, kEventCeiling));
    ASSERT_EQ(watch.starts.size(), 2);
    expectNear(watch.starts[1].rect, preview);
    EXPECT_EQ(watch.ends[1].kind, QStringLiteral("fly"));
    ASSERT_TRUE(waitUntil([&] { return gridPage->scale() == 1.0; }, kEventCeiling));
    ASSERT_TRUE(waitUntil([&] { return (card = stage.find(QStringLiteral("card:") + id)) != nullptr; }, kEventCeiling));
    picture = named(card, QStringLiteral("picture"));
    expectNear(watch.ends[1].rect, pictureRect());
    // The card's own picture shows again once the flight has landed.
    EXPECT_DOUBLE_EQ(picture->opacity(), 1);

    // The card scrolled out of sight: the picture only fades in at the preview, and out.
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem* now = stage.find(QStringLiteral("card:") + id);
            if (!now)
                return true;
            QQuickItem* shown = named(now, QStringLiteral("picture"));
            const QRectF inGrid = shown->mapRectToItem(grid, QRectF(0, 0, shown->width(), shown->height()));
            return inGrid.center().y() < 0;
        },
        kEventCeiling));
    opening = model.open(id);
    ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, kEventCeiling));
    ASSERT_TRUE(model.editor());
    ASSERT_TRUE(waitUntil([&] { return watch.ends.size() == 3; }, kEventCeiling));
    EXPECT_EQ(watch.starts[2].kind, QStringLiteral("fade"));
    expectNear(watch.starts[2].rect, previewRect());
    EXPECT_DOUBLE_EQ(watch.starts[2].opacity, 0);
    expectNear(watch.ends[2].rect, previewRect());
    EXPECT_DOUBLE_EQ(watch.ends[2].opacity, 1);

    model.back();
    ASSERT_TRUE(waitUntil([&] { return watch.ends.size() == 4; }, kEventCeiling));
    EXPECT_EQ(watch.ends[3].kind, QStringLiteral("fade"));
    expectNear(watch.starts[3].rect, preview);
    EXPECT_DOUBLE_EQ(watch.starts[3].opacity, 1);
    expectNear(watch.ends[3].rect, preview);
    EXPECT_DOUBLE_EQ(watch.ends[3].opacity, 0);
}

// A kivo's pages come and go on the sheet spring: the editor's pane and its toolbar, or
// the playback-only pane, fade in as the library fades out shrinking to 0.97, and back.
// A leaving pane fades out still showing its kivo, which the model keeps until the pane
// has gone.
TEST(MainWindowView, TheEditorAndThePlaybackOnlyPaneFadeInAndOutOnTheSheetSpring)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    fill(library.folder, { QStringLiteral("Fade") });
    const QString made = kivo::test::freshFolder(QStringLiteral("made"));
    ASSERT_TRUE(fixture(QStringLiteral("Old demo.staged")).make(made).has_value());
    ASSERT_TRUE(QFile::rename(QDir(made).filePath(QStringLiteral("Old demo.staged.mov")),
        QDir(library.folder).filePath(QStringLiteral("Old demo.staged.mov"))));
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    Stage stage(model);
    stage.settled();
    QQuickItem* gridPage = stage.find(QStringLiteral("library"));
    ASSERT_TRUE(gridPage);

    const DampedSpring sheet { 0.42, 0.86 };
    const int ms = int(std::lround(sheet.settlingSeconds() * 1000));
    struct Case {
        const char* name;
        QString id;
        QStringList panes;
        std::function<QObject*()> shown;
    };
    const Case cases[] {
        { "the editor", QStringLiteral("Fade"), { QStringLiteral("editorPane"), QStringLiteral("editorToolbar") },
            [&]() -> QObject* { return model.editor(); } },
        { "the playback-only pane", QStringLiteral("Old demo"), { QStringLiteral("playbackPane") },
            [&]() -> QObject* { return model.playback(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kivo::test::SteppedAnimations clock;
        const QFuture<void> opening = model.open(c.id);
        ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, kEventCeiling));
        const QPointer<QObject> shown = c.shown();
        ASSERT_TRUE(shown);
        QList<QPointer<QQuickItem>> holders;
        for (const QString& name : c.panes) {
            QQuickItem* panes = stage.find(name);
            ASSERT_TRUE(panes) << name.toStdString();
            auto* pane = qvariant_cast<QQuickItem*>(panes->property("item"));
            ASSERT_TRUE(pane) << name.toStdString();
            holders << pane->parentItem();
        }
        const auto expectAt = [&](double e, bool coming) {
            const double in = std::clamp(coming ? e : 1 - e, 0.0, 1.0);
            for (const QPointer<QQuickItem>& holder : holders) {
                ASSERT_TRUE(holder) << "gone before its fade ended";
                EXPECT_NEAR(holder->opacity(), in, 0.02);
            }
            EXPECT_NEAR(gridPage->opacity(), 1 - in, 0.02);
            EXPECT_NEAR(gridPage->scale(), coming ? 1 - 0.03 * e : 0.97 + 0.03 * e, 0.001);
        };

        const qint64 opened = clock.now();
        expectAt(0, true);
        for (const double part : { 0.1, 0.25, 0.5 }) {
            SCOPED_TRACE(part);
            clock.step(int(std::lround(ms * part)) - int(clock.now() - opened));
            expectAt(sheet.eased(double(clock.now() - opened) / ms), true);
        }
        clock.run(ms);
        expectAt(1, true);

        model.back();
        EXPECT_EQ(c.shown(), nullptr);
        const qint64 left = clock.now();
        for (const double part : { 0.1, 0.25, 0.5 }) {
            SCOPED_TRACE(part);
            clock.step(int(std::lround(ms * part)) - int(clock.now() - left));
            expectAt(sheet.eased(double(clock.now() - left) / ms), false);
            EXPECT_TRUE(shown) << "the fading pane still shows it";
            for (const QPointer<QQuickItem>& holder : holders)
                EXPECT_TRUE(holder && !holder->isEnabled());
        }
        clock.run(ms);
        EXPECT_TRUE(waitUntil(
            [&] {
                // Outside an event loop deferred deletions wait for a call.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return std::all_of(holders.begin(), holders.end(), [](const auto& h) { return h.isNull(); })
                    && shown.isNull();
            },
            kEventCeiling));
        for (const QString& name : c.panes)
            EXPECT_EQ(qvariant_cast<QQuickItem*>(stage.find(name)->property("item")), nullptr);
    }

    // Left before its first frame moved, a pane has nothing to fade and lets its kivo go.
    kivo::test::SteppedAnimations clock;
    const QFuture<void> opening = model.open(QStringLiteral("Fade"));
    ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, kEventCeiling));
    const QPointer<QObject> editor = model.editor();
    auto* pane = qvariant_cast<QQuickItem*>(stage.find(QStringLiteral("editorPane"))->property("item"));
    ASSERT_TRUE(editor && pane);
    const QPointer<QQuickItem> holder = pane->parentItem();
    model.back();
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return holder.isNull() && editor.isNull();
        },
        kEventCeiling));
}

// Selecting a card grows a 3-point blue ring just outside its picture out of the hairline
// on it, with the system's ease-out over 0.15 s; deselecting shrinks it back.
TEST(MainWindowView, ASelectedCardsRingGrowsOutOfTheHairlineWithAnEaseOut)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    fill(library.folder, { QStringLiteral("Ring") });
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    Stage stage(model);
    const QString id = model.cards()[0].id;
    QQuickItem* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = stage.find(QStringLiteral("card:") + id)) != nullptr; }, kEventCeiling));
    QQuickItem* ring = named(card, QStringLiteral("ring"));
    QQuickItem* grid = stage.find(QStringLiteral("library"));
    ASSERT_TRUE(ring && grid);
    stage.settled();

    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    const QColor hairline = Kivo4Style::Palette::thumbnailHairline();
    const QColor blue = Kivo4Style::Palette::blue();
    const auto border = [&] { return ring->property("border").value<QObject*>(); };
    const auto expectAt = [&](double e) {
        EXPECT_NEAR(ring->x(), -3 * e, 0.01);
        EXPECT_NEAR(ring->property("radius").toDouble(), 10 + 3 * e, 0.01);
        EXPECT_NEAR(border()->property("width").toDouble(), 0.5 + 2.5 * e, 0.01);
        const QColor colour = border()->property("color").value<QColor>();
        EXPECT_NEAR(colour.redF(), hairline.redF() + (blue.redF() - hairline.redF()) * e, 0.01);
        EXPECT_NEAR(colour.alphaF(), hairline.alphaF() + (blue.alphaF() - hairline.alphaF()) * e, 0.01);
    };
    expectAt(0);

    kivo::test::SteppedAnimations clock;
    for (const bool selecting : { true, false }) {
        SCOPED_TRACE(selecting ? "selected" : "deselected");
        grid->setProperty("selected", selecting ? id : QString());
        const qint64 from = clock.now();
        for (const int ms : { 30, 75, 120 }) {
            clock.step(ms - int(clock.now() - from));
            const double e = easeOut.valueForProgress(ms / 150.0);
            expectAt(selecting ? e : 1 - e);
        }
        clock.step(150 - int(clock.now() - from));
        expectAt(selecting ? 1 : 0);
    }
}
