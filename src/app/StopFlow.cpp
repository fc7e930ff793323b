#include "app/StopFlow.h"

#include "app/WindowRouter.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "library/KivoStore.h"
#include "platform/desktop/ReduceMotion.h"
#include "platform/log/Log.h"
#include "platform/tasks/MainThread.h"
#include "platform/tasks/ProcessPools.h"
#include "recording/RecordingController.h"
#include "render/StagingEngine.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/main-window/MainWindow4Model.h"
#include "ui/recording/StagedMomentStage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <atomic>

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
    static QThreadPool& pool = platform::tasks::processPool(2);
    return pool;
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

// Runs `then` once `window` has put a frame on screen that it drew from what it holds
// now, or after `longestMs` when it puts none (it is not shown, or drawing hangs); at
// most once. A frame already on its way when this is called does not count.
void afterNextFrameOf(QQuickWindow* window, int longestMs, std::function<void()> then)
{
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    const auto run = [once] {
        if (const auto work = std::exchange(*once, nullptr))
            work();
    };
    QTimer::singleShot(longestMs, QCoreApplication::instance(), run);
    if (!window || !window->isVisible())
        return run();
    // Both signals come on the render thread; a sync begun after now is one the main
    // thread waited for, so it holds everything set before this call.
    auto synced = std::make_shared<std::atomic_bool>(false);
    auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    (*connections)[0] = QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window, [synced] { synced->store(true); }, Qt::DirectConnection);
    (*connections)[1] = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [synced, connections, run] {
            if (!synced->load())
                return;
            platform::tasks::onMainThread([connections, run] {
                for (const QMetaObject::Connection& connection : *connections)
                    QObject::disconnect(connection);
                run();
            });
        },
        Qt::DirectConnection);
    window->update();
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

QQuickWindow* mainWindow()
{
    return Surfaces::MainWindow4Controller::shared().surfaceWindow();
}

// Without a compositor the moment covers the main window whole, yet what the main window
// would draw under it meanwhile (the editor made and fading in, the library taking the
// new kivo) costs frames of up to a second in software, and every later change to it
// holds the main thread, and the moment's beats with it, until such a frame is done. Its
// content is left out until the hand-over, or until the moment is gone however it ended.
class CoveredMainWindow
{
public:
    // `screen`: what the moment covers, in points.
    explicit CoveredMainWindow(const QRectF& screen)
        : screen_(screen)
    {
    }
    ~CoveredMainWindow()
    {
        if (window_ && !QCoreApplication::closingDown())
            platform::tasks::onMainThread([window = window_] {
                if (window && window->contentItem())
                    window->contentItem()->setVisible(true);
            });
    }
    CoveredMainWindow(const CoveredMainWindow&) = delete;
    CoveredMainWindow& operator=(const CoveredMainWindow&) = delete;

    // Set once the moment is known to be drawn opaque over the whole screen.
    bool wanted = false;

    // Main thread.
    void cover()
    {
        QQuickWindow* window = mainWindow();
        if (!wanted || uncovered_ || window_ || !window || !window->contentItem()
            || !window->contentItem()->isVisible())
            return;
        // A main window on another screen, or partly off this one, is still seen.
        if (!window->isVisible() || !screen_.contains(QRectF(window->frameGeometry())))
            return;
        window->contentItem()->setVisible(false);
        window_ = window;
    }
    void uncover()
    {
        uncovered_ = true;
        const QPointer<QQuickWindow> window = std::exchange(window_, nullptr);
        if (window && window->contentItem())
            window->contentItem()->setVisible(true);
    }

private:
    QRectF screen_;
    QPointer<QQuickWindow> window_;
    bool uncovered_ = false;
};

// The editor's opening of the stopped kivo, held back until the moment has drawn its
// first frame, which it would otherwise keep from the screen. The main window stays
// hidden until the moment settles. Started at most once; at the latest after
// `kLongestWait`, or at once when no moment comes.
class HeldOpening : public std::enable_shared_from_this<HeldOpening>
{
public:
    static constexpr int kLongestWait = 1500; // ms

    explicit HeldOpening(QString movieURL)
        : movieURL_(std::move(movieURL))
    {
        opened_.start();
    }
    // Over once the editor's opening is, however it ended.
    QFuture<void> future() { return opened_.future(); }
    // Main thread.
    void start()
    {
        if (std::exchange(started_, true))
            return;
        whenOver(MainWindow4Model::shared().openFromStop(movieURL_),
            [self = shared_from_this()] { self->opened_.finish(); });
    }
    void startLatestAfterTheLongestWait()
    {
        // Holds the opening until then, whatever became of the moment.
        QTimer::singleShot(kLongestWait, QCoreApplication::instance(), [self = shared_from_this()] { self->start(); });
    }
    // Starts once `panel` has shown a frame.
    void startAfterFirstFrameOf(QQuickWindow& panel)
    {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(
            &panel, &QQuickWindow::frameSwapped, QCoreApplication::instance(),
            [once, weak = weak_from_this()] {
                QObject::disconnect(*once);
                if (const auto self = weak.lock())
                    self->start();
            },
            Qt::QueuedConnection);
    }

private:
    QString movieURL_;
    QPromise<void> opened_;
    bool started_ = false;
};

// The longest the moment waits at its end for the editor's frame: the first frame of
// the whole editor takes a second and more in software on a busy machine.
constexpr int kLongestLeave = 3000; // ms

struct Pictures {
    QImage lastFrame;
    QImage wallpaper;
    KivoLook look;
    Surfaces::StagedMoment::PaintedAhead painted;
};

struct Readying {
    QFuture<Pictures> pictures;
    QFuture<QString> summary;
};

// Starts reading the moment's pictures on `screen` and its summary, and makes its window
// ready: all before the main window and the editor take the main thread.
Readying readyReveal(const RawKivo& kivo, const QImage& lastPicture, const QRectF& screen)
{
    const double maxPixel = std::max(screen.width(), screen.height());
    // Both pictures are decoded off the main thread; the wallpaper's size only needs
    // the screen, which is known already, and where it lies is asked for here, since the
    // desktop's settings belong to the main thread.
    // The backdrop and the blurred desktop are painted here too: on the main thread they
    // held the moment's first frame back by a tenth of a second and more.
    const bool phone = kivo.track.subjectKind == QStringLiteral("device");
    QFuture<Pictures> pictures = QtConcurrent::run(&workers(),
        [movieURL = kivo.movieURL, captured = lastPicture, maxPixel, screen = screen.size(),
            look = MainWindow4Model::shared().looks().lookForNewKivo(phone),
            wallpaperURL = StagingEngine::currentWallpaperURL()] {
            // The capture's own last picture spares decoding up to a key frame's distance of the movie.
            QImage last = captured.isNull() ? detail::lastFrame(movieURL)
                                            : captured.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QImage wallpaper = detail::wallpaperImage(maxPixel, wallpaperURL);
            auto painted = Surfaces::StagedMomentStage::paintAhead(screen, look, wallpaper, last);
            return Pictures { std::move(last), std::move(wallpaper), look, std::move(painted) };
        });
    QFuture<QString> summary = QtConcurrent::run(&workers(), [kivo] { return detail::planSummary(kivo); });
    StagedMomentWindowController::shared().prepare(screen, true);
    return { std::move(pictures), std::move(summary) };
}

void reveal(const RawKivo& kivo, const CaptureSubject& subject, const QRectF& screen, Readying readying,
    std::shared_ptr<HeldOpening> held, std::shared_ptr<StartWhenReleased> afterwards)
{
    readying.pictures.then(QCoreApplication::instance(),
        [kivo, subject, held, screen, afterwards, summary = readying.summary](Pictures pictures) mutable {
            const QFuture<void> opening = held->future();
            Surfaces::StagedMoment::Request request;
            request.lastFrame = pictures.lastFrame;
            request.source = detail::source(subject);
            request.sourceRect
                = detail::sourceRect(subject, screen, pictures.lastFrame.size(), detail::rootPixelsPerPoint());
            request.screenFrame = screen;
            request.look = pictures.look;
            request.wallpaper = pictures.wallpaper;
            request.painted = std::move(pictures.painted);
            request.reduceMotion = platform::desktop::reduceMotion();
            request.playback
                = [movieURL = kivo.movieURL] { return MainWindow4Model::shared().stagedPlayback(movieURL); };
            request.previewArea = [] { return detail::previewArea(); };
            auto covered = std::make_shared<CoveredMainWindow>(screen);
            request.onSettle = [covered] {
                WindowRouter::shared().presenter(WindowRouter::Destination::home());
                covered->cover();
            };
            // The editor takes playback over only once it has the kivo open.
            request.onHandOver = [opening, afterwards, covered](double outputTime) {
                covered->uncover();
                whenOver(opening, [outputTime] { MainWindow4Model::shared().handOver(outputTime); });
                afterwards->now();
            };
            // The moment leaves the screen once the editor, playing on, has drawn under it:
            // without a compositor the main window is otherwise seen for a frame holding
            // what the moment left on it.
            request.leaveAfterHandOver = [](std::function<void()> gone) {
                afterNextFrameOf(mainWindow(), kLongestLeave, [gone = std::move(gone)] {
                    gone();
                    // What the moment covered is drawn again at once.
                    if (QQuickWindow* window = mainWindow())
                        window->update();
                });
            };
            WindowRouter::shared().presenter(WindowRouter::Destination::stagedMoment(std::move(request)));
            // Only an opaque moment hides the whole main window; through a compositor's
            // clear pixels it may be seen.
            const Surfaces::StagedMomentStage* stage = StagedMomentWindowController::shared().stage();
            if (stage && stage->opaque()) {
                covered->wanted = true;
                covered->cover();
            }
            if (QQuickWindow* panel = StagedMomentWindowController::shared().panel())
                held->startAfterFirstFrameOf(*panel);
            else
                held->start();

            // This reveal's choreographer. The summary goes to it only while it is still the
            // one showing: a later recording's reveal must not show this recording's edit.
            const std::weak_ptr<Surfaces::StagedMoment::Choreographer> shown
                = StagedMomentWindowController::shared().choreographer;
            if (const auto choreographer = shown.lock())
                choreographer->setStep(QString::fromUtf8(kMakingTheEditStep));
            summary.then(QCoreApplication::instance(), [shown](const QString& summary) {
                const auto current = StagedMomentWindowController::shared().choreographer;
                if (current && current == shown.lock())
                    current->planReady(summary);
            });
        });
}

} // namespace

namespace
{

// The main window with the kivo open; after a normal stop the reveal comes first and
// they follow once it shows. `afterwards` runs once the reveal is done with, or at once
// when there is none.
void present(const RawKivo& kivo, const QImage& lastPicture, const std::optional<KivoFailure>& failure,
    const CaptureSubject& recorded, std::function<void()> afterwards)
{
    const QRectF screen = detail::screenFrame(recorded);
    std::optional<Readying> readying;
    if (!failure)
        readying = readyReveal(kivo, lastPicture, screen);
    if (!readying) {
        WindowRouter::shared().presenter(WindowRouter::Destination::home());
        MainWindow4Model::shared().openFromStop(kivo.movieURL);
        platform::log::write(QStringLiteral("Kivo: the kivo stopped early (%1); opening what was saved without the "
                                            "staged moment.")
                                 .arg(failure->reason().isEmpty()
                                         ? failure->headline()
                                         : failure->headline() + QLatin1Char(' ') + failure->reason()));
        if (afterwards)
            afterwards();
        return;
    }
    auto held = std::make_shared<HeldOpening>(kivo.movieURL);
    held->startLatestAfterTheLongestWait();
    reveal(
        kivo, recorded, screen, std::move(*readying), held, std::make_shared<StartWhenReleased>(std::move(afterwards)));
}

// `stageBeside`: the staged movie is rendered too, never ahead of the reveal.
void run(const RawKivo& finished, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded,
    RecordingController& controller, bool stageBeside)
{
    // The last picture goes to the reveal alone: what keeps the kivo for longer (the
    // controller, a staging) need not keep a screenful of pixels with it.
    RawKivo kivo = finished;
    const QImage lastPicture = std::exchange(kivo.lastPicture, QImage());
    controller.noteFinished(kivo, recorded);
    // The movie's name less its extension; the name holds dots of its own ("at 10.02.03").
    const QString id = QFileInfo(kivo.movieURL).completeBaseName();
    KivoStore::shared().invalidate(id);
    const bool terminating = controller.isTerminating();
    // A pointer track the folder refused is said in the failure the stop shows, once: the
    // staging beside must not raise it again after the person answered that failure.
    const std::optional<KivoFailure> shown = failure ? RecordingController::withUnwrittenTrack(kivo, failure) : failure;
    const bool trackSaid = shown != failure;
    std::function<void()> stage;
    if (stageBeside) {
        // The editor holding the kivo open keeps its raw original: edits are being made to it.
        stage = controller.stageBeside(
            kivo, [id] { return MainWindow4Model::shared().openKivoID() != id; }, trackSaid);
        // A quit waits for what was started before the controller settles.
        if (terminating)
            stage();
    }
    controller.settleAfterKivo(shown);
    if (terminating)
        return;
    present(kivo, lastPicture, failure, recorded, std::move(stage));
}

} // namespace

namespace
{

// Makes the moment's window and the hidden main window for the recording that rolls,
// once the recording is safe from them: on a starved machine, building them (their
// shaders are compiled on the spot) would take the time its first fragment needs to
// reach the disk, and a kill meanwhile would keep nothing. A capture that takes its
// pictures briskly has time to spare; otherwise this waits for that fragment.
void prepareWhenSafe(RecordingController& controller, const std::weak_ptr<CaptureSession>& recording)
{
    constexpr int kAgain = 250; // ms
    constexpr int64_t kBriskPictures = 10; // by the first look, 1.5 s in
    const auto session = controller.captureSession();
    if (controller.phase().kind() != RecordingController::Phase::Kind::rolling || !session
        || session != recording.lock())
        return;
    if (session->appendedFrames() < kBriskPictures && !session->hasWholeFragment()) {
        QTimer::singleShot(kAgain, &controller, [&controller, recording] { prepareWhenSafe(controller, recording); });
        return;
    }
    StagedMomentWindowController::shared().prepare(detail::screenFrame(controller.currentSubject()), false);
    // The main window too, hidden: the editor is made in it while the moment plays
    // and it goes up at the settling with nothing left to build.
    Surfaces::MainWindow4Controller::shared().prepare();
}

// The moment's window and the main window are made while a recording rolls, when the
// main thread has little to do: at the stop they only have to go up. Not at once: the
// start of a recording (or a retake's discarding of the last one) has the main thread first.
void prepareWhileRolling(RecordingController& controller)
{
    constexpr int kAfterTheStart = 1500; // ms
    QObject::connect(&controller, &RecordingController::phaseChanged, &controller, [&controller] {
        if (controller.phase().kind() != RecordingController::Phase::Kind::rolling)
            return;
        QTimer::singleShot(
            kAfterTheStart, &controller, [&controller] { prepareWhenSafe(controller, controller.captureSession()); });
    });
}

} // namespace

void install(RecordingController& controller)
{
    prepareWhileRolling(controller);
    controller.setOnKivoFinished([&controller](const RawKivo& kivo, const std::optional<KivoFailure>& failure,
                                     const CaptureSubject& recorded) { handle(kivo, failure, recorded, controller); });
}

void installStagingBeside(RecordingController& controller)
{
    prepareWhileRolling(controller);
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
