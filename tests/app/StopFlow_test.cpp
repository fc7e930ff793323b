// kivo-test-needs: display
//
// The after-stop flow on real recordings: a stop through the recording controller
// lists the kivo, brings up the main window, plays the reveal with the working step
// and then the summary, and hands playback to the editor only once it has the kivo
// open; an early stop opens what was saved without a reveal; a quit opens nothing.

#include "../capture/XScene.h"
#include "../platform/desktop/MemorySettings.h"

#include "app/StopFlow.h"
#include "app/WindowRouter.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "library/KivoStore.h"
#include "platform/defaults/Defaults.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"
#include "support/FixtureKivo.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/windows/DesktopWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPromise>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <atomic>

using kivo::test::freshFolder;
using kivo::test::waitUntil;
using Kind = RecordingController::Phase::Kind;
using Surfaces::StagedMoment::Source;

namespace
{

// The main window's model as the recording side sees it: opening finishes when the
// test says so.
class WatchedModel : public Surfaces::MainWindow4Model
{
public:
    QFuture<void> openFromStop(const QString& movieURL) override
    {
        opened << movieURL;
        opening = std::make_unique<QPromise<void>>();
        opening->start();
        return opening->future();
    }
    std::shared_ptr<Surfaces::StagedMoment::Playback> stagedPlayback(const QString& movieURL) override
    {
        lentFor << movieURL;
        return playback;
    }
    void handOver(double atOutputTime) override { handedOverAt.push_back(atOutputTime); }

    void finishOpening() { opening->finish(); }

    QStringList opened;
    QStringList lentFor;
    std::vector<double> handedOverAt;
    std::shared_ptr<Surfaces::StagedMoment::Playback> playback = std::make_shared<Surfaces::StagedMoment::Playback>();
    std::unique_ptr<QPromise<void>> opening;
};

class WatchedChoreographer : public Surfaces::StagedMoment::Choreographer
{
public:
    void setStep(const QString& step) override
    {
        calls << QStringLiteral("step: ") + step;
        Choreographer::setStep(step);
        if (onStep)
            onStep();
    }
    void planReady(const QString& summary) override
    {
        calls << QStringLiteral("summary: ") + summary;
        Choreographer::planReady(summary);
    }
    QStringList calls;
    std::function<void()> onStep;
};

class StopFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        capture_test::setCaptureDefaults();
        platform::Defaults::standard().set(QStringLiteral("countdown"), false);
        Surfaces::MainWindow4Model::setShared(&model);
        builtInPresenter = WindowRouter::shared().presenter;
        // Records every window asked for; a reveal gets its choreographer as the real
        // window would give it one.
        WindowRouter::shared().presenter = [this](const WindowRouter::Destination& destination) {
            asked.push_back(destination.kind());
            if (const auto* request = destination.stagedMomentRequest()) {
                requests.push_back(*request);
                Surfaces::StagedMomentWindowController::shared().choreographer = choreographer;
            }
        };
        StopFlow::install(controller);
    }

    void TearDown() override
    {
        WindowRouter::shared().presenter = builtInPresenter;
        Surfaces::MainWindow4Model::setShared(nullptr);
        Surfaces::StagedMomentWindowController::shared().choreographer = nullptr;
        platform::Defaults::standard().remove(QStringLiteral("countdown"));
    }

    // A small finished kivo in the kivos folder, as a recording leaves it.
    RawKivo fixtureKivo(const QString& name, bool device = false)
    {
        kivo::test::FixtureKivo fixture;
        fixture.name = name;
        fixture.seconds = 2;
        auto kivo = fixture.make(RecordingController::kivosFolder());
        EXPECT_TRUE(kivo.has_value());
        if (device)
            kivo->track.subjectKind = QStringLiteral("device");
        return *kivo;
    }

    WatchedModel model;
    std::shared_ptr<WatchedChoreographer> choreographer = std::make_shared<WatchedChoreographer>();
    RecordingController controller;
    WindowRouter::Presenter builtInPresenter;
    std::vector<WindowRouter::Destination::Kind> asked;
    std::vector<Surfaces::StagedMoment::Request> requests;
};

using DKind = WindowRouter::Destination::Kind;

} // namespace

TEST_F(StopFlowTest, ANormalStopRevealsTheRecordingThenHandsItToTheEditor)
{
    // A wide desktop picture, and a desktop that asks for less motion.
    QImage picture(3000, 1000, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 90));
    const QString wallpaper = QDir(freshFolder("pictures")).filePath("desk.png");
    ASSERT_TRUE(picture.save(wallpaper));
    platform::Defaults::standard().set(QLatin1String(platform::desktop::kWallpaperSettingKey), wallpaper);
    ASSERT_TRUE(memorySettingsWith("org.gnome.desktop.interface"));
    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    g_object_unref(interface);

    controller.record(CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
    capture_test::spin(700);
    controller.finishRolling(std::nullopt);
    // The record panel may pick the next subject before the flow runs.
    controller.setCurrentSubject(CaptureSubject::area(QRectF(0, 0, 100, 100)));
    ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }, 8000));

    ASSERT_TRUE(controller.lastKivo().has_value());
    const QString movie = controller.lastKivo()->movieURL;
    // The controller settled before the reveal, so a new recording may start at once.
    EXPECT_EQ(controller.phase().kind(), Kind::idle);
    const QString id = QFileInfo(movie).completeBaseName();
    const auto& listed = KivoStore::shared().kivos();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const KivoRecord& r) { return r.id == id; }));
    // The moment alone: the main window waits for its settling; the editor opens behind
    // it once it is on screen (at once here, where no window of the moment comes up).
    EXPECT_EQ(asked, (std::vector<DKind> { DKind::stagedMoment }));
    EXPECT_EQ(model.opened, QStringList { movie });

    const auto& request = requests.front();
    const QRectF screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(request.source, Source::screen);
    EXPECT_EQ(request.sourceRect, screen);
    EXPECT_EQ(request.screenFrame, screen);
    EXPECT_EQ(request.lastFrame.size(), screen.size().toSize());
    EXPECT_EQ(request.look, model.looks().lookForNewKivo(false));
    // No larger on its longer side than the screen's longer side.
    const int longest = int(std::max(screen.width(), screen.height()));
    EXPECT_EQ(request.wallpaper.size(), QSize(longest, longest / 3));
    EXPECT_TRUE(request.reduceMotion);
    EXPECT_FALSE(request.frameAt);
    EXPECT_EQ(request.previewArea(), std::nullopt); // no main window yet
    EXPECT_EQ(request.playback(), model.playback);
    EXPECT_EQ(model.lentFor, QStringList { movie });

    // The working step shows at once; the summary follows when the edit is described.
    ASSERT_TRUE(waitUntil([&] { return choreographer->calls.size() == 2; }, 8000));
    EXPECT_EQ(choreographer->calls.front(), "step: Making the edit: trimming the ends, finding the clicks");
    EXPECT_TRUE(choreographer->calls.back().startsWith("summary: "));

    // Settling brings the main window forward; the hand-over waits for the editor.
    request.onSettle();
    EXPECT_EQ(asked.back(), DKind::home);
    request.onHandOver(1.25);
    capture_test::spin(200);
    EXPECT_TRUE(model.handedOverAt.empty());
    model.finishOpening();
    ASSERT_TRUE(waitUntil([&] { return !model.handedOverAt.empty(); }));
    EXPECT_EQ(model.handedOverAt, std::vector<double> { 1.25 });
}

TEST_F(StopFlowTest, AnEarlyStopOpensWhatWasSavedWithoutTheReveal)
{
    platform::log::Capture log;
    const RawKivo kivo = fixtureKivo("Early");
    const KivoFailure failure = KivoFailure::diskFull(1.5);
    controller.onKivoFinished()(kivo, failure, CaptureSubject::display());
    capture_test::spin(300);

    EXPECT_EQ(asked, std::vector<DKind> { DKind::home });
    EXPECT_EQ(model.opened, QStringList { kivo.movieURL });
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(choreographer->calls.isEmpty());
    EXPECT_EQ(controller.phase().kind(), Kind::failed);
    EXPECT_EQ(controller.lastKivo(), kivo);
    EXPECT_TRUE(log.lines().contains("Kivo: the kivo stopped early (" + failure.headline()
        + "); opening what was saved without the staged moment."));
}

TEST_F(StopFlowTest, AnEarlyStopLogsItsCauseBesideItsMoment)
{
    platform::log::Capture log;
    const RawKivo kivo = fixtureKivo("Cut short");
    const KivoFailure failure = KivoFailure::captureStopped(QStringLiteral("The X display stopped answering."), 4);
    controller.onKivoFinished()(kivo, failure, CaptureSubject::display());
    const QString line = QStringLiteral("Kivo: the kivo stopped early (Recording ended early at 00:04. The X display "
                                        "stopped answering.); opening what was saved without the staged moment.");
    EXPECT_TRUE(waitUntil([&] { return log.lines().contains(line); })) << log.lines().join('\n').toStdString();
}

TEST_F(StopFlowTest, AStopWhileTheAppQuitsOpensNothing)
{
    controller.finalizeForQuit([] {});
    ASSERT_TRUE(controller.isTerminating());
    const RawKivo kivo = fixtureKivo("Quitting");
    controller.onKivoFinished()(kivo, std::nullopt, CaptureSubject::display());
    capture_test::spin(300);

    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(model.opened.isEmpty());
    EXPECT_EQ(controller.lastKivo(), kivo);
}

TEST_F(StopFlowTest, TheRevealStartsWhereThePictureWas)
{
    const QRectF screen = QGuiApplication::primaryScreen()->geometry();
    const QRectF area(40, 30, 320, 240);
    const struct {
        const char* what;
        CaptureSubject subject;
        bool device;
        Source source;
        QRectF rect;
    } cases[] = {
        { "area", CaptureSubject::area(area), false, Source::area, area },
        // A phone card 0.7 of the screen high, shaped like the fixture's landscape frame.
        { "device",
            CaptureSubject::device(
                { "phone", "Phone", platform::devices::CaptureDevice::Kind::pluggedIn, "/dev/fake", "fake", false }),
            true, Source::phone,
            QRectF(screen.center().x() - 0.7 * screen.height() * 640 / 360 / 2,
                screen.center().y() - 0.35 * screen.height(), 0.7 * screen.height() * 640 / 360,
                0.7 * screen.height()) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        controller.onKivoFinished()(fixtureKivo(QString::fromLatin1(c.what), c.device), std::nullopt, c.subject);
        ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }, 8000));
        const auto& request = requests.front();
        EXPECT_EQ(request.source, c.source);
        EXPECT_EQ(request.sourceRect, c.rect);
        EXPECT_EQ(request.look, model.looks().lookForNewKivo(c.device));
        model.finishOpening();
    }
    // Each reveal got its step and, later, its summary.
    EXPECT_TRUE(waitUntil([&] { return choreographer->calls.size() == 4; }, 8000));
}

TEST_F(StopFlowTest, ASummaryGoesOnlyToTheRevealItWasMadeFor)
{
    // A later recording's reveal comes up while this one's edit is still being described.
    auto later = std::make_shared<WatchedChoreographer>();
    choreographer->onStep = [&] { Surfaces::StagedMomentWindowController::shared().choreographer = later; };
    controller.onKivoFinished()(fixtureKivo("Replaced"), std::nullopt, CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }, 8000));
    capture_test::spin(1500);
    EXPECT_EQ(choreographer->calls, QStringList { "step: Making the edit: trimming the ends, finding the clicks" });
    EXPECT_TRUE(later->calls.isEmpty());
    model.finishOpening();
}

TEST_F(StopFlowTest, ThePreviewAreaIsWhereTheEditorShowsOnScreen)
{
    auto& main = Surfaces::MainWindow4Controller::shared();
    QWindow window;
    window.setGeometry(100, 80, 900, 600);
    main.window = &window;
    model.previewAreaInWindow = QRectF(50, 40, 640, 360);
    EXPECT_EQ(StopFlow::detail::previewArea(), std::nullopt); // not shown yet

    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(StopFlow::detail::previewArea(), QRectF(50, 40, 640, 360).translated(origin));
    model.previewAreaInWindow.reset();
    EXPECT_EQ(StopFlow::detail::previewArea(), std::nullopt);
    main.window = nullptr;
    model.previewAreaInWindow = QRectF(50, 40, 640, 360);
    EXPECT_EQ(StopFlow::detail::previewArea(), std::nullopt);
}

// Without a compositor the moment covers its screen whole: the main window under it draws
// none of its content (its frames there cost the moment's beats their time) until the
// hand-over, and the moment leaves only once the main window has drawn its content again.
// A main window the moment does not cover whole keeps its content; and a moment taken
// down before its hand-over gives the content back all the same.
TEST_F(StopFlowTest, AnOpaqueMomentLeavesOutOnlyTheMainWindowItCovers)
{
    auto& moment = Surfaces::StagedMomentWindowController::shared();
    ASSERT_FALSE(Surfaces::DesktopWatch::shared().compositing()) << "this display has no compositor";
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        asked.push_back(destination.kind());
        builtInPresenter(destination);
    };
    auto& main = Surfaces::MainWindow4Controller::shared();
    main.show();
    QQuickWindow* window = main.surfaceWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }, kivo::test::kEventCeiling));
    QQuickItem* content = window->contentItem();
    // Whether the main window's latest frame on screen was drawn with its content.
    std::atomic_bool contentSynced { true };
    std::atomic_bool contentOnScreen { true };
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window, [&] { contentSynced = content->isVisible(); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { contentOnScreen = contentSynced.load(); },
        Qt::DirectConnection);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    struct Case {
        const char* name;
        QPoint at; // of the main window's frame
        bool handsOver; // else the moment is taken down on its way
        bool covered;
    };
    const Case cases[] = {
        { "on the moment's screen, handing over", QPoint(40, 30), true, true },
        { "on the moment's screen, taken down", QPoint(40, 30), false, true },
        { "partly off the screen", QPoint(screen.width() - 200, 30), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->setFramePosition(c.at);
        ASSERT_TRUE(waitUntil([&] { return window->framePosition() == c.at; }, kivo::test::kEventCeiling));
        model.handedOverAt.clear();
        model.opening.reset();
        controller.onKivoFinished()(fixtureKivo(QString::fromLatin1(c.name)), std::nullopt, CaptureSubject::display());
        ASSERT_TRUE(waitUntil([&] { return moment.panel() && moment.choreographer; }, kivo::test::kEventCeiling));
        EXPECT_EQ(content->isVisible(), !c.covered);
        ASSERT_TRUE(waitUntil([&] { return model.opening != nullptr; }, kivo::test::kEventCeiling));
        model.finishOpening();
        if (!c.handsOver) {
            moment.close();
            EXPECT_TRUE(waitUntil([&] { return content->isVisible(); }, kivo::test::kEventCeiling));
            continue;
        }
        // The moment's panel is hidden when it leaves; the main window's frame on screen
        // then is one drawn with its content.
        bool leftOverContent = false;
        QQuickWindow* panel = moment.panel();
        const auto left = QObject::connect(panel, &QWindow::visibleChanged, panel, [&](bool visible) {
            if (!visible)
                leftOverContent = contentOnScreen.load() && content->isVisible();
        });
        ASSERT_TRUE(waitUntil([&] { return moment.panel() == nullptr; }, kivo::test::kEventCeiling));
        QObject::disconnect(left);
        EXPECT_EQ(model.handedOverAt.size(), 1u);
        EXPECT_TRUE(content->isVisible());
        EXPECT_TRUE(leftOverContent) << "the moment left before the main window drew its content";
    }
    moment.close();
}
