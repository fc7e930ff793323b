#include "render/RenderWatchdog.h"

#include <pthread.h>

StallGauge::StallGauge(Clock clock)
    : clock_(std::move(clock))
    , lastActivity_(clock_())
{
}

void StallGauge::touch()
{
    const auto now = clock_();
    std::lock_guard lock(lock_);
    lastActivity_ = now;
}

double StallGauge::idleSeconds() const
{
    const auto now = clock_();
    std::lock_guard lock(lock_);
    return std::chrono::duration<double>(now - lastActivity_).count();
}

StallTimer::StallTimer(QString label, std::shared_ptr<StallGauge> gauge, std::shared_ptr<ResumeGate> gate,
    std::function<void()> onStall, std::chrono::milliseconds period)
    : label_(std::move(label))
    , gauge_(std::move(gauge))
    , gate_(std::move(gate))
    , onStall_(std::move(onStall))
    , period_(period)
{
}

StallTimer::~StallTimer()
{
    cancel();
    if (thread_.joinable())
        thread_.join();
}

void StallTimer::start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] { run(); });
}

void StallTimer::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void StallTimer::run()
{
    const QByteArray name = label_.toUtf8().left(15);
    pthread_setname_np(pthread_self(), name.constData());
    auto next = std::chrono::steady_clock::now() + period_;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return cancelled_; }))
                return;
        }
        next += period_;
        if (gauge_->idleSeconds() <= gauge_->limit())
            continue;
        if (!gate_->claim())
            return;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        onStall_();
        return;
    }
}
