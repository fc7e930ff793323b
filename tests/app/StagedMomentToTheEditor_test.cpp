// kivo-test-needs: display
//
// The whole road after a stop with the app's own windows, under openbox and xcompmgr: a
// display recording stops, the staged moment comes up over the screen, borrows the
// editor's player once the kivo is open, flies into the editor's preview and hands the
// player back, playing. Frames of the screen are kept beside the build
// (staged-moment-to-editor/) to be looked at.

#include "../capture/XScene.h"
#include "surfaces/SurfaceTestRig.h"

#include "app/RecordingWiring.h"
#include "app/StopFlow.h"
#include "app/WindowRouter.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/main-window/MainWindow4Model.h"
#include "ui/windows/DesktopWatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QScreen>

using Kind = RecordingController::Phase::Kind;

namespace
{

void grabScreen(const QString& path)
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("x11grab"), QStringLiteral("-video_size"),
            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-i"),
            qEnvironmentVariable("DISPLAY"), QStringLiteral("-frames:v"), QStringLiteral("1"), path });
    waitUntil([&] { return ffmpeg.state() == QProcess::NotRunning; }, 20000);
}

} // namespace

TEST(StagedMomentToTheEditor, AStoppedRecordingPlaysItsMomentIntoTheEditor)
{
    KIVO_REQUIRE_DISPLAY();
    XLook x;
    Helper wm(QStandardPaths::findExecutable(QStringLiteral("openbox")), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(waitUntil([&] { return x.supportingWm() != XCB_WINDOW_NONE; }, 20000));
    Helper compositor(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")));
    ASSERT_TRUE(waitUntil([] { return Surfaces::DesktopWatch::shared().compositing(); }, 20000));

    capture_test::setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    Surfaces::MainWindow4Model model;
    Surfaces::MainWindow4Model::setShared(&model);
    const WindowRouter::Presenter builtIn = WindowRouter::shared().presenter;
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        if (destination.kind() == WindowRouter::Destination::Kind::home)
            Surfaces::MainWindow4Controller::shared().show();
        else
            builtIn(destination);
    };
    platform::log::Capture log;

    RecordingWiring::install(nullptr);
    RecordingController controller;
    StopFlow::installAfterStaging(controller);
    controller.record(CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
    capture_test::spin(2000);
    controller.finishRolling(std::nullopt);

    auto& moment = Surfaces::StagedMomentWindowController::shared();
    ASSERT_TRUE(waitUntil([&] { return moment.panel() != nullptr; }, 30000));
    const auto id = xcb_window_t(moment.panel()->winId());
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("staged-moment-to-editor"));
    QDir().mkpath(folder);
    capture_test::spin(600);
    grabScreen(folder + QStringLiteral("/1-landed.png"));

    // The editor opens the kivo behind the moment and lends its player.
    ASSERT_TRUE(waitUntil([&] { return model.editor() != nullptr; }, 30000)) << model.toastText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return moment.choreographer && moment.choreographer->isLent(); }, 20000))
        << log.lines().join('\n').toStdString();
    capture_test::spin(1000);
    grabScreen(folder + QStringLiteral("/2-playing.png"));
    ASSERT_TRUE(waitUntil(
        [&] { return moment.choreographer && moment.choreographer->phase() == Surfaces::StagedMoment::Phase::settling; },
        30000));
    // The main window shows its preview: the moment flies into it.
    EXPECT_TRUE(moment.choreographer->slot().has_value()) << "the editor's preview area was known";
    capture_test::spin(400);
    grabScreen(folder + QStringLiteral("/3-flight.png"));

    ASSERT_TRUE(waitUntil([&] { return moment.panel() == nullptr; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(id); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return model.editor()->player().isPlaying(); }, 8000))
        << "the editor plays on from the moment's time";
    model.editor()->player().pause();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Kivo moment: the editor's player is lent at")).size() == 1);

    Surfaces::MainWindow4Controller::shared().close();
    WindowRouter::shared().presenter = builtIn;
    Surfaces::MainWindow4Model::setShared(nullptr);
    platform::Defaults::standard().remove(QStringLiteral("countdown"));
}
