#include "live/LivePipeline.h"

#include "platform/tasks/SerialQueue.h"
#include "platform/tasks/Uptime.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

using platform::media::MediaTime;
using platform::tasks::SerialQueue;

namespace
{

// Copies a rendered picture into a pooled buffer of the live format, scaling only
// when a renderer answered another size.
void drawInto(QImage& buffer, const QImage& picture)
{
    if (picture.size() == buffer.size() && picture.format() == buffer.format()) {
        const qsizetype rowBytes = std::min(picture.bytesPerLine(), buffer.bytesPerLine());
        if (picture.bytesPerLine() == buffer.bytesPerLine()) {
            std::memcpy(buffer.bits(), picture.constBits(), size_t(buffer.sizeInBytes()));
        } else {
            for (int y = 0; y < buffer.height(); ++y)
                std::memcpy(buffer.scanLine(y), picture.constScanLine(y), size_t(rowBytes));
        }
        return;
    }
    buffer.fill(Qt::black);
    if (picture.isNull())
        return;
    QPainter painter(&buffer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(buffer.size())), picture);
}

} // namespace

LivePipeline::LivePipeline(LiveFormat format, std::shared_ptr<LiveClock> clock)
    : screenBox_(std::make_shared<LiveFrameBox>())
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("kivo.live.render")))
    , clock_(clock ? std::move(clock) : std::make_shared<HostLiveClock>())
    , format_(std::move(format))
{
}

LivePipeline::~LivePipeline()
{
    stop();
}

LiveClock::TickHandler LivePipeline::tickHandler()
{
    // The clock stops before the pipeline goes (stop() in the destructor waits for a
    // running tick), so the handler never outlives it.
    return [this](MediaTime time, double dt) { tick(time, dt); };
}

void LivePipeline::start(SceneBundle scene, std::vector<std::shared_ptr<LiveFrameSink>> sinks)
{
    stop();

    std::vector<std::shared_ptr<LiveFrameSink>> opened;
    for (auto& sink : sinks) {
        if (sink && sink->open(format_))
            opened.push_back(std::move(sink));
    }

    queue_->sync([&] {
        scene_ = std::move(scene);
        sinks_ = std::move(opened);
        sequence_ = 0;
        sessionStart_.reset();
        pool_ = std::make_unique<LiveFramePool>(format_.pixelSize(), LiveFormat::imageFormat, livePoolLimit);
        running_ = true;
        currentFPS_ = std::max(format_.fps, 1);
    });
    {
        std::lock_guard guard(statsLock_);
        statsStorage_ = Stats {};
    }
    clock_->start(std::max(format_.fps, 1), *queue_, tickHandler());
}

void LivePipeline::stop()
{
    clock_->stop();
    queue_->sync([this] {
        if (!running_)
            return;
        running_ = false;
        for (auto& sink : sinks_)
            sink->close();
        sinks_.clear();
        scene_.reset();
        pool_.reset();
        screenBox_->clear();
    });
}

void LivePipeline::setRate(int fps)
{
    const int rate = std::max(fps, 1);
    if (rate == currentFPS_ || !isRunning())
        return;
    clock_->stop();
    // The new rate reaches the tick (durations, the overrun threshold) in step with
    // the clock: no tick runs between the two.
    queue_->sync([&] { currentFPS_ = rate; });
    clock_->start(rate, *queue_, tickHandler());
}

bool LivePipeline::isRunning() const
{
    bool running = false;
    queue_->sync([&] { running = running_; });
    return running;
}

int LivePipeline::currentFPS() const
{
    int fps = 0;
    queue_->sync([&] { fps = currentFPS_; });
    return fps;
}

std::vector<LivePipeline::SinkHealth> LivePipeline::sinkHealths() const
{
    std::vector<SinkHealth> healths;
    healths.reserve(sinks_.size());
    for (const auto& sink : sinks_)
        healths.push_back({ sink->name(), sink->health() });
    return healths;
}

LivePipeline::Stats LivePipeline::stats() const
{
    std::lock_guard guard(statsLock_);
    return statsStorage_;
}

void LivePipeline::tick(MediaTime time, double dt)
{
    if (!running_ || !scene_)
        return;
    const double began = platform::tasks::uptimeSeconds();
    ++sequence_;
    if (!sessionStart_)
        sessionStart_ = time;
    const double rawTime = (time - *sessionStart_).seconds();

    LiveBackpressure counters;
    {
        std::lock_guard guard(statsLock_);
        counters = statsStorage_.backpressure;
    }

    QImage source;
    if (scene_->usesScreen) {
        LiveFrameBox::Snapshot screen = screenBox_->snapshot();
        if (screen.buffer)
            source = std::move(*screen.buffer);
        else
            ++counters.sourceStarved;
    }

    bool delivered = false;
    std::optional<QString> hog;
    // The buffer comes first, so that a dry pool costs no render.
    QImage* buffer = pool_ ? pool_->take() : nullptr;
    // A pool that is merely short of memory counts nothing; only a dry one does.
    if (pool_ && !buffer && pool_->out() >= pool_->limit()) {
        ++counters.poolExhausted;
        LiveFrameSink* holder = nullptr;
        int most = 0;
        for (const auto& sink : sinks_) {
            const int held = sink->buffersHeld();
            if (held > most) {
                most = held;
                holder = sink.get();
            }
        }
        if (holder)
            hog = holder->name();
    }

    const StageMoment moment = scene_->momentSource ? scene_->momentSource->moment(rawTime, dt) : StageMoment {};
    if (buffer) {
        if (scene_->renderer) {
            const QImage& picture = scene_->renderer->render(source, moment);
            drawInto(*buffer, picture);
        } else {
            buffer->fill(Qt::black);
        }
        if (scene_->overlay && !scene_->overlay->isNull()) {
            QPainter painter(buffer);
            painter.drawImage(QRectF(QPointF(0, 0), QSizeF(buffer->size())), *scene_->overlay);
        }
        const LiveFrame frame { *buffer, time, MediaTime(1, currentFPS_), sequence_ };
        for (const auto& sink : sinks_)
            sink->consume(frame);
        delivered = true;
    }

    const double took = platform::tasks::uptimeSeconds() - began;
    if (took > 1.0 / double(currentFPS_))
        ++counters.renderOverran;

    std::lock_guard guard(statsLock_);
    statsStorage_.backpressure.sourceStarved = counters.sourceStarved;
    statsStorage_.backpressure.renderOverran = counters.renderOverran;
    statsStorage_.backpressure.poolExhausted = counters.poolExhausted;
    statsStorage_.backpressure.sinkRefused = counters.sinkRefused;
    if (delivered)
        ++statsStorage_.framesDelivered;
    if (hog)
        statsStorage_.poolHog = hog;
}
