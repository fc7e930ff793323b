#include "ui/recording/SelfViewSession.h"

#include "platform/log/Log.h"
#include "platform/tasks/MainThread.h"

#include <QPointer>

#include <atomic>
#include <mutex>

namespace Surfaces
{

struct SelfViewSession::Core {
    std::unique_ptr<platform::devices::VideoSource> source; // touched only on the queue once open
    std::shared_ptr<platform::player::FrameStream> stream;
    std::atomic<bool> running { false };
    std::atomic<bool> stopped { false };
    // Guards `failed`: it may be dropped by the session's destructor while the queue reports.
    std::mutex failedLock;
    Failed failed;
};

namespace
{

void logCouldNotOpen(const QString& name)
{
    platform::log::write(
        QStringLiteral("Kivo: the record panel's self view could not open ") + name + QStringLiteral("."));
}

} // namespace

std::unique_ptr<SelfViewSession> SelfViewSession::open(const platform::devices::CaptureDevice& device, Failed failed)
{
    auto opened = platform::devices::VideoDevices::current()->open(device);
    if (!opened || !*opened) {
        logCouldNotOpen(device.name);
        return nullptr;
    }
    std::unique_ptr<SelfViewSession> session(new SelfViewSession);
    session->deviceID_ = device.uniqueID;
    session->core_ = std::make_shared<Core>();
    session->core_->source = std::move(*opened);
    session->core_->stream = std::make_shared<platform::player::FrameStream>();
    session->core_->failed = std::move(failed);
    session->queue_ = std::make_unique<platform::tasks::SerialQueue>(kQueueLabel);

    std::shared_ptr<Core> core = session->core_;
    const QString name = device.name;
    session->queue_->post([core, name] {
        if (core->stopped)
            return;
        std::weak_ptr<platform::player::FrameStream> stream = core->stream;
        auto started = core->source->start([stream](const QImage& frame, double uptime) {
            if (auto target = stream.lock())
                target->publish(frame.format() == QImage::Format_ARGB32_Premultiplied
                        ? frame
                        : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                    uptime);
        });
        if (started) {
            core->running = true;
            return;
        }
        // A busy camera opens but will not stream: no picture, one line, and the model
        // hears of it so it can say why.
        logCouldNotOpen(name);
        platform::tasks::onMainThread([core] {
            Failed report;
            {
                std::lock_guard lock(core->failedLock);
                report = std::move(core->failed);
                core->failed = nullptr;
            }
            if (report)
                report();
        });
    });
    return session;
}

SelfViewSession::~SelfViewSession()
{
    if (core_) {
        std::lock_guard lock(core_->failedLock);
        core_->failed = nullptr;
    }
    queue_.reset();
}

void SelfViewSession::stop()
{
    if (!core_ || core_->stopped.exchange(true))
        return;
    std::shared_ptr<Core> core = core_;
    queue_->post([core] {
        if (core->running.exchange(false))
            core->source->stop();
    });
}

platform::player::FrameStream* SelfViewSession::stream() const
{
    return core_ ? core_->stream.get() : nullptr;
}

bool SelfViewSession::isRunning() const
{
    return core_ && core_->running && !core_->stopped;
}

} // namespace Surfaces
