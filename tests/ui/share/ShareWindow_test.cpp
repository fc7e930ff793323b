// kivo-test-needs: display dbus
// The real share window under a window manager, driven by the mouse and keys through
// xdotool, exporting a fixture kivo with the real share engine: a movie saved to a
// folder and followed stage by stage, a stop with Escape that leaves nothing, a GIF
// onto the clipboard read back by another program, "Try again" after a failure, the
// folder chooser, and a close that stops an export.

#include "ShareRig.h"

#include "platform/media/MovieProbe.h"
#include "platform/workspace/Workspace.h"
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/FolderChooser.h"

#include "support/TestSupport.h"
#include "support/XAtoms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <set>

using kivo::test::kEventCeiling;
using namespace share_test;

namespace
{

// The window manager, started once for the whole program: a manager started after
// another one ended finds the display in the state the last one left it.
class Desktop : public ::testing::Environment
{
public:
    void SetUp() override
    {
        wm_ = std::make_unique<Helper>(QStringLiteral("openbox"), QStringList { QStringLiteral("--sm-disable") });
        // xprop reports "not found" until the manager has written its check window.
        EXPECT_TRUE(waitUntil(
            [] {
                return run(
                    QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                    .contains(QStringLiteral("window id"));
            },
            kEventCeiling));
    }
    void TearDown() override { wm_.reset(); }

private:
    std::unique_ptr<Helper> wm_;
};

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

kivo::test::FixtureKivo shortKivo(double seconds = 2)
{
    kivo::test::FixtureKivo spec;
    spec.size = QSize(320, 180);
    spec.seconds = seconds;
    return spec;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(ShareWindow, ChoosesThenSavesAMovieFollowedStageByStage)
{
    ShareRig stage(shortKivo());
    stage.show();
    EXPECT_EQ(stage.window()->width(), 580);
    EXPECT_EQ(stage.view().phase(), "choosing");

    // Each kind; the original dims the shape and quality rows, which then take no clicks.
    stage.click(stage.segment("kindRow", "gif"));
    EXPECT_EQ(stage.model->kind(), ShareKind::gif);
    stage.click(stage.segment("kindRow", "original"));
    EXPECT_EQ(stage.model->kind(), ShareKind::original);
    stage.click(stage.find("quality-720p"));
    EXPECT_EQ(stage.model->quality(), ShareQuality::p1080);
    stage.click(stage.segment("kindRow", "video"));
    EXPECT_EQ(stage.model->kind(), ShareKind::video);

    // A kivo of the computer offers three shapes; each one reaches the document.
    EXPECT_EQ(stage.segment("shapeRow", "phone"), nullptr);
    EXPECT_EQ(stage.find("shapeRow")->property("items").toList().size(), 3);
    const std::pair<const char*, KivoLook::Shape> shapes[] = { { "9:16", KivoLook::Shape::vertical },
        { "1:1", KivoLook::Shape::square }, { "16:9", KivoLook::Shape::landscape } };
    for (const auto& [raw, shape] : shapes) {
        stage.click(stage.segment("shapeRow", raw));
        EXPECT_EQ(stage.document->edits().look.shape, shape) << raw;
    }
    for (const QString& quality : { "4K", "1080p", "720p" }) {
        stage.click(stage.find("quality-" + quality));
        EXPECT_EQ(rawValue(stage.model->quality()), quality);
    }

    // Return saves. Every stage the engine shows is drawn, in the engine's order.
    std::map<QString, std::set<QString>> seen;
    double lastFraction = 0;
    bool fractionWentBack = false;
    auto watch = QObject::connect(&stage.view(), &ShareSheetView::changed, [&] {
        for (const QVariant& row : stage.view().stages()) {
            const QVariantMap map = row.toMap();
            seen[map.value("id").toString()].insert(map.value("state").toString());
        }
        fractionWentBack = fractionWentBack || stage.view().fraction() < lastFraction - 1e-9;
        lastFraction = stage.view().fraction();
    });
    stage.key(QStringLiteral("Return"));
    EXPECT_EQ(stage.view().phase(), "exporting");
    ASSERT_TRUE(waitUntil([&] { return stage.view().phase() == "done"; }, kEventCeiling))
        << stage.view().footline().toStdString();
    QObject::disconnect(watch);
    EXPECT_FALSE(fractionWentBack);
    EXPECT_DOUBLE_EQ(stage.view().fraction(), 1.0);
    EXPECT_TRUE(seen["frames"].count("now"));
    EXPECT_TRUE(seen["frames"].count("done"));
    EXPECT_TRUE(seen["write"].count("done"));
    for (const QVariant& row : stage.view().stages())
        EXPECT_NE(row.toMap().value("state").toString(), "now") << row.toMap().value("id").toString().toStdString();
    EXPECT_TRUE(stage.find("progress")->isVisible());
    EXPECT_FALSE(stage.find("choices")->isVisible());
    EXPECT_EQ(stage.view().resultWord(), "Saved");

    // The movie is in the folder and plays: H.264 at 1280 × 720, as long as the kivo.
    const QString url = stage.model->phase().result().url;
    EXPECT_EQ(QFileInfo(url).absolutePath(), QFileInfo(stage.folder).absoluteFilePath());
    EXPECT_TRUE(url.endsWith(".mp4"));
    const auto info = platform::media::probeMovie(url);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->naturalSize, QSize(1280, 720));
    EXPECT_NEAR(info->durationSeconds, stage.kivo.duration, 0.2);
    EXPECT_EQ(info->videoTrackCount(), 1);
    EXPECT_EQ(stage.view().savedLine(),
        QStringLiteral("Videos \u203A Kivo \u203A Exports \u203A ") + QFileInfo(url).fileName());

    // Reveal, then Return: Done closes the window.
    stage.click(stage.find("footer-reveal"));
    EXPECT_EQ(stage.hooks.revealed, QStringList { url });
    stage.key(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return !stage.window()->isVisible(); }, kEventCeiling));
}

TEST(ShareWindow, EscapeStopsAnExportInFlightAndLeavesNothing)
{
    ShareRig stage(shortKivo(7));
    stage.show();
    stage.click(stage.find("quality-4K"));
    stage.key(QStringLiteral("Return"));
    // Stopped while frames are being drawn.
    ASSERT_TRUE(waitUntil([&] { return stage.model->engine().progress().framesDone > 0; }, 60000));
    ASSERT_EQ(stage.view().phase(), "exporting");
    EXPECT_FALSE(stage.find("folderButton")->isEnabled());
    stage.key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return stage.view().phase() == "stopped"; }, 60000));
    EXPECT_EQ(stage.view().footline(), "Stopped. Nothing was saved.");
    EXPECT_TRUE(stage.window()->isVisible());
    EXPECT_EQ(filesIn(stage.folder), QStringList {});

    // Return is "Try again": the choices, as they were.
    stage.key(QStringLiteral("Return"));
    EXPECT_EQ(stage.view().phase(), "choosing");
    EXPECT_EQ(stage.model->quality(), ShareQuality::p4K);
    // Escape in the choices is "Cancel".
    stage.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !stage.window()->isVisible(); }, kEventCeiling));
}

TEST(ShareWindow, AGifGoesOntoTheClipboardForAnotherProgram)
{
    ShareRig stage(shortKivo());
    stage.show();
    stage.click(stage.segment("kindRow", "gif"));
    stage.click(stage.find("quality-720p"));
    stage.click(stage.find("footer-copy"));
    ASSERT_TRUE(waitUntil([&] { return stage.view().phase() == "done"; }, kEventCeiling))
        << stage.view().footline().toStdString();
    EXPECT_EQ(stage.view().resultWord(), "Copied");
    EXPECT_EQ(stage.view().note(), "Copied. Paste it into a chat or an email.");
    const QString url = stage.model->phase().result().url;
    EXPECT_TRUE(url.startsWith(stage.work + "/copies/"));
    QFile gif(url);
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    EXPECT_EQ(gif.read(6), QByteArray("GIF89a"));

    // Another program reads the file from the clipboard, as a file manager would paste it.
    const QString uris = run(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
            QStringLiteral("text/uri-list"), QStringLiteral("-o") });
    EXPECT_EQ(QUrl(uris.trimmed()).toLocalFile(), url);
    // Nothing was saved into the folder.
    EXPECT_EQ(filesIn(stage.folder), QStringList {});
}

TEST(ShareWindow, TryAgainAfterAFailedExport)
{
    // The folder it saves to is a file: nothing can be written there.
    const QString blocked = kivo::test::freshFolder(QStringLiteral("share-blocked")) + "/Exports";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ShareRig stage(shortKivo(), nullptr, blocked);
    stage.show();
    stage.click(stage.segment("kindRow", "gif"));
    stage.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return stage.view().phase() == "failed"; }, 60000));
    EXPECT_FALSE(stage.view().failure().isEmpty());
    // The sentence shows word for word, in the callout or under the stages.
    const bool callout = stage.view().mainArea() == "failureCallout";
    QQuickItem* shown = stage.find(callout ? "calloutText" : "footlineText");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->property("text").toString(), stage.view().failure());

    stage.click(stage.find("footer-tryAgain"));
    EXPECT_EQ(stage.view().phase(), "choosing");
    EXPECT_EQ(stage.model->kind(), ShareKind::gif);
    EXPECT_TRUE(stage.find("choices")->isVisible());
}

// The chooser opens at the sheet's folder; an empty folder opened in it is chosen by
// "Save Here", and Escape changes nothing.
TEST(ShareWindow, TheFolderChooserSavesHere)
{
    ShareRig stage(shortKivo(1));
    stage.show();
    EXPECT_EQ(stage.view().folderPlace(), QStringLiteral("Videos \u203A Kivo \u203A Exports"));
    const QString start = QDir(stage.model->folder()).canonicalPath();
    const QString empty = start + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(empty));

    // The chooser runs while the click waits for it: the person answers it from there.
    std::function<void(QFileDialog&)> answer;
    int answered = 0;
    FolderChooser::setShownObserver([&](QFileDialog& dialog) {
        ++answered;
        auto* box = dialog.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->button(QDialogButtonBox::Open)->text(), QStringLiteral("Save Here"));
        EXPECT_EQ(dialog.directory().canonicalPath(), QDir(stage.model->folder()).canonicalPath());
        answer(dialog);
        if (!waitUntil([&] { return !dialog.isVisible(); }, kEventCeiling)) {
            ADD_FAILURE() << "the chooser is still up after answer " << answered;
            dialog.reject();
        }
    });
    answer = [&](QFileDialog& dialog) {
        QAbstractItemView* view = nullptr;
        for (const char* name : { "treeView", "listView" })
            if (auto* v = dialog.findChild<QAbstractItemView*>(QLatin1String(name)); v && v->isVisible())
                view = v;
        auto* files = dialog.findChild<QFileSystemModel*>();
        ASSERT_TRUE(view && files);
        QRect row;
        ASSERT_TRUE(waitUntil([&] { return !(row = view->visualRect(files->index(empty))).isEmpty(); }, kEventCeiling));
        ASSERT_TRUE(kivo::test::clickPointer(view->viewport()->mapToGlobal(row.center()), 1, 2));
        ASSERT_TRUE(waitUntil([&] { return dialog.directory().canonicalPath() == empty; }, kEventCeiling));
        QPushButton* here = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        ASSERT_TRUE(waitUntil([&] { return here->isEnabled(); }, kEventCeiling))
            << "an empty folder can be chosen from inside it";
        ASSERT_TRUE(kivo::test::clickPointer(here->mapToGlobal(here->rect().center())));
    };
    // Tells a click that missed the button (the window moved under it) from a slow chooser.
    const auto state = [&] {
        QQuickItem* button = stage.find("folderButton");
        const QPoint middle = button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        const QPoint pointer = QCursor::pos();
        return QStringLiteral(
            "answered %1 times; the chooser is %2; the pointer is at %3,%4, the button's middle at %5,%6")
            .arg(answered)
            .arg(FolderChooser::shown() ? QStringLiteral("up") : QStringLiteral("not up"))
            .arg(pointer.x())
            .arg(pointer.y())
            .arg(middle.x())
            .arg(middle.y())
            .toStdString();
    };
    stage.click(stage.find("folderButton"));
    ASSERT_TRUE(waitUntil([&] { return answered == 1 && !FolderChooser::shown(); }, kEventCeiling)) << state();
    EXPECT_EQ(stage.model->folder(), empty);
    EXPECT_EQ(stage.hooks.remembered, QStringList { empty });

    // Escape changes nothing.
    answer = [](QFileDialog& dialog) {
        // A key goes where the manager has put the keyboard, which comes a while after the
        // chooser shows on a busy machine.
        ASSERT_TRUE(waitUntil([&] { return dialog.isActiveWindow(); }, kEventCeiling))
            << "the chooser has the keyboard";
        EXPECT_EQ(run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") }), QString());
    };
    stage.click(stage.find("folderButton"));
    ASSERT_TRUE(waitUntil([&] { return answered == 2 && !FolderChooser::shown(); }, kEventCeiling)) << state();
    EXPECT_EQ(stage.model->folder(), empty);
    EXPECT_EQ(stage.hooks.remembered.size(), 1);
    FolderChooser::setShownObserver({});
}

TEST(ShareWindow, ClosingTheWindowStopsTheExport)
{
    ShareRig stage(shortKivo(7));
    stage.show();
    stage.click(stage.find("quality-4K"));
    stage.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return stage.model->engine().progress().framesDone > 0; }, 60000));
    // The window manager's road out.
    stage.window()->close();
    EXPECT_FALSE(stage.window()->isVisible());
    EXPECT_TRUE(stage.model->stopRequested());
    ASSERT_TRUE(waitUntil([&] { return stage.view().phase() == "stopped"; }, 60000));
    EXPECT_EQ(filesIn(stage.folder), QStringList {});
}

TEST(ShareWindow, TheSheetIsRoundWithOrWithoutACompositor)
{
    ShareRig stage(shortKivo(1));
    stage.show();
    // Without a compositing manager the window is cut to the sheet's rounded outline.
    ASSERT_FALSE(DesktopWatch::shared().compositing());
    // The movie's measure can still grow the sheet: the window takes its new height only
    // when the server has it, a while after the outline was cut for it on a busy machine.
    ASSERT_TRUE(waitUntil(
        [&] { return stage.window()->mask().boundingRect().height() == stage.window()->height(); }, kEventCeiling))
        << "outline " << stage.window()->mask().boundingRect().height() << " high, window " << stage.window()->height();
    const QRegion mask = stage.window()->mask();
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_TRUE(mask.contains(QPoint(30, 1)));
    EXPECT_TRUE(mask.contains(QPoint(290, stage.window()->height() / 2)));
    EXPECT_FALSE(mask.contains(QPoint(579, stage.window()->height() - 1)));

    // With one, the sheet's clear corners show through and the cut goes.
    Helper compositor(QStringLiteral("xcompmgr"));
    ASSERT_TRUE(waitUntil([] { return DesktopWatch::shared().compositing(); }, kEventCeiling));
    EXPECT_TRUE(waitUntil([&] { return stage.window()->mask().isEmpty(); }, kEventCeiling));
    EXPECT_TRUE(stage.window()->format().hasAlpha());
}

namespace
{

// The window a share is asked from, as the editor's window stands to the sheet: a managed
// window under the sheet that counts the presses it gets.
class Editor : public QObject
{
public:
    Editor()
    {
        window.setTitle(QStringLiteral("Kivo"));
        window.setColor(Qt::darkGray);
        prepareSurface(window, SurfaceKind::window);
        window.resize(1200, 800);
        window.installEventFilter(this);
        window.show();
        window.requestActivate();
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::MouseButtonPress;
        return false;
    }
    QQuickWindow window;
    int presses = 0;
};

// The X server's map state of one of the test's windows.
uint8_t mapState(QWindow& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.handle())
        return XCB_MAP_STATE_UNMAPPED;
    return kivo::test::mapState(x11->connection(), xcb_window_t(window.winId()));
}

QPoint middleOf(const QWindow& window) { return window.mapToGlobal(QPoint(window.width() / 2, window.height() / 2)); }

} // namespace

// However the sheet goes, the X server no longer has it mapped: a sheet that only turned
// invisible would still take the clicks aimed at the editor where it stood.
TEST(ShareWindow, EveryWayOutUnmapsTheSheetAndGivesItsPlaceBack)
{
    struct Way {
        const char* name;
        std::function<void(ShareRig&, Editor&)> out;
        bool editorStays = true;
    };
    const Way ways[] = {
        { "Escape in the choices", [](ShareRig& stage, Editor&) { stage.key(QStringLiteral("Escape")); } },
        { "Cancel", [](ShareRig& stage, Editor&) { stage.click(stage.find("footer-cancel")); } },
        { "Done after a finished share",
            [](ShareRig& stage, Editor&) {
                stage.key(QStringLiteral("Return"));
                ASSERT_TRUE(waitUntil([&] { return stage.view().phase() == "done"; }, kEventCeiling))
                    << stage.view().footline().toStdString();
                stage.key(QStringLiteral("Return"));
            } },
        { "the window manager's close", [](ShareRig& stage, Editor&) { stage.key(QStringLiteral("alt+F4")); } },
        { "the editor's window closes", [](ShareRig&, Editor& editor) { editor.window.close(); }, false },
        { "the kivo is closed in the editor", [](ShareRig& stage, Editor&) { stage.document.reset(); } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Editor editor;
        ASSERT_TRUE(waitUntil([&] { return editor.window.isExposed(); }, kEventCeiling));
        ShareRig stage(shortKivo(1));
        stage.show(QStringLiteral("Fixture"), &editor.window);
        ASSERT_EQ(mapState(*stage.window()), XCB_MAP_STATE_VIEWABLE);
        const QPoint stood = middleOf(*stage.window());
        ASSERT_TRUE(editor.window.geometry().contains(stood)) << "the sheet stands over the editor";

        way.out(stage, editor);
        EXPECT_TRUE(waitUntil([&] { return mapState(*stage.window()) == XCB_MAP_STATE_UNMAPPED; }, kEventCeiling))
            << "the X server still has the sheet mapped, state " << int(mapState(*stage.window()));
        EXPECT_FALSE(stage.window()->isVisible());
        if (!way.editorStays)
            continue;
        // The editor takes a click where the sheet stood.
        const int before = editor.presses;
        ASSERT_TRUE(kivo::test::clickPointer(stood));
        EXPECT_TRUE(waitUntil([&] { return editor.presses > before; }, kEventCeiling));
    }
}

// A click on the editor beside the sheet leaves the sheet above it, still taking its own
// clicks: the window manager keeps it over the window the share was asked from.
TEST(ShareWindow, TheSheetStaysAboveTheEditor)
{
    Editor editor;
    ASSERT_TRUE(waitUntil([&] { return editor.window.isExposed(); }, kEventCeiling));
    ShareRig stage(shortKivo(1));
    stage.show(QStringLiteral("Fixture"), &editor.window);
    EXPECT_EQ(stage.window()->transientParent(), &editor.window);

    ASSERT_TRUE(kivo::test::clickPointer(editor.window.mapToGlobal(QPoint(40, 40))));
    ASSERT_TRUE(waitUntil([&] { return editor.presses == 1; }, kEventCeiling));
    stage.click(stage.find("quality-4K"));
    EXPECT_EQ(stage.model->quality(), ShareQuality::p4K) << "the click went to the editor over the sheet";
    EXPECT_EQ(editor.presses, 1);
    EXPECT_EQ(mapState(*stage.window()), XCB_MAP_STATE_VIEWABLE);
}

// The folder chooser is made of widgets: the program needs a QApplication.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
