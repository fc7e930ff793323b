#include "live/LiveSession.h"

#include "live/LiveMomentSource.h"
#include "live/LiveStageRenderer.h"
#include "platform/input/GlobalInput.h"
#include "platform/log/Log.h"
#include "platform/tasks/FreedMemory.h"
#include "platform/tasks/Uptime.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace
{

const QString kChecking = QStringLiteral("Checking you can go live");
const QString kOpening = QStringLiteral("Opening your screen");
const QString kSending = QStringLiteral("Sending the first frame to Kivo Camera");

QString failureSentence(const KivoFailure& failure)
{
    return failure.headline() + QLatin1Char(' ') + failure.body();
}

} // namespace

LiveSession::LiveSession(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , monitor_(MonitorSink::make())
    , switches_(std::make_shared<LiveSwitches>())
    , cameraBox_(std::make_shared<LiveFrameBox>())
    , inputs_(std::make_shared<LiveInputBus>())
{
    const LiveSwitches::State state = switches_->state();
    bubbleOn_ = state.bubble;
    zoomOnClicks_ = state.zoomOnClicks;
}

LiveSession::~LiveSession()
{
    ++generation_;
    const std::shared_ptr<ScreenCapture> capture = std::exchange(capture_, nullptr);
    tearDown();
    if (capture)
        capture->stopPresenting([] {});
}

LiveSession& LiveSession::shared()
{
    static LiveSession* session = new LiveSession(Environment::app());
    return *session;
}

template <class T> void LiveSession::publish(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void LiveSession::setPhase(const LivePhase& phase)
{
    publish(phase_, phase);
}

void LiveSession::setStep(const std::optional<QString>& step)
{
    publish(step_, step);
}

LiveSession::Admission LiveSession::admit() const
{
    switch (environment_.recorderPhase().kind()) {
    case RecordingController::Phase::Kind::starting:
    case RecordingController::Phase::Kind::rolling:
        return Admission::refused(QStringLiteral(
            "A kivo is rolling. Stop it first, then go live. The stream and the recording share one capture."));
    case RecordingController::Phase::Kind::staging:
        return Admission::refused(QStringLiteral(
            "Your kivo is still being finished. Go live again in a moment, when it is in your library."));
    case RecordingController::Phase::Kind::idle:
    case RecordingController::Phase::Kind::failed:
        break;
    }
    return Admission::admitted();
}

void LiveSession::goLive(const CaptureSubject& subject)
{
    if (phase_.isLive())
        return;
    const uint64_t generation = ++generation_;
    setPhase(LivePhase::preparing());
    setStep(kChecking);

    const Admission admission = admit();
    if (!admission.isAdmitted()) {
        setPhase(LivePhase::trouble(admission.sentence()));
        setStep(std::nullopt);
        return;
    }

    const KivoLook look = environment_.look();
    capture_ = environment_.makeCapture();
    pipeline_ = std::make_unique<LivePipeline>(LiveFormat::standard(), environment_.makeClock());

    quality_ = LiveQuality::full;
    ladder_ = DegradeLadder {};
    ladder_.extras = DegradeLadder::extrasFor(look.zoomBlur, look.clickRings);
    overranAtLastSample_ = 0;
    switches_->setMotionEffects(true);

    startCameraIfWanted();
    setStep(kOpening);

    const std::shared_ptr<ScreenCapture> started = capture_;
    QPointer<LiveSession> self(this);
    started->startPresenting(
        subject, pipeline_->screenBox(),
        [self, generation](const KivoFailure& failure) {
            // Only the stream of the current go-live may end it.
            if (self && self->generation_ == generation)
                self->streamDied(failure);
        },
        [self, generation, subject, look, started](std::optional<ScreenCapture::StartFailure> failure) {
            if (!self) {
                if (!failure)
                    started->stopPresenting([] {});
                return;
            }
            self->screenOpened(generation, subject, look, started, std::move(failure));
        });
}

void LiveSession::screenOpened(uint64_t generation, const CaptureSubject&, const KivoLook& look,
    const std::shared_ptr<ScreenCapture>& started, std::optional<ScreenCapture::StartFailure> failure)
{
    // Stopped, and perhaps gone live again, while the screen opened: everything now in
    // the session belongs to a later call. This call stops its own stream and nothing else.
    if (generation != generation_ || phase_.kind() != LivePhase::Kind::preparing) {
        if (!failure)
            started->stopPresenting([] {});
        return;
    }
    if (failure) {
        const QString sentence = std::holds_alternative<KivoFailure>(*failure)
            ? failureSentence(std::get<KivoFailure>(*failure))
            : QStringLiteral("Kivo could not open your screen: ") + std::get<QString>(*failure);
        tearDown();
        setPhase(LivePhase::trouble(sentence));
        setStep(std::nullopt);
        return;
    }

    const std::optional<QString> wallpaper = look.backdrop == KivoLook::Backdrop::desk && environment_.wallpaperURL
        ? environment_.wallpaperURL()
        : std::nullopt;
    const QSizeF canvas = pipeline_->format().canvas;
    const StageSpec spec = look.stageSpec();
    auto source = std::make_shared<LiveMomentSource>();
    source->dressFor(spec);
    source->cameraBox = cameraBox_;
    source->switches = switches_;
    source->inputs = inputs_;

    LivePipeline::SceneBundle scene;
    scene.renderer = std::make_shared<StageRenderer>(LiveStageRenderer::renderer(look, canvas, wallpaper));
    scene.momentSource = source;
    scene.usesScreen = true;

    setStep(kSending);
    cameraSink_ = environment_.makeCameraSink();
    std::vector<std::shared_ptr<LiveFrameSink>> sinks { monitor_ };
    if (cameraSink_)
        sinks.push_back(cameraSink_);
    pipeline_->start(std::move(scene), std::move(sinks));
    installEventMonitors();
    startHealthTimer();
}

void LiveSession::stopLive()
{
    const uint64_t generation = ++generation_;
    const std::shared_ptr<ScreenCapture> capture = std::exchange(capture_, nullptr);
    tearDown();
    const auto finish = [this, generation] {
        if (generation != generation_)
            return; // a later go-live or stop owns the state now
        setPhase(LivePhase::off());
        setStep(std::nullopt);
        publish(sinkRows_, {});
    };
    if (!capture) {
        finish();
        return;
    }
    QPointer<LiveSession> self(this);
    capture->stopPresenting([self, finish] {
        if (self)
            finish();
    });
}

void LiveSession::streamDied(const KivoFailure& failure)
{
    ++generation_;
    const std::shared_ptr<ScreenCapture> capture = std::exchange(capture_, nullptr);
    tearDown();
    if (capture)
        capture->stopPresenting([] {});
    publish(sinkRows_, {});
    setPhase(LivePhase::trouble(failureSentence(failure)));
    setStep(std::nullopt);
}

void LiveSession::tearDown()
{
    if (healthTimer_) {
        healthTimer_->stop();
        healthTimer_->deleteLater();
        healthTimer_ = nullptr;
    }
    removeEventMonitors();
    const bool ran = pipeline_ != nullptr;
    if (pipeline_) {
        pipeline_->stop();
        pipeline_.reset();
    }
    cameraSink_.reset();
    capture_.reset();
    stopCamera();
    // The pipeline's frames were allocated on its threads, which have stopped: off air,
    // what they freed goes back to the system, not to the allocator's keeping.
    if (ran)
        platform::tasks::giveBackFreedMemory();
    publish(qualityNote_, {});
    publish(sendingToKivoCamera_, false);
    publish(kivoCameraProblem_, {});
}

void LiveSession::setBubble(bool on)
{
    switches_->setBubble(on);
    publish(bubbleOn_, on);
    if (!phase_.isLive())
        return;
    if (on && !camera_)
        startCameraIfWanted();
    else if (!on)
        stopCamera();
}

void LiveSession::setZoomOnClicks(bool on)
{
    switches_->setZoomOnClicks(on);
    publish(zoomOnClicks_, on);
}

void LiveSession::startCameraIfWanted()
{
    if (!switches_->state().bubble)
        return;
    if (!environment_.cameraAccess || !environment_.cameraAccess())
        return;
    std::unique_ptr<Camera> camera = environment_.makeCamera ? environment_.makeCamera() : nullptr;
    if (camera && camera->startLive(cameraBox_)) {
        camera_ = std::move(camera);
        publish(activeCameraName_, camera_->deviceName());
    }
    if (cameraRetryTimer_)
        cameraRetryTimer_->deleteLater();
    cameraRetryTimer_ = new QTimer(this);
    cameraRetryTimer_->setInterval(int(cameraRetryInterval * 1000));
    connect(cameraRetryTimer_, &QTimer::timeout, this, &LiveSession::retryCameraIfStale);
    cameraRetryTimer_->start();
}

void LiveSession::retryCameraIfStale()
{
    if (!phase_.isLive() || !switches_->state().bubble)
        return;
    const LiveFrameBox::Snapshot picture = cameraBox_->snapshot();
    if (picture.buffer && picture.arrivedAtUptime
        && platform::tasks::uptimeSeconds() - *picture.arrivedAtUptime <= cameraFreshness)
        return;
    const bool access = environment_.cameraAccess && environment_.cameraAccess();
    if (!camera_ && !access)
        return;
    if (camera_)
        camera_->stopLive();
    std::unique_ptr<Camera> camera = environment_.makeCamera ? environment_.makeCamera() : nullptr;
    if (camera && camera->startLive(cameraBox_))
        camera_ = std::move(camera);
    else
        camera_.reset();
    publish(activeCameraName_, camera_ ? camera_->deviceName() : std::nullopt);
}

void LiveSession::stopCamera()
{
    if (cameraRetryTimer_) {
        cameraRetryTimer_->stop();
        cameraRetryTimer_->deleteLater();
        cameraRetryTimer_ = nullptr;
    }
    if (camera_)
        camera_->stopLive();
    camera_.reset();
    publish(activeCameraName_, {});
    cameraBox_->clear();
}

void LiveSession::startHealthTimer()
{
    if (healthTimer_)
        healthTimer_->deleteLater();
    healthTimer_ = new QTimer(this);
    healthTimer_->setInterval(int(healthInterval * 1000));
    connect(healthTimer_, &QTimer::timeout, this, &LiveSession::refreshHealth);
    healthTimer_->start();
}

QString LiveSession::sentence(const LiveSinkHealth& health)
{
    switch (health.kind()) {
    case LiveSinkHealth::Kind::running:
        return health.dropped() == 0
            ? QStringLiteral("Live.")
            : QStringLiteral("Live · ") + QString::number(health.dropped()) + QStringLiteral(" dropped.");
    case LiveSinkHealth::Kind::degraded:
    case LiveSinkHealth::Kind::failed:
        return health.sentence();
    case LiveSinkHealth::Kind::idle:
        return QStringLiteral("Not running.");
    case LiveSinkHealth::Kind::opening:
        return QStringLiteral("Starting, no frame delivered yet.");
    }
    return {};
}

void LiveSession::refreshHealth()
{
    if (!pipeline_)
        return;
    std::vector<SinkRow> rows;
    for (const LivePipeline::SinkHealth& sink : pipeline_->sinkHealths())
        rows.push_back({ sink.name, sentence(sink.health) });
    publish(sinkRows_, rows);

    const LivePipeline::Stats stats = pipeline_->stats();
    if (phase_.kind() == LivePhase::Kind::preparing && stats.framesDelivered > 0) {
        setPhase(LivePhase::onAir());
        setStep(std::nullopt);
    }

    // The stream may be on air through the monitor while Kivo Camera gets nothing: the
    // camera is claimed only while its sink takes frames, and its trouble is published.
    const LiveSinkHealth camera = cameraSink_ ? cameraSink_->health() : LiveSinkHealth::idle();
    const bool flowing
        = camera.kind() == LiveSinkHealth::Kind::running || camera.kind() == LiveSinkHealth::Kind::degraded;
    publish(sendingToKivoCamera_, flowing);
    const bool troubled
        = camera.kind() == LiveSinkHealth::Kind::failed || camera.kind() == LiveSinkHealth::Kind::degraded;
    publish(kivoCameraProblem_, troubled ? std::optional<QString>(camera.sentence()) : std::nullopt);

    const int overruns = stats.backpressure.renderOverran - overranAtLastSample_;
    overranAtLastSample_ = stats.backpressure.renderOverran;
    if (const auto step = ladder_.advance(overruns, healthInterval)) {
        quality_ = step->quality;
        publish(qualityNote_, std::optional<QString>(step->sentence));
        platform::log::write(QStringLiteral("Kivo: ") + step->sentence);
        pipeline_->setRate(quality_ == LiveQuality::full ? 60 : 30);
        switches_->setMotionEffects(quality_ != LiveQuality::minimalEffects);
        if (quality_ == LiveQuality::full)
            publish(qualityNote_, {});
    }
}

std::optional<std::pair<double, double>> LiveSession::unitPoint(QPointF point, const QRectF& frame)
{
    if (!(frame.width() > 0) || !(frame.height() > 0))
        return std::nullopt;
    // X11's global coordinates run downwards like the subject frame's: no flip.
    return std::make_pair((point.x() - frame.left()) / frame.width(), (point.y() - frame.top()) / frame.height());
}

std::optional<std::pair<double, double>> LiveSession::unitPointer() const
{
    if (!capture_ || !environment_.pointerLocation)
        return std::nullopt;
    const std::optional<QRectF> frame = capture_->subjectFrame();
    const std::optional<QPointF> pointer = environment_.pointerLocation();
    if (!frame || !pointer)
        return std::nullopt;
    return unitPoint(*pointer, *frame);
}

void LiveSession::notePointer(QPointF at)
{
    if (!capture_)
        return;
    const std::optional<QRectF> frame = capture_->subjectFrame();
    const auto unit = frame ? unitPoint(at, *frame) : std::nullopt;
    if (unit && std::isfinite(unit->first) && std::isfinite(unit->second))
        inputs_->setPointer(unit->first, unit->second);
}

void LiveSession::noteClick(QPointF at)
{
    notePointer(at);
    if (!capture_)
        return;
    const std::optional<QRectF> frame = capture_->subjectFrame();
    const auto unit = frame ? unitPoint(at, *frame) : std::nullopt;
    if (unit && unit->first >= 0 && unit->first <= 1 && unit->second >= 0 && unit->second <= 1)
        inputs_->postClick(unit->first, unit->second);
}

// The input layer leaves out moves and presses over Kivo's own windows, so a click on
// the live bar neither moves the cursor nor rings.
void LiveSession::installEventMonitors()
{
    removeEventMonitors();
    if (environment_.globalMonitors) {
        if (auto input = platform::input::GlobalInput::shared()) {
            QPointer<LiveSession> self(this);
            eventMonitors_.push_back((*input)->addMotionMonitor([self](QPointF at) {
                if (self)
                    self->notePointer(at);
            }));
            eventMonitors_.push_back((*input)->addButtonMonitor([self](int button, QPointF at) {
                if (self && button == 1)
                    self->noteClick(at);
            }));
        } else {
            platform::log::write(QStringLiteral("Kivo: the live stream cannot follow the pointer: ") + input.error());
        }
    }
    if (environment_.pointerLocation)
        if (const std::optional<QPointF> pointer = environment_.pointerLocation())
            notePointer(*pointer);
}

void LiveSession::removeEventMonitors()
{
    if (!eventMonitors_.empty())
        if (auto input = platform::input::GlobalInput::shared())
            for (const int token : eventMonitors_)
                (*input)->removeMonitor(token);
    eventMonitors_.clear();
}
