#pragma once
// A live session with stand-ins for the screen capture and Kivo Camera's sink, a clock
// stepped by hand, and the real pipeline, renderer and monitor between them: a session
// a test can take through its phases.

#include "live/LiveSession.h"

#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace live_test
{

// A screen capture whose start the test answers; it puts one picture into its tap.
class StandInCapture final : public LiveSession::ScreenCapture
{
public:
    void startPresenting(const CaptureSubject&, std::shared_ptr<LiveFrameBox> tap,
        std::function<void(const KivoFailure&)>, std::function<void(std::optional<StartFailure>)> done) override
    {
        tap_ = std::move(tap);
        done_ = std::move(done);
    }
    void stopPresenting(std::function<void()> done) override
    {
        presenting = false;
        QTimer::singleShot(0, [done] { done(); });
    }
    std::optional<QRectF> subjectFrame() const override
    {
        return presenting ? std::optional<QRectF>(QRectF(0, 0, 1920, 1080)) : std::nullopt;
    }
    // Answers the start as the real capture would.
    void open(std::optional<StartFailure> failure = std::nullopt)
    {
        if (!done_)
            return;
        if (!failure) {
            presenting = true;
            QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            screen.fill(QColor(40, 120, 160));
            tap_->put(screen, 1.0);
        }
        std::exchange(done_, nullptr)(failure);
    }
    bool presenting = false;

private:
    std::shared_ptr<LiveFrameBox> tap_;
    std::function<void(std::optional<StartFailure>)> done_;
};

// Kivo Camera's sink: takes every frame, with the health the test sets.
class StandInCameraSink final : public LiveFrameSink
{
public:
    QString name() const override { return QStringLiteral("Virtual camera"); }
    LiveSinkHealth health() const override { return state; }
    int buffersHeld() const override { return 0; }
    std::expected<void, QString> open(const LiveFormat&) override { return {}; }
    void consume(const LiveFrame&) override { }
    void close() override { }
    LiveSinkHealth state = LiveSinkHealth::running(0);
};

class LiveStage
{
public:
    LiveStage()
    {
        LiveSession::Environment environment;
        environment.recorderPhase = [] { return RecordingController::Phase::idle(); };
        environment.look = [] { return KivoLook::standard; };
        environment.makeCapture = [this] {
            capture = std::make_shared<StandInCapture>();
            return capture;
        };
        environment.makeCamera = [] { return std::unique_ptr<LiveSession::Camera>(); };
        environment.cameraAccess = [] { return false; };
        environment.makeCameraSink = [this] {
            cameraSink = std::make_shared<StandInCameraSink>();
            cameraSink->state = cameraHealth;
            return cameraSink;
        };
        environment.makeClock = [this] {
            clock = std::make_shared<SteppedLiveClock>();
            return clock;
        };
        environment.pointerLocation = [] { return std::optional<QPointF>(QPointF(960, 540)); };
        environment.globalMonitors = false;
        session = std::make_unique<LiveSession>(environment);
    }

    void prepare() { session->goLive(CaptureSubject::display()); }

    // Through an opened screen and `frames` delivered frames.
    void goOnAir(int frames = 1)
    {
        if (session->phase() != LivePhase::preparing())
            prepare();
        capture->open();
        ASSERT_NE(session->pipeline(), nullptr);
        for (int i = 0; i < frames; ++i)
            clock->step();
        session->refreshHealth();
        ASSERT_EQ(session->phase(), LivePhase::onAir());
    }

    // Ends in trouble: the screen would not open.
    void failToOpen()
    {
        if (session->phase() != LivePhase::preparing())
            prepare();
        capture->open(LiveSession::ScreenCapture::StartFailure(QStringLiteral("The display went away.")));
    }

    LiveSinkHealth cameraHealth = LiveSinkHealth::running(0);
    std::shared_ptr<StandInCapture> capture;
    std::shared_ptr<StandInCameraSink> cameraSink;
    std::shared_ptr<SteppedLiveClock> clock;
    std::unique_ptr<LiveSession> session;
};

} // namespace live_test
