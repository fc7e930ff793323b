#include "app/StopFlow.h"

#include "app/WindowRouter.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "library/KivoStore.h"
#include "platform/desktop/ReduceMotion.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"
#include "render/StagingEngine.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>

namespace StopFlow
{

namespace
{

using Surfaces::MainWindow4Model;
using Surfaces::StagedMomentWindowController;

// Runs `job` off the main thread and gives its result to `then` on the main thread.
template <typename Job, typename Then> void offMainThread(Job job, Then then)
{
    QtConcurrent::run(std::move(job)).then(QCoreApplication::instance(), std::move(then));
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

void reveal(const RawKivo& kivo, const CaptureSubject& subject, const QFuture<void>& opening)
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
        [kivo, subject, opening, screen](Pictures pictures) {
            const bool phone = kivo.track.subjectKind == QStringLiteral("device");
            Surfaces::StagedMoment::Request request;
            request.lastFrame = pictures.lastFrame;
            request.source = detail::source(subject);
            request.sourceRect = detail::sourceRect(subject, screen, pictures.lastFrame.size());
            request.screenFrame = screen;
            request.look = MainWindow4Model::shared().looks().lookForNewKivo(phone);
            request.wallpaper = pictures.wallpaper;
            request.reduceMotion = platform::desktop::reduceMotion();
            request.playback
                = [movieURL = kivo.movieURL] { return MainWindow4Model::shared().stagedPlayback(movieURL); };
            request.previewArea = [] { return detail::previewArea(); };
            request.onSettle = [] { WindowRouter::shared().presenter(WindowRouter::Destination::home()); };
            // The editor takes playback over only once it has the kivo open.
            request.onHandOver = [opening](double outputTime) {
                whenOver(opening, [outputTime] { MainWindow4Model::shared().handOver(outputTime); });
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

void install(RecordingController& controller)
{
    controller.setOnKivoFinished([&controller](const RawKivo& kivo, const std::optional<KivoFailure>& failure,
                                     const CaptureSubject& recorded) { handle(kivo, failure, recorded, controller); });
}

namespace
{

// The main window with the kivo open, and the reveal after a normal stop.
void present(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded)
{
    WindowRouter::shared().presenter(WindowRouter::Destination::home());
    const QFuture<void> opening = MainWindow4Model::shared().openFromStop(kivo.movieURL);
    if (failure) {
        platform::log::write(QStringLiteral("Kivo: the kivo stopped early (%1); opening what was saved without the "
                                            "staged moment.")
                                 .arg(failure->headline()));
        return;
    }
    reveal(kivo, recorded, opening);
}

} // namespace

void handle(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded,
    RecordingController& controller)
{
    controller.noteFinished(kivo, recorded);
    // The movie's name less its extension; the name holds dots of its own ("at 10.02.03").
    KivoStore::shared().invalidate(QFileInfo(kivo.movieURL).completeBaseName());
    const bool terminating = controller.isTerminating();
    controller.settleAfterKivo(failure);
    if (terminating)
        return;
    present(kivo, failure, recorded);
}

void installAfterStaging(RecordingController& controller)
{
    const RecordingController::KivoFinishedHandler staging = controller.onKivoFinished();
    controller.setOnKivoFinished([staging, &controller](const RawKivo& kivo, const std::optional<KivoFailure>& failure,
                                     const CaptureSubject& recorded) {
        staging(kivo, failure, recorded);
        // Once the staging has settled: a quit that waited for it opens nothing.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&controller, &RecordingController::phaseChanged, &controller,
            [connection, kivo, failure, recorded, &controller] {
                if (controller.phase().kind() == RecordingController::Phase::Kind::staging)
                    return;
                QObject::disconnect(*connection);
                if (!controller.isTerminating())
                    present(kivo, failure, recorded);
            });
    });
}

} // namespace StopFlow
