// The live session's phases with stand-ins for the screen capture, the camera and
// Kivo Camera's sink, a clock stepped by hand and the real pipeline and monitor between them.

#include "live/LiveSession.h"

#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "platform/log/Log.h"
#include "platform/tasks/FreedMemory.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

using kivo::test::kEventCeiling;

namespace
{

// A screen capture whose start the test answers; it puts one picture into its tap.
class FakeCapture final : public LiveSession::ScreenCapture
{
public:
    struct Pending {
        std::shared_ptr<LiveFrameBox> tap;
        std::function<void(const KivoFailure&)> onEnded;
        std::function<void(std::optional<StartFailure>)> done;
    };

    void startPresenting(const CaptureSubject&, std::shared_ptr<LiveFrameBox> tap,
        std::function<void(const KivoFailure&)> onEnded, std::function<void(std::optional<StartFailure>)> done) override
    {
        pending = Pending { std::move(tap), std::move(onEnded), std::move(done) };
    }
    void stopPresenting(std::function<void()> done) override
    {
        presenting = false;
        ++stops;
        QTimer::singleShot(0, [done] { done(); });
    }
    std::optional<QRectF> subjectFrame() const override
    {
        return presenting ? std::optional<QRectF>(QRectF(100, 50, 800, 400)) : std::nullopt;
    }

    // Answers the start as the real capture would, on the main thread.
    void open(std::optional<StartFailure> failure = std::nullopt)
    {
        ASSERT_TRUE(pending.has_value());
        Pending answered = std::move(*pending);
        pending.reset();
        if (!failure) {
            presenting = true;
            onEnded = answered.onEnded;
            QImage screen(800, 400, QImage::Format_ARGB32_Premultiplied);
            screen.fill(Qt::darkCyan);
            answered.tap->put(screen, 1.0);
        }
        answered.done(failure);
    }

    std::optional<Pending> pending;
    std::function<void(const KivoFailure&)> onEnded;
    bool presenting = false;
    int stops = 0;
};

class FakeCamera final : public LiveSession::Camera
{
public:
    explicit FakeCamera(int* running)
        : running_(running)
    {
    }
    ~FakeCamera() override
    {
        if (started_)
            --*running_;
    }
    bool startLive(std::shared_ptr<LiveFrameBox> box) override
    {
        QImage picture(64, 48, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::yellow);
        box->put(picture, 1e9); // always fresh
        started_ = true;
        ++*running_;
        return true;
    }
    void stopLive() override
    {
        if (std::exchange(started_, false))
            --*running_;
    }
    std::optional<QString> deviceName() const override { return QStringLiteral("Desk Camera"); }

private:
    int* running_;
    bool started_ = false;
};

// Kivo Camera's sink: takes every frame, with the health the test sets.
class FakeCameraSink final : public LiveFrameSink
{
public:
    QString name() const override { return QStringLiteral("Virtual camera"); }
    LiveSinkHealth health() const override { return state; }
    int buffersHeld() const override { return 0; }
    std::expected<void, QString> open(const LiveFormat&) override { return {}; }
    void consume(const LiveFrame&) override
    {
        // A slow sink makes the tick overrun its interval, as a slow render would.
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    void close() override { }
    LiveSinkHealth state = LiveSinkHealth::running(0);
    std::atomic<bool> slow = false;
};

class LiveSessionTest : public ::testing::Test
{
protected:
    LiveSessionTest()
    {
        environment.recorderPhase = [this] { return recorder; };
        environment.look = [] { return KivoLook::standard; };
        environment.makeCapture = [this] {
            captures.push_back(std::make_shared<FakeCapture>());
            return captures.back();
        };
        environment.makeCamera = [this] {
            ++camerasMade;
            return std::make_unique<FakeCamera>(&camerasRunning);
        };
        environment.cameraAccess = [this] { return cameraAccess; };
        environment.makeCameraSink = [this] {
            cameraSink = std::make_shared<FakeCameraSink>();
            cameraSink->state = cameraHealth;
            return cameraSink;
        };
        environment.makeClock = [this] {
            clock = std::make_shared<SteppedLiveClock>();
            return clock;
        };
        environment.pointerLocation = [this] { return std::optional<QPointF>(pointer); };
        environment.globalMonitors = false;
        session = std::make_unique<LiveSession>(environment);
    }

    LiveSession::Environment environment;

    int presentingCount() const
    {
        int count = 0;
        for (const auto& capture : captures)
            count += capture->presenting ? 1 : 0;
        return count;
    }

    // Goes live through an opened screen and one delivered frame.
    void goOnAir()
    {
        session->goLive(CaptureSubject::display());
        captures.back()->open();
        ASSERT_NE(session->pipeline(), nullptr);
        clock->step();
        session->refreshHealth();
        ASSERT_EQ(session->phase(), LivePhase::onAir());
    }

    RecordingController::Phase recorder = RecordingController::Phase::idle();
    bool cameraAccess = true;
    int camerasMade = 0;
    int camerasRunning = 0;
    QPointF pointer { 500, 250 };
    LiveSinkHealth cameraHealth = LiveSinkHealth::running(0);
    std::vector<std::shared_ptr<FakeCapture>> captures;
    std::shared_ptr<FakeCameraSink> cameraSink;
    std::shared_ptr<SteppedLiveClock> clock;
    std::unique_ptr<LiveSession> session;
};

} // namespace

TEST_F(LiveSessionTest, RecordingPhasesAdmitOrRefuse)
{
    const QString rolling
        = "A kivo is rolling. Stop it first, then go live. The stream and the recording share one capture.";
    const QString staging = "Your kivo is still being finished. Go live again in a moment, when it is in your library.";
    const struct {
        RecordingController::Phase recorder;
        LivePhase expected;
    } rows[] = {
        { RecordingController::Phase::starting(), LivePhase::trouble(rolling) },
        { RecordingController::Phase::rolling(), LivePhase::trouble(rolling) },
        { RecordingController::Phase::staging(), LivePhase::trouble(staging) },
        { RecordingController::Phase::failed(KivoFailure::subjectGone()), LivePhase::preparing() },
        { RecordingController::Phase::idle(), LivePhase::preparing() },
    };
    for (const auto& row : rows) {
        recorder = row.recorder;
        const size_t made = captures.size();
        session->goLive(CaptureSubject::display()); // from off or trouble it starts afresh
        EXPECT_EQ(session->phase(), row.expected) << int(row.recorder.kind());
        EXPECT_EQ(captures.size(), made + (row.expected.isLive() ? 1 : 0));
        if (!row.expected.isLive()) {
            EXPECT_EQ(session->step(), std::nullopt);
        }
        session->stopLive();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return session->phase() == LivePhase::off(); }));
    }
}

TEST_F(LiveSessionTest, FromCheckingToOnAirAndOff)
{
    EXPECT_EQ(session->phase(), LivePhase::off());
    EXPECT_TRUE(session->bubbleOn() && session->zoomOnClicks());
    session->goLive(CaptureSubject::display());
    EXPECT_EQ(session->phase(), LivePhase::preparing());
    EXPECT_EQ(session->step(), "Opening your screen");
    EXPECT_EQ(session->activeCameraName(), "Desk Camera");
    session->goLive(CaptureSubject::display()); // a second call does nothing
    EXPECT_EQ(captures.size(), 1u);

    captures[0]->open();
    EXPECT_EQ(session->step(), "Sending the first frame to Kivo Camera");
    ASSERT_NE(session->pipeline(), nullptr);
    EXPECT_TRUE(session->pipeline()->isRunning());
    session->refreshHealth(); // nothing delivered yet
    EXPECT_EQ(session->phase(), LivePhase::preparing());
    EXPECT_EQ(session->sinkRows(),
        std::vector<LiveSession::SinkRow>(
            { { "Monitor", "Starting, no frame delivered yet." }, { "Virtual camera", "Live." } }));

    // The pointer seeded from the display: (500, 250) in the frame (100, 50, 800, 400).
    EXPECT_EQ(session->unitPointer(), std::make_pair(0.5, 0.5));

    clock->step();
    session->refreshHealth();
    EXPECT_EQ(session->phase(), LivePhase::onAir());
    EXPECT_EQ(session->step(), std::nullopt);
    EXPECT_EQ(session->sinkRows().front(), (LiveSession::SinkRow { "Monitor", "Live." }));
    EXPECT_TRUE(session->sendingToKivoCamera());
    EXPECT_EQ(session->kivoCameraProblem(), std::nullopt);

    // Off air, what the pipeline freed goes back to the system.
    const unsigned long long givenBack = platform::tasks::timesFreedMemoryGivenBack();
    session->stopLive();
    EXPECT_EQ(session->pipeline(), nullptr);
    EXPECT_GT(platform::tasks::timesFreedMemoryGivenBack(), givenBack);
    EXPECT_EQ(camerasRunning, 0);
    EXPECT_EQ(session->activeCameraName(), std::nullopt);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return session->phase() == LivePhase::off(); }));
    EXPECT_TRUE(session->sinkRows().empty());
    EXPECT_EQ(presentingCount(), 0);
}

TEST_F(LiveSessionTest, AScreenThatDoesNotOpen)
{
    session->goLive(CaptureSubject::display());
    captures.back()->open(KivoFailure::subjectGone());
    EXPECT_EQ(session->phase(),
        LivePhase::trouble("That window is gone. It closed since you picked it. Nothing was captured and nothing was "
                           "lost. Open New kivo and pick a subject again."));
    EXPECT_EQ(session->step(), std::nullopt);
    EXPECT_EQ(session->pipeline(), nullptr);
    EXPECT_EQ(camerasRunning, 0);

    session->goLive(CaptureSubject::display());
    captures.back()->open(QStringLiteral("the X display went away"));
    EXPECT_EQ(session->phase(), LivePhase::trouble("Kivo could not open your screen: the X display went away"));
}

TEST_F(LiveSessionTest, StoppedWhileTheScreenOpens)
{
    session->goLive(CaptureSubject::display());
    session->stopLive();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return session->phase() == LivePhase::off(); }));
    captures[0]->open(); // the screen opens after all
    EXPECT_EQ(session->phase(), LivePhase::off());
    EXPECT_EQ(session->pipeline(), nullptr);
    EXPECT_EQ(presentingCount(), 0);
}

// Stop, then Go live again, while the first screen still opens: the first call's answer
// stops its own stream and leaves the second call's objects alone.
TEST_F(LiveSessionTest, AStaleOpeningStopsItsOwnStreamOnly)
{
    session->goLive(CaptureSubject::display());
    session->stopLive();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return session->phase() == LivePhase::off(); }));
    session->goLive(CaptureSubject::display());
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(session->step(), "Opening your screen");

    captures[0]->open();
    EXPECT_FALSE(captures[0]->presenting);
    EXPECT_EQ(session->phase(), LivePhase::preparing());
    EXPECT_EQ(session->step(), "Opening your screen");
    EXPECT_FALSE(session->pipeline()->isRunning());

    captures[1]->open();
    EXPECT_TRUE(session->pipeline()->isRunning());
    clock->step();
    session->refreshHealth();
    EXPECT_EQ(session->phase(), LivePhase::onAir());
    EXPECT_EQ(presentingCount(), 1);
    EXPECT_TRUE(captures[1]->presenting);
}

TEST_F(LiveSessionTest, AStreamThatEndsOnItsOwn)
{
    goOnAir();
    captures[0]->onEnded(KivoFailure::subjectGone());
    EXPECT_EQ(session->phase().kind(), LivePhase::Kind::trouble);
    EXPECT_TRUE(session->phase().sentence().startsWith("That window is gone. It closed"));
    EXPECT_TRUE(session->sinkRows().empty());
    EXPECT_EQ(session->pipeline(), nullptr);
    EXPECT_FALSE(captures[0]->presenting);
    EXPECT_EQ(camerasRunning, 0);
}

// On air through the monitor while Kivo Camera gets nothing: the camera is not claimed,
// and its sentence is published.
TEST_F(LiveSessionTest, KivoCameraIsClaimedOnlyWhileItTakesFrames)
{
    const QString missing = "Kivo Camera isn't installed.";
    cameraHealth = LiveSinkHealth::failed(missing);
    goOnAir();
    EXPECT_FALSE(session->sendingToKivoCamera());
    EXPECT_EQ(session->kivoCameraProblem(), missing);
    EXPECT_EQ(session->sinkRows().back(), (LiveSession::SinkRow { "Virtual camera", missing }));

    cameraSink->state = LiveSinkHealth::running(3);
    session->refreshHealth();
    EXPECT_TRUE(session->sendingToKivoCamera());
    EXPECT_EQ(session->kivoCameraProblem(), std::nullopt);
    EXPECT_EQ(session->sinkRows().back(), (LiveSession::SinkRow { "Virtual camera", "Live · 3 dropped." }));

    cameraSink->state = LiveSinkHealth::failed("Kivo Camera is not taking frames.");
    session->refreshHealth();
    EXPECT_FALSE(session->sendingToKivoCamera());
    EXPECT_EQ(session->kivoCameraProblem(), "Kivo Camera is not taking frames.");
    EXPECT_EQ(session->phase(), LivePhase::onAir());
}

TEST_F(LiveSessionTest, TheBubbleSwitchRunsTheCamera)
{
    goOnAir();
    EXPECT_EQ(camerasRunning, 1);
    session->setBubble(false);
    EXPECT_FALSE(session->bubbleOn());
    EXPECT_FALSE(session->switches()->state().bubble);
    EXPECT_EQ(camerasRunning, 0);
    EXPECT_EQ(session->activeCameraName(), std::nullopt);
    EXPECT_FALSE(session->cameraBox()->snapshot().hasEverReceived);
    session->setBubble(true);
    EXPECT_EQ(camerasRunning, 1);
    EXPECT_EQ(session->activeCameraName(), "Desk Camera");
    session->stopLive();

    // Without camera access no camera is made, now or by the retries.
    cameraAccess = false;
    const int made = camerasMade;
    session->setBubble(false);
    session->setBubble(true); // not live: only the switch changes
    ASSERT_TRUE(kivo::test::waitUntil([&] { return session->phase() == LivePhase::off(); }));
    goOnAir();
    EXPECT_EQ(camerasMade, made);
    EXPECT_EQ(session->activeCameraName(), std::nullopt);
}

// Falling behind steps the stream down to 30 frames a second with its note; a clean
// spell brings it back to 60 and clears the note.
TEST_F(LiveSessionTest, FallingBehindStepsDownAndBackUp)
{
    platform::log::Capture log;
    goOnAir();
    EXPECT_EQ(session->pipeline()->currentFPS(), 60);
    cameraSink->slow = true;
    clock->stepTimes(DegradeLadder::overrunsToStepDown);
    cameraSink->slow = false;
    session->refreshHealth();
    EXPECT_EQ(session->quality(), LiveQuality::halfRate);
    ASSERT_TRUE(session->qualityNote().has_value());
    EXPECT_TRUE(session->qualityNote()->contains("stepped to 30fps")) << session->qualityNote()->toStdString();
    EXPECT_EQ(session->pipeline()->currentFPS(), 30);
    EXPECT_TRUE(log.lines().contains("Kivo: " + *session->qualityNote()));
    EXPECT_TRUE(session->switches()->state().motionEffects);

    // Thirty clean seconds of health checks.
    for (int i = 0; i < int(DegradeLadder::cleanSpellToStepUp / LiveSession::healthInterval); ++i)
        session->refreshHealth();
    EXPECT_EQ(session->quality(), LiveQuality::full);
    EXPECT_EQ(session->qualityNote(), std::nullopt);
    EXPECT_EQ(session->pipeline()->currentFPS(), 60);
    EXPECT_TRUE(log.lines().contains("Kivo: Back to the full 60fps."));
}

TEST(LiveSessionValues, RowsAndPointer)
{
    EXPECT_EQ(LiveSession::sentence(LiveSinkHealth::running(0)), "Live.");
    EXPECT_EQ(LiveSession::sentence(LiveSinkHealth::running(3)), "Live · 3 dropped.");
    EXPECT_EQ(LiveSession::sentence(LiveSinkHealth::degraded("Slow.")), "Slow.");
    EXPECT_EQ(LiveSession::sentence(LiveSinkHealth::failed("Gone.")), "Gone.");
    EXPECT_EQ(LiveSession::sentence(LiveSinkHealth::idle()), "Not running.");
    EXPECT_EQ(LiveSession::sentence(LiveSinkHealth::opening()), "Starting, no frame delivered yet.");

    const QRectF frame(100, 50, 800, 400);
    EXPECT_EQ(LiveSession::unitPoint({ 100, 50 }, frame), std::make_pair(0.0, 0.0));
    EXPECT_EQ(LiveSession::unitPoint({ 900, 450 }, frame), std::make_pair(1.0, 1.0));
    EXPECT_EQ(LiveSession::unitPoint({ 0, 850 }, frame), std::make_pair(-0.125, 2.0)); // y grows downwards
    EXPECT_EQ(LiveSession::unitPoint({ 10, 10 }, QRectF(0, 0, 0, 400)), std::nullopt);
    EXPECT_EQ(LiveSession::unitPoint({ 10, 10 }, QRectF(0, 0, 400, -1)), std::nullopt);
}

// No camera at all is no refusal: the camera plugged in while live is found by the
// retries and feeds the bubble, without switching the bubble off and on.
TEST_F(LiveSessionTest, ACameraPluggedInWhileLiveJoinsTheBubble)
{
    using namespace platform::devices;
    auto provider = std::make_shared<FakeVideoProvider>(VideoFormat { 160, 120, 30 });
    VideoDevices::setCurrent(provider);
    const LiveSession::Environment app = LiveSession::Environment::app();
    environment.cameraAccess = app.cameraAccess;
    environment.makeCamera = app.makeCamera;
    session = std::make_unique<LiveSession>(environment);
    platform::Defaults::standard().set(QStringLiteral("cameraEnabled"), true);

    goOnAir();
    EXPECT_EQ(session->activeCameraName(), std::nullopt);
    provider->setDevices({ { "cam", "Stand-in Camera", CaptureDevice::Kind::camera, "/dev/fake", "fake", false } });
    EXPECT_TRUE(kivo::test::waitUntil([&] { return session->activeCameraName() == "Stand-in Camera"; }, kEventCeiling))
        << "the retry finds the new camera";
    EXPECT_TRUE(kivo::test::waitUntil([&] { return session->cameraBox()->snapshot().hasEverReceived; }, kEventCeiling))
        << "and its pictures reach the bubble's box";
    session->stopLive();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return session->phase() == LivePhase::off(); }));
    VideoDevices::setCurrent(nullptr);
}
