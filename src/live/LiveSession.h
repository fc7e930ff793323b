#pragma once

#include "capture/CaptureSubject.h"
#include "capture/KivoFailure.h"
#include "edit/KivoLook.h"
#include "live/DegradeLadder.h"
#include "live/LiveClock.h"
#include "live/LiveFrameSink.h"
#include "live/LiveInputBus.h"
#include "live/LivePipeline.h"
#include "live/MonitorSink.h"
#include "live/values/LiveFrameBox.h"
#include "recording/RecordingController.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QTimer;

// Where going live stands, as the live bar and the menu-bar item show it.
class LivePhase
{
public:
    enum class Kind { trouble, off, preparing, onAir };

    LivePhase() = default; // off
    // Going live failed or stopped on its own; the whole sentence shown to the person.
    static LivePhase trouble(const QString& sentence) { return LivePhase(Kind::trouble, sentence); }
    static LivePhase off() { return LivePhase(Kind::off); }
    // Going live has begun; no frame has been delivered yet.
    static LivePhase preparing() { return LivePhase(Kind::preparing); }
    // At least one frame has been delivered.
    static LivePhase onAir() { return LivePhase(Kind::onAir); }

    Kind kind() const { return kind_; }
    const QString& sentence() const { return sentence_; }
    bool isLive() const { return kind_ == Kind::preparing || kind_ == Kind::onAir; }
    bool operator==(const LivePhase&) const = default;

private:
    explicit LivePhase(Kind kind, QString sentence = {})
        : kind_(kind)
        , sentence_(std::move(sentence))
    {
    }
    Kind kind_ = Kind::off;
    QString sentence_;
};

// The one controller of going live: checks that going live is allowed, opens the
// screen, runs the live pipeline into the monitor and the virtual camera, runs the
// camera for the bubble, follows the pointer and clicks of the whole display, and every
// half second turns the pipeline's state into its phase, its quality note and one row
// per sink. A main-thread object: every call, timer and answer runs on the main thread.
class LiveSession : public QObject
{
    Q_OBJECT

public:
    struct SinkRow {
        QString name;
        QString sentence;
        bool operator==(const SinkRow&) const = default;
    };

    class Admission
    {
    public:
        static Admission admitted() { return Admission(std::nullopt); }
        static Admission refused(const QString& sentence) { return Admission(sentence); }
        bool isAdmitted() const { return !refusal_; }
        QString sentence() const { return refusal_.value_or(QString()); }
        bool operator==(const Admission&) const = default;

    private:
        explicit Admission(std::optional<QString> refusal)
            : refusal_(std::move(refusal))
        {
        }
        std::optional<QString> refusal_;
    };

    // The screen capture of one go-live.
    class ScreenCapture
    {
    public:
        // Why the screen did not open: a failure Kivo knows, or another error's description.
        using StartFailure = std::variant<KivoFailure, QString>;
        virtual ~ScreenCapture() = default;
        // Puts every picture of the subject into `tap`. `done` runs once on the main thread
        // with nothing when the stream runs; `onEnded` runs on the main thread, at most
        // once, when the running stream later stops on its own.
        virtual void startPresenting(const CaptureSubject& subject, std::shared_ptr<LiveFrameBox> tap,
            std::function<void(const KivoFailure&)> onEnded, std::function<void(std::optional<StartFailure>)> done)
            = 0;
        // Stops the stream, also one whose start has not answered yet; `done` runs on
        // the main thread once it has stopped.
        virtual void stopPresenting(std::function<void()> done) = 0;
        // The presented subject's frame in global display points (origin top left);
        // none when not presenting.
        virtual std::optional<QRectF> subjectFrame() const = 0;
    };

    // The camera that feeds the bubble.
    class Camera
    {
    public:
        virtual ~Camera() = default;
        // Starts it without recording, every picture into `box`; false when it cannot run.
        virtual bool startLive(std::shared_ptr<LiveFrameBox> box) = 0;
        // Stops it, unless it is recording a movie.
        virtual void stopLive() = 0;
        virtual std::optional<QString> deviceName() const = 0;
    };

    // What the session asks of the rest of Kivo. `app()` is the running Kivo's; tests
    // put stand-ins in its place.
    struct Environment {
        std::function<RecordingController::Phase()> recorderPhase;
        // The look to stream with.
        std::function<KivoLook()> look;
        std::function<std::shared_ptr<ScreenCapture>()> makeCapture;
        std::function<std::unique_ptr<Camera>()> makeCamera;
        // Whether camera access is granted; never asks.
        std::function<bool()> cameraAccess;
        // The virtual camera's sink, new for every go-live.
        std::function<std::shared_ptr<LiveFrameSink>()> makeCameraSink;
        std::function<std::shared_ptr<LiveClock>()> makeClock;
        // The pointer in global display points; none when the display cannot say.
        std::function<std::optional<QPointF>()> pointerLocation;
        // The desktop picture, for a look whose backdrop is the desk.
        std::function<std::optional<QString>()> wallpaperURL;
        // Whether to follow the pointer and clicks of the whole display (the X input layer).
        bool globalMonitors = true;

        static Environment app();
    };

    // Seconds between two health checks, and between two tries to revive the camera.
    static constexpr double healthInterval = 0.5;
    static constexpr double cameraRetryInterval = 3.0;
    // A camera picture older than this counts as missing.
    static constexpr double cameraFreshness = 1.0;

    explicit LiveSession(Environment environment, QObject* parent = nullptr);
    ~LiveSession() override;

    // The session of the running Kivo, made on first use on the main thread.
    static LiveSession& shared();

    // Published state; `changed` follows every change of any of it.
    const LivePhase& phase() const { return phase_; }
    // What preparing is doing now.
    const std::optional<QString>& step() const { return step_; }
    bool bubbleOn() const { return bubbleOn_; }
    bool zoomOnClicks() const { return zoomOnClicks_; }
    const std::vector<SinkRow>& sinkRows() const { return sinkRows_; }
    // The quality ladder's sentence while the stream runs below full quality.
    const std::optional<QString>& qualityNote() const { return qualityNote_; }
    const std::optional<QString>& activeCameraName() const { return activeCameraName_; }
    // Whether Kivo Camera is taking the frames now: only then may a view say that the
    // stream goes to Kivo Camera.
    bool sendingToKivoCamera() const { return sendingToKivoCamera_; }
    // The virtual camera sink's sentence while it fails or limps; none while it runs well.
    const std::optional<QString>& kivoCameraProblem() const { return kivoCameraProblem_; }

    // Starts going live; returns at once. A second call while live does nothing.
    void goLive(const CaptureSubject& subject);
    // Ends going live; the phase turns off once the screen has stopped presenting.
    void stopLive();
    void setBubble(bool on);
    // The live bar writes the zoom switch here: the switches first, then the published value.
    void setZoomOnClicks(bool on);

    Admission admit() const;

    // The sentence of a sink's row.
    static QString sentence(const LiveSinkHealth& health);
    // A point in global display points as unit coordinates of `frame`; none for an empty frame.
    static std::optional<std::pair<double, double>> unitPoint(QPointF point, const QRectF& frame);
    // The pointer in unit coordinates of the presented subject; none while not presenting.
    std::optional<std::pair<double, double>> unitPointer() const;

    // Shared with the render queue and the live preview.
    const std::shared_ptr<MonitorSink>& monitor() const { return monitor_; }
    const std::shared_ptr<LiveSwitches>& switches() const { return switches_; }
    const std::shared_ptr<LiveInputBus>& inputs() const { return inputs_; }
    const std::shared_ptr<LiveFrameBox>& cameraBox() const { return cameraBox_; }
    // The running pipeline, for tests and the preview; null while not live.
    LivePipeline* pipeline() const { return pipeline_.get(); }
    LiveQuality quality() const { return quality_; }

    // One health check, as the half-second timer runs it.
    void refreshHealth();

signals:
    void changed();

private:
    void setPhase(const LivePhase& phase);
    void setStep(const std::optional<QString>& step);
    void screenOpened(uint64_t generation, const CaptureSubject& subject, const KivoLook& look,
        const std::shared_ptr<ScreenCapture>& started, std::optional<ScreenCapture::StartFailure> failure);
    void streamDied(const KivoFailure& failure);
    void tearDown();
    void startCameraIfWanted();
    void retryCameraIfStale();
    void stopCamera();
    void startHealthTimer();
    void installEventMonitors();
    void removeEventMonitors();
    void notePointer(QPointF at);
    void noteClick(QPointF at);
    template <class T> void publish(T& field, const T& value);

    Environment environment_;

    LivePhase phase_ = LivePhase::off();
    std::optional<QString> step_;
    bool bubbleOn_ = true;
    bool zoomOnClicks_ = true;
    std::vector<SinkRow> sinkRows_;
    std::optional<QString> qualityNote_;
    std::optional<QString> activeCameraName_;
    bool sendingToKivoCamera_ = false;
    std::optional<QString> kivoCameraProblem_;

    std::shared_ptr<MonitorSink> monitor_;
    std::shared_ptr<LiveSwitches> switches_;
    std::shared_ptr<ScreenCapture> capture_;
    std::unique_ptr<LivePipeline> pipeline_;
    std::shared_ptr<LiveFrameSink> cameraSink_;
    std::unique_ptr<Camera> camera_;
    std::shared_ptr<LiveFrameBox> cameraBox_;
    std::shared_ptr<LiveInputBus> inputs_;
    std::vector<int> eventMonitors_;
    QTimer* healthTimer_ = nullptr;
    QTimer* cameraRetryTimer_ = nullptr;
    DegradeLadder ladder_;
    LiveQuality quality_ = LiveQuality::full;
    int overranAtLastSample_ = 0;
    // One number per goLive and stopLive: an answer that arrives for an older one finds
    // a newer number and stops what its own call started instead of going on.
    uint64_t generation_ = 0;
};
