// kivo-test-needs: display
//
// The whole road after a stop with the app's own windows, under openbox and xcompmgr: a
// display recording stops, the staged moment comes up over the screen at once, borrows
// the editor's player once the kivo is open, flies into the editor's preview and hands
// the player back, playing, on its beat: 6.5 s in on the moment's clock, which the test
// moves by hand. Frames of the screen are kept beside the build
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
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <QQuickWindow>

#include <atomic>
#include <map>
#include <set>

using kivo::test::kEventCeiling;
using Kind = RecordingController::Phase::Kind;

namespace
{

// The moment's clock, moved by the test.
class HandClock final : public Surfaces::StagedMoment::Clock
{
public:
    double now() const override { return now_; }
    void after(double seconds, std::function<void()> work) override
    {
        queue_.emplace(std::pair(now_ + std::max(seconds, 0.0), ++order_), Task { std::move(work), 0, 0 });
    }
    int every(double seconds, std::function<void()> work) override
    {
        live_.insert(++lastHandle_);
        queue_.emplace(std::pair(now_ + seconds, ++order_), Task { std::move(work), seconds, lastHandle_ });
        return lastHandle_;
    }
    void stop(int handle) override { live_.erase(handle); }

    // Runs everything due up to `t`, each at its own time.
    void runTo(double t)
    {
        while (!queue_.empty() && queue_.begin()->first.first <= t + 1e-9) {
            auto node = queue_.extract(queue_.begin());
            now_ = std::max(now_, node.key().first);
            Task task = std::move(node.mapped());
            if (task.handle && !live_.count(task.handle))
                continue;
            task.work();
            if (task.handle && live_.count(task.handle))
                queue_.emplace(std::pair(now_ + task.interval, ++order_), std::move(task));
        }
        now_ = std::max(now_, t);
    }

private:
    struct Task {
        std::function<void()> work;
        double interval;
        int handle;
    };
    double now_ = 100;
    std::multimap<std::pair<double, long>, Task> queue_;
    std::set<int> live_;
    long order_ = 0;
    int lastHandle_ = 0;
};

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
    ASSERT_TRUE(waitUntil([&] { return x.supportingWm() != XCB_WINDOW_NONE; }, kEventCeiling));
    Helper compositor(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")));
    ASSERT_TRUE(waitUntil([] { return Surfaces::DesktopWatch::shared().compositing(); }, kEventCeiling));

    capture_test::setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    Surfaces::MainWindow4Model model;
    Surfaces::MainWindow4Model::setShared(&model);
    const WindowRouter::Presenter builtIn = WindowRouter::shared().presenter;
    // The moment's hand-over is noted on its way to the editor, with when it came on the
    // moment's clock.
    auto clock = std::make_shared<HandClock>();
    auto& moment = Surfaces::StagedMomentWindowController::shared();
    moment.clock = clock;
    const double start = clock->now();
    std::vector<double> handedOver;
    std::vector<double> handedOverAt;
    // The moment is up when its window has shown a frame of it: taken as the frame is
    // swapped (on the thread that draws), not when a poll of the busy main thread notices.
    QElapsedTimer sinceStop;
    std::atomic<qint64> upAfterNs { -1 };
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        if (destination.kind() == WindowRouter::Destination::Kind::home) {
            Surfaces::MainWindow4Controller::shared().show();
        } else if (const auto* request = destination.stagedMomentRequest()) {
            Surfaces::StagedMoment::Request noted = *request;
            noted.onHandOver
                = [&handedOver, &handedOverAt, clock, start, own = request->onHandOver](double outputTime) {
                      handedOver.push_back(outputTime);
                      handedOverAt.push_back(clock->now() - start);
                      own(outputTime);
                  };
            builtIn(WindowRouter::Destination::stagedMoment(std::move(noted)));
            if (QQuickWindow* panel = Surfaces::StagedMomentWindowController::shared().panel())
                QObject::connect(
                    panel, &QQuickWindow::frameSwapped, panel,
                    [&] {
                        qint64 none = -1;
                        upAfterNs.compare_exchange_strong(none, sinceStop.nsecsElapsed());
                    },
                    Qt::DirectConnection);
        } else {
            builtIn(destination);
        }
    };
    platform::log::Capture log;

    RecordingWiring::install(nullptr);
    RecordingController controller;
    StopFlow::installStagingBeside(controller);
    // The stop reaches the flow once the capture has finished the movie.
    const auto flow = controller.onKivoFinished();
    controller.setOnKivoFinished(
        [&](const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded) {
            sinceStop.start();
            flow(kivo, failure, recorded);
        });
    controller.record(CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, kEventCeiling));
    capture_test::spin(2000);
    controller.finishRolling(std::nullopt);

    // What the moment went through, looked at every 10 ms while the test waits.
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

    ASSERT_TRUE(waitUntil([&] { return upAfterNs >= 0; }, kEventCeiling));
    kivo::test::reportFigure(upAfterNs / 1e9, 0.5, "stop to the moment's first frame");
    EXPECT_FALSE(controller.lastStagedURL().has_value()) << "nothing was staged ahead of the moment";
    // The plan and the editor come while the moment's clock stands before its rewind;
    // then the clock runs a frame at a time.
    ASSERT_TRUE(waitUntil([&] { return moment.choreographer && moment.choreographer->summary(); }, kEventCeiling));
    ASSERT_TRUE(waitUntil(
        [&] { return model.editor() && model.stagedPlayback(controller.lastKivo()->movieURL); }, kEventCeiling));
    // The moment starts once the main window has drawn the editor under it.
    ASSERT_TRUE(waitUntil(
        [&] { return moment.choreographer && moment.choreographer->phase() != Surfaces::StagedMoment::Phase::idle; },
        kEventCeiling));
    EXPECT_EQ(moment.choreographer->planReadyAt(), 0.0);
    constexpr double kFrame = 1.0 / 60;
    for (int frame = 1; frame <= 9 * 60 && moment.panel(); ++frame) {
        clock->runTo(start + frame * kFrame);
        capture_test::spin(16);
    }
    // The editor opens the kivo behind the moment, lends its player, and takes it back at
    // the hand-over, when the moment goes.
    ASSERT_TRUE(waitUntil([&] { return moment.panel() == nullptr; }, kEventCeiling))
        << log.lines().join('\n').toStdString();
    watch.stop();
    moment.clock = nullptr;
    ASSERT_EQ(handedOverAt.size(), 1u);
    EXPECT_NEAR(handedOverAt[0], 6.5, kFrame + 1e-6);
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(panel); }, kEventCeiling)) << "no panel is left on screen";
    ASSERT_TRUE(model.editor());
    EXPECT_TRUE(lent) << "the editor lent its player to the moment";
    EXPECT_TRUE(slot.has_value()) << "the main window's preview was known: the card flew into it";
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_GT(handedOver[0], 0) << "the moment played the editor's player";
    // The editor goes on from the time the moment reached: playing, or at the end of a
    // movie shorter than the moment.
    auto& player = model.editor()->player();
    EXPECT_TRUE(waitUntil(
        [&] {
            return player.isPlaying() || player.outputTime() >= std::min(handedOver[0], player.outputDuration()) - 0.1;
        },
        8000))
        << player.outputTime() << " of " << player.outputDuration();
    model.editor()->player().pause();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Kivo moment: the editor's player is lent at")).size(), 1);
    frames.finish();

    Surfaces::MainWindow4Controller::shared().close();
    WindowRouter::shared().presenter = builtIn;
    // The staged movie is made after the hand-over.
    EXPECT_TRUE(waitUntil([&] { return controller.lastStagedURL().has_value(); }, kEventCeiling));
    EXPECT_TRUE(waitUntil([&] { return !controller.needsFinalizeBeforeQuit(); }, kEventCeiling));

    Surfaces::MainWindow4Model::setShared(nullptr);
    platform::Defaults::standard().remove(QStringLiteral("countdown"));
}
