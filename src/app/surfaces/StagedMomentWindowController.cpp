#include "app/surfaces/StagedMomentWindowController.h"

#include "platform/log/Log.h"
#include "platform/tasks/MainThread.h"
#include "ui/recording/StagedMomentStage.h"
#include "ui/recording/qml/RecordingViews.h"
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace Surfaces
{

namespace
{

// A window mapped over the screen is told more than once that it is exposed, and Qt's
// threaded render loop holds the main thread at each until a whole frame is drawn: a
// second full-screen frame on a busy desktop, with the moment's beats waiting. An exposure
// after the first only asks for a frame, as any change does.
class ExposedOnce final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose)
            return false;
        auto* window = qobject_cast<QQuickWindow*>(watched);
        if (!window)
            return false;
        if (!window->isExposed()) {
            exposed_ = false;
            return false;
        }
        if (!exposed_) {
            exposed_ = true;
            return false;
        }
        window->update();
        return true;
    }

private:
    bool exposed_ = false;
};

} // namespace

StagedMomentWindowController& StagedMomentWindowController::shared()
{
    static auto* controller = new StagedMomentWindowController;
    return *controller;
}

StagedMomentWindowController::StagedMomentWindowController()
    : compositing([] { return DesktopWatch::shared().compositing(); })
{
}

bool StagedMomentWindowController::seeThrough() const
{
    return compositing && compositing();
}

std::optional<StagedMomentWindowController::Made> StagedMomentWindowController::make(
    const QRectF& frame, bool seeThrough)
{
    const QScreen* screen = QGuiApplication::screenAt(frame.center().toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 2;
    auto stage = std::make_shared<StagedMomentStage>(scale, !seeThrough);
    RecordingViews::prepare(surfaceEngine());
    std::shared_ptr<QQuickWindow> panel(
        makeQuickSurface(RecordingViews::url(QStringLiteral("StagedMomentView")).toString(), frame.size().toSize(),
            { { QStringLiteral("stage"), QVariant::fromValue(static_cast<QObject*>(stage.get())) } }));
    if (!panel)
        return std::nullopt;
    prepareSurface(*panel, SurfaceKind::overlay, true);
    panel->installEventFilter(new ExposedOnce(panel.get()));
    panel->setTitle(QStringLiteral("Kivo"));
    if (!seeThrough)
        panel->setColor(Qt::black);
    panel->setGeometry(frame.toRect());
    return Made { std::move(stage), std::move(panel) };
}

void StagedMomentWindowController::prepare(const QRectF& screenFrame, bool putUp)
{
    const bool clear = seeThrough();
    if (!prepared_ || prepared_->frame != screenFrame.toRect() || prepared_->seeThrough != clear) {
        dropPrepared();
        auto made = make(screenFrame, clear);
        if (!made)
            return;
        prepared_ = Prepared { std::move(*made), screenFrame.toRect(), clear };
    }
    // An opaque window put up before its picture would black the screen out; it is only
    // made ready.
    if (putUp && clear)
        showSurface(*prepared_->made.panel, false);
}

void StagedMomentWindowController::dropPrepared()
{
    auto prepared = std::exchange(prepared_, std::nullopt);
    if (!prepared)
        return;
    prepared->made.panel->hide();
    // Let go after the current call, as a moment's window is in `close`.
    auto made = std::make_shared<Made>(std::move(prepared->made));
    QTimer::singleShot(0, QCoreApplication::instance(), [made]() mutable {
        if (QCoreApplication::closingDown())
            new std::shared_ptr<Made>(std::move(made));
        else
            made.reset();
    });
}

void StagedMomentWindowController::show(StagedMoment::Request request)
{
    auto prepared = std::exchange(prepared_, std::nullopt);
    close();
    const bool seeThrough = this->seeThrough();

    // Without a compositor there is no flying over the desktop: the moment fades where
    // it is and the editor takes over.
    if (!seeThrough)
        request.previewArea = [] { return std::optional<QRectF>(); };
    const quint64 moment = ++shown_;
    const auto own = request.onHandOver;
    const auto leave = std::exchange(request.leaveAfterHandOver, nullptr);
    request.onHandOver = [own, moment, leave](double outputTime) {
        if (own)
            own(outputTime);
        const auto closeThisMoment = [moment] {
            auto& controller = shared();
            if (controller.shown_ == moment)
                controller.close();
        };
        if (leave)
            leave(closeThisMoment);
        else
            closeThisMoment();
    };

    std::optional<Made> made;
    if (prepared && prepared->frame == request.screenFrame.toRect() && prepared->seeThrough == seeThrough)
        made = std::move(prepared->made);
    else
        made = make(request.screenFrame, seeThrough);
    if (!made) {
        platform::log::write(
            QStringLiteral("Kivo: the staged moment could not get a layer to draw in; opening the editor directly."));
        // The editor still opens, at the start of the kivo.
        if (request.onSettle)
            request.onSettle();
        if (own)
            own(0);
        return;
    }
    auto [stage, panel] = std::move(*made);
    panel_ = panel;
    stage_ = stage;
    choreographer = std::make_shared<StagedMoment::Choreographer>(
        *stage, std::move(request), StagedMoment::Timeline::standard(), clock ? clock : StagedMoment::Clock::runLoop());
    showSurface(*panel, false);
    // The moment plays from the stop: what the editor still makes is taken by it when ready.
    startMoment(*panel);
}

void StagedMomentWindowController::startMoment(QQuickWindow& panel)
{
    // The moment's own clock runs from here; its first frame is told on that clock, so
    // that how late it came to the screen can be read beside the beats.
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(
        &panel, &QQuickWindow::frameSwapped, &panel,
        [once, since] {
            QObject::disconnect(*once);
            const double at = since->nsecsElapsed() / 1e9;
            platform::tasks::onMainThread([at] {
                platform::log::write(
                    QStringLiteral("Kivo moment: its first frame is on screen at %1 s.").arg(at, 0, 'f', 2));
            });
        },
        Qt::DirectConnection);
    panel.update();
    choreographer->start();
}

void StagedMomentWindowController::close()
{
    dropPrepared();
    auto choreographer = std::move(this->choreographer);
    this->choreographer = nullptr;
    if (choreographer)
        choreographer->cancel();
    auto panel = std::move(panel_);
    auto stage = std::move(stage_);
    if (panel)
        panel->hide();
    if (!choreographer && !panel && !stage)
        return;
    // Let go after the current call: the choreographer may be what called us, and the
    // view reads the stage until its window is gone.
    struct Leftovers {
        std::shared_ptr<StagedMoment::Choreographer> choreographer;
        std::shared_ptr<QQuickWindow> panel;
        std::shared_ptr<StagedMomentStage> stage;
        ~Leftovers()
        {
            choreographer.reset();
            // A window is not taken down while the application itself is: the process
            // is ending and takes it along.
            if (QCoreApplication::closingDown()) {
                new std::shared_ptr<QQuickWindow>(std::move(panel));
                new std::shared_ptr<StagedMomentStage>(std::move(stage));
                return;
            }
            panel.reset();
            stage.reset();
        }
    };
    auto leftovers = std::make_shared<Leftovers>(Leftovers { choreographer, panel, stage });
    QTimer::singleShot(0, QCoreApplication::instance(), [leftovers]() mutable { leftovers.reset(); });
}

} // namespace Surfaces
