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
#include <QTimer>

#include <set>

using Kind = RecordingController::Phase::Kind;

namespace
{

// Frames of the X screen by ffmpeg, started without waiting so the moment plays on.
class ScreenFrames
{
public:
    explicit ScreenFrames(const QString& folder)
        : folder_(folder)
    {
        QDir().mkpath(folder);
    }
    void take(const QString& name)
    {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        auto& ffmpeg = processes_.emplace_back(std::make_unique<QProcess>());
        ffmpeg->start(QStringLiteral("ffmpeg"),
            { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("x11grab"), QStringLiteral("-video_size"),
                QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-i"),
                qEnvironmentVariable("DISPLAY"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                folder_ + '/' + name + QStringLiteral(".png") });
    }
    void finish()
    {
        for (auto& process : processes_)
            waitUntil([&] { return process->state() == QProcess::NotRunning; }, 20000);
    }

private:
    QString folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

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
    // The moment's hand-over is noted on its way to the editor.
    std::vector<double> handedOver;
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        if (destination.kind() == WindowRouter::Destination::Kind::home) {
            Surfaces::MainWindow4Controller::shared().show();
        } else if (const auto* request = destination.stagedMomentRequest()) {
            Surfaces::StagedMoment::Request noted = *request;
            noted.onHandOver = [&handedOver, own = request->onHandOver](double outputTime) {
                handedOver.push_back(outputTime);
                own(outputTime);
            };
            builtIn(WindowRouter::Destination::stagedMoment(std::move(noted)));
        } else {
            builtIn(destination);
        }
    };
    platform::log::Capture log;

    RecordingWiring::install(nullptr);
    RecordingController controller;
    StopFlow::installAfterStaging(controller);
    controller.record(CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
    capture_test::spin(2000);
    controller.finishRolling(std::nullopt);

    // What the moment went through, looked at every 10 ms while the test waits.
    auto& moment = Surfaces::StagedMomentWindowController::shared();
    ScreenFrames frames(QDir::current().absoluteFilePath(QStringLiteral("staged-moment-to-editor")));
    std::set<Surfaces::StagedMoment::Phase> seen;
    bool lent = false;
    std::optional<QRectF> slot;
    xcb_window_t panel = XCB_WINDOW_NONE;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (moment.panel() && panel == XCB_WINDOW_NONE) {
            panel = xcb_window_t(moment.panel()->winId());
            QTimer::singleShot(700, [&] { frames.take(QStringLiteral("1-landed")); });
        }
        const auto choreographer = moment.choreographer;
        if (!choreographer)
            return;
        if (choreographer->isLent() && !lent) {
            lent = true;
            QTimer::singleShot(800, [&] { frames.take(QStringLiteral("2-playing")); });
        }
        if (seen.insert(choreographer->phase()).second
            && choreographer->phase() == Surfaces::StagedMoment::Phase::settling) {
            slot = choreographer->slot();
            QTimer::singleShot(350, [&] { frames.take(QStringLiteral("3-flight")); });
        }
    });
    watch.start();

    ASSERT_TRUE(waitUntil([&] { return panel != XCB_WINDOW_NONE; }, 30000));
    // The editor opens the kivo behind the moment, lends its player, and takes it back at
    // the hand-over, when the moment goes.
    ASSERT_TRUE(waitUntil([&] { return moment.panel() == nullptr; }, 90000)) << log.lines().join('\n').toStdString();
    watch.stop();
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(panel); }, 20000)) << "no panel is left on screen";
    ASSERT_TRUE(model.editor());
    EXPECT_TRUE(lent) << "the editor lent its player to the moment";
    EXPECT_TRUE(slot.has_value()) << "the main window's preview was known: the card flew into it";
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_GT(handedOver[0], 0) << "the moment played the editor's player";
    // The editor goes on from the time the moment reached: playing, or at the end of a
    // movie shorter than the moment.
    auto& player = model.editor()->player();
    EXPECT_TRUE(waitUntil(
        [&] { return player.isPlaying() || player.outputTime() >= std::min(handedOver[0], player.outputDuration()) - 0.1; },
        8000))
        << player.outputTime() << " of " << player.outputDuration();
    model.editor()->player().pause();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Kivo moment: the editor's player is lent at")).size(), 1);
    frames.finish();

    Surfaces::MainWindow4Controller::shared().close();
    WindowRouter::shared().presenter = builtIn;
    Surfaces::MainWindow4Model::setShared(nullptr);
    platform::Defaults::standard().remove(QStringLiteral("countdown"));
}
