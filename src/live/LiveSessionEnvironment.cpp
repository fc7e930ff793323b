// What the running Kivo gives the live session: the recording controller's phase, the
// saved look, the screen capture's presenting stream, the camera, the virtual camera
// sink and the X display's pointer.

#include "live/LiveSession.h"
#include "platform/permissions/Permissions.h"

#include "capture/CameraCapture.h"
#include "capture/CaptureSession.h"
#include "edit/LookStore.h"
#include "live/CameraExtensionSink.h"
#include "platform/input/GlobalInput.h"
#include "platform/tasks/MainThread.h"
#include "platform/tasks/SerialQueue.h"
#include "render/StagingEngine.h"

namespace
{

// The capture session's presenting stream. Opening the screen can take a while, so it
// runs on a queue of its own; a stop queued behind a start waits for it, so a stop
// asked while the screen is opening still stops the stream that opens.
class PresentingCapture final : public LiveSession::ScreenCapture
{
public:
    void startPresenting(const CaptureSubject& subject, std::shared_ptr<LiveFrameBox> tap,
        std::function<void(const KivoFailure&)> onEnded, std::function<void(std::optional<StartFailure>)> done) override
    {
        queue_.post(
            [session = session_, subject, tap = std::move(tap), onEnded = std::move(onEnded), done = std::move(done)] {
                auto started = session->startPresenting(subject, tap, [onEnded](const KivoFailure& failure) {
                    platform::tasks::onMainThread([onEnded, failure] { onEnded(failure); });
                });
                std::optional<StartFailure> failure;
                if (!started)
                    failure = started.error();
                platform::tasks::onMainThread([done, failure] { done(failure); });
            });
    }

    void stopPresenting(std::function<void()> done) override
    {
        queue_.post([session = session_, done = std::move(done)] {
            session->stopPresenting();
            platform::tasks::onMainThread(done);
        });
    }

    std::optional<QRectF> subjectFrame() const override
    {
        if (!session_->isPresenting())
            return std::nullopt;
        const auto resolved = session_->presentingResolution();
        if (!resolved)
            return std::nullopt;
        return resolved->subjectFrame;
    }

private:
    std::shared_ptr<CaptureSession> session_ = CaptureSession::make();
    platform::tasks::SerialQueue queue_ { QStringLiteral("kivo.live.present") };
};

class LiveCamera final : public LiveSession::Camera
{
public:
    bool startLive(std::shared_ptr<LiveFrameBox> box) override
    {
        camera_.setLiveBox(std::move(box));
        return camera_.startLive();
    }
    // A live camera writes no movie, so stopping it loses nothing.
    void stopLive() override { camera_.stop(); }
    std::optional<QString> deviceName() const override { return camera_.deviceName(); }

private:
    CameraCapture camera_;
};

} // namespace

LiveSession::Environment LiveSession::Environment::app()
{
    Environment environment;
    environment.recorderPhase = [] { return RecordingController::shared().phase(); };
    environment.look = [] {
        const LookStore store(LookStore::defaultURL()); // reads the file
        KivoLook look = store.newKivoLook().value_or(KivoLook::standard);
        look.shape = KivoLook::Shape::landscape;
        look.keys = false;
        look.captions = false;
        return look;
    };
    environment.makeCapture = [] { return std::make_shared<PresentingCapture>(); };
    environment.makeCamera = [] { return std::make_unique<LiveCamera>(); };
    // Access, not presence: with no camera plugged in yet the retries must keep looking,
    // so one plugged in while live joins the bubble.
    environment.cameraAccess = [] { return platform::permissions::camera() == platform::permissions::Status::granted; };
    environment.makeCameraSink = [] { return std::make_shared<CameraExtensionSink>(); };
    environment.makeClock = [] { return std::make_shared<HostLiveClock>(); };
    environment.pointerLocation = [] {
        static platform::input::PointerReader reader;
        return reader.location();
    };
    environment.wallpaperURL = [] { return StagingEngine::currentWallpaperURL(); };
    return environment;
}
