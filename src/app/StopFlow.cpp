#include "app/StopFlow.h"

#include "app/WindowRouter.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "library/KivoStore.h"
#include "platform/desktop/ReduceMotion.h"
#include "platform/log/Log.h"
#include "platform/tasks/MainThread.h"
#include "recording/RecordingController.h"
#include "render/StagingEngine.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace StopFlow
{

namespace
{

using Surfaces::MainWindow4Model;
using Surfaces::StagedMomentWindowController;

// The reveal's own workers: its pictures and its summary never wait behind the editor's
// work in Qt's shared pool. Never destroyed: a pool's end waits for its threads.
QThreadPool& workers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// Runs `job` off the main thread and gives its result to `then` on the main thread.
template <typename Job, typename Then> void offMainThread(Job job, Then then)
{
    QtConcurrent::run(&workers(), std::move(job)).then(QCoreApplication::instance(), std::move(then));
}

// Runs `then` on the main thread once `future` is over, however it ended.
void whenOver(const QFuture<void>& future, std::function<void()> then)
{
    auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then();
    });
    watcher->setFuture(future);
}

// Calls `start` once the last copy is gone, on the main thread: whatever holds it (a
// reveal that hands over, is replaced or cancelled, or never comes up) is done with
// the machine by then.
class StartWhenReleased
{
public:
    explicit StartWhenReleased(std::function<void()> start)
        : start_(std::move(start))
    {
    }
    ~StartWhenReleased()
    {
        if (start_ && !QCoreApplication::closingDown())
            platform::tasks::onMainThread(std::move(start_));
    }
    // Main thread.
    void now()
    {
        if (const auto start = std::exchange(start_, nullptr))
            start();
    }
    StartWhenReleased(const StartWhenReleased&) = delete;
    StartWhenReleased& operator=(const StartWhenReleased&) = delete;

private:
    std::function<void()> start_;
};

void reveal(const RawKivo& kivo, const CaptureSubject& subject, const QFuture<void>& opening,
    std::shared_ptr<StartWhenReleased> afterwards)
{
    const QRectF screen = detail::screenFrame(subject);
    const double maxPixel = std::max(screen.width(), screen.height());
    struct Pictures {
        QImage lastFrame;
        QImage wallpaper;
    };
    // Both pictures are decoded off the main thread; the wallpaper's size only needs
    // the screen, which is known already, and where it lies is asked for here, since the
    // desktop's settings belong to the main thread.
    offMainThread(
        [movieURL = kivo.movieURL, maxPixel, wallpaperURL = StagingEngine::currentWallpaperURL()] {
            return Pictures { detail::lastFrame(movieURL), detail::wallpaperImage(maxPixel, wallpaperURL) };
        },
        [kivo, subject, opening, screen, afterwards](Pictures pictures) {
            const bool phone = kivo.track.subjectKind == QStringLiteral("device");
            Surfaces::StagedMoment::Request request;
            request.lastFrame = pictures.lastFrame;
            request.source = detail::source(subject);
            request.sourceRect
                = detail::sourceRect(subject, screen, pictures.lastFrame.size(), detail::rootPixelsPerPoint());
            request.screenFrame = screen;
            request.look = MainWindow4Model::shared().looks().lookForNewKivo(phone);
            request.wallpaper = pictures.wallpaper;
            request.reduceMotion = platform::desktop::reduceMotion();
            request.playback
                = [movieURL = kivo.movieURL] { return MainWindow4Model::shared().stagedPlayback(movieURL); };
            request.previewArea = [] { return detail::previewArea(); };
            request.onSettle = [] { WindowRouter::shared().presenter(WindowRouter::Destination::home()); };
            // The editor takes playback over only once it has the kivo open.
            request.onHandOver = [opening, afterwards](double outputTime) {
                whenOver(opening, [outputTime] { MainWindow4Model::shared().handOver(outputTime); });
                afterwards->now();
            };
            WindowRouter::shared().presenter(WindowRouter::Destination::stagedMoment(std::move(request)));

            // This reveal's choreographer. The summary goes to it only while it is still the
            // one showing: a later recording's reveal must not show this recording's edit.
            const std::weak_ptr<Surfaces::StagedMoment::Choreographer> shown
                = StagedMomentWindowController::shared().choreographer;
            if (const auto choreographer = shown.lock())
                choreographer->setStep(QString::fromUtf8(kMakingTheEditStep));
            offMainThread([kivo] { return detail::planSummary(kivo); },
                [shown](const QString& summary) {
                    const auto current = StagedMomentWindowController::shared().choreographer;
                    if (current && current == shown.lock())
                        current->planReady(summary);
                });
        });
}

} // namespace

namespace
{

// The main window with the kivo open, and the reveal after a normal stop. `afterwards`
// runs once the reveal is done with, or at once when there is none.
void present(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded,
    std::function<void()> afterwards)
{
    WindowRouter::shared().presenter(WindowRouter::Destination::home());
    const QFuture<void> opening = MainWindow4Model::shared().openFromStop(kivo.movieURL);
    if (failure) {
        platform::log::write(QStringLiteral("Kivo: the kivo stopped early (%1); opening what was saved without the "
                                            "staged moment.")
                                 .arg(failure->headline()));
        if (afterwards)
            afterwards();
        return;
    }
    reveal(kivo, recorded, opening, std::make_shared<StartWhenReleased>(std::move(afterwards)));
}

// `stageBeside`: the staged movie is rendered too, never ahead of the reveal.
void run(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded,
    RecordingController& controller, bool stageBeside)
{
    controller.noteFinished(kivo, recorded);
    // The movie's name less its extension; the name holds dots of its own ("at 10.02.03").
    const QString id = QFileInfo(kivo.movieURL).completeBaseName();
    KivoStore::shared().invalidate(id);
    const bool terminating = controller.isTerminating();
    std::function<void()> stage;
    if (stageBeside) {
        // The editor holding the kivo open keeps its raw original: edits are being made to it.
        stage = controller.stageBeside(kivo, [id] { return MainWindow4Model::shared().openKivoID() != id; });
        // A quit waits for what was started before the controller settles.
        if (terminating)
            stage();
    }
    controller.settleAfterKivo(failure);
    if (terminating)
        return;
    present(kivo, failure, recorded, std::move(stage));
}

} // namespace

void install(RecordingController& controller)
{
    controller.setOnKivoFinished([&controller](const RawKivo& kivo, const std::optional<KivoFailure>& failure,
                                     const CaptureSubject& recorded) { handle(kivo, failure, recorded, controller); });
}

void installStagingBeside(RecordingController& controller)
{
    controller.setOnKivoFinished(
        [&controller](const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded) {
            run(kivo, failure, recorded, controller, true);
        });
}

void handle(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded,
    RecordingController& controller)
{
    run(kivo, failure, recorded, controller, false);
}

} // namespace StopFlow
