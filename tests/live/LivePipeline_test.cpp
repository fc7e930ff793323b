#include "live/LivePipeline.h"

#include "live/LiveStageRenderer.h"
#include "platform/tasks/SerialQueue.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using kivo::test::kEventCeiling;
using platform::media::MediaTime;
using platform::tasks::SerialQueue;

namespace
{

const LiveFormat smallFormat { QSizeF(160, 90), 60, LiveFormat::bgra, QStringLiteral("sRGB") };

// A sink that notes every frame and keeps the images of the last `keep` (all of them
// when absent, as a sink that stopped taking frames would).
class FakeSink final : public LiveFrameSink
{
public:
    struct Seen {
        uint64_t sequence;
        MediaTime time;
        MediaTime duration;
        QRgb firstPixel;
    };

    explicit FakeSink(QString name, std::optional<int> keep = 0, bool failsOpen = false)
        : name_(std::move(name))
        , keep_(keep)
        , failsOpen_(failsOpen)
    {
    }

    QString name() const override { return name_; }
    LiveSinkHealth health() const override
    {
        std::lock_guard guard(mutex_);
        return seen_.empty() ? LiveSinkHealth::opening() : LiveSinkHealth::running(0);
    }
    int buffersHeld() const override { return hidesHeld ? 0 : held_.load(); }
    std::expected<void, QString> open(const LiveFormat& format) override
    {
        ++opens;
        opened = format;
        if (failsOpen_)
            return std::unexpected(QStringLiteral("cannot open"));
        return {};
    }
    void consume(const LiveFrame& frame) override
    {
        std::lock_guard guard(mutex_);
        seen_.push_back({ frame.sequence, frame.time, frame.duration, frame.pixelBuffer.pixel(0, 0) });
        const bool inRange = !keepOnly || (frame.sequence >= keepOnly->first && frame.sequence <= keepOnly->second);
        if ((!keep_ || *keep_ > 0) && inRange)
            kept_.push_back(frame.pixelBuffer);
        if (keep_ && int(kept_.size()) > *keep_)
            kept_.erase(kept_.begin());
        held_ = int(kept_.size());
    }
    void close() override
    {
        ++closes;
        letGo();
    }
    void letGo()
    {
        std::lock_guard guard(mutex_);
        kept_.clear();
        held_ = 0;
    }
    std::vector<Seen> seen() const
    {
        std::lock_guard guard(mutex_);
        return seen_;
    }
    std::vector<uint64_t> sequences() const
    {
        std::vector<uint64_t> numbers;
        for (const Seen& s : seen())
            numbers.push_back(s.sequence);
        return numbers;
    }

    std::atomic<int> opens = 0;
    std::atomic<int> closes = 0;
    LiveFormat opened;
    // Keeps only frames of these sequence numbers (both included).
    std::optional<std::pair<uint64_t, uint64_t>> keepOnly;
    // Keeps images but says it holds none.
    std::atomic<bool> hidesHeld = false;

private:
    QString name_;
    std::optional<int> keep_;
    bool failsOpen_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::vector<QImage> kept_;
    std::atomic<int> held_ = 0;
};

// Notes the raw time and step of every moment asked; optionally takes its time.
class NotedMoments final : public StageMomentSource
{
public:
    StageMoment moment(double atRawTime, double dt) const override
    {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::lock_guard guard(mutex);
        asked.emplace_back(atRawTime, dt);
        onRenderQueue.push_back(queue && queue->isCurrent());
        return {};
    }
    mutable std::mutex mutex;
    mutable std::vector<std::pair<double, double>> asked;
    mutable std::vector<bool> onRenderQueue;
    SerialQueue* queue = nullptr;
    bool slow = false;
};

// A stepped clock that counts its starts, to see whether a rate change restarted it.
class CountingClock final : public LiveClock
{
public:
    void start(int fps, SerialQueue& queue, TickHandler tick) override
    {
        ++starts;
        lastFPS = fps;
        inner.start(fps, queue, std::move(tick));
    }
    void stop() override { inner.stop(); }
    SteppedLiveClock inner;
    int starts = 0;
    int lastFPS = 0;
};

struct Rig {
    std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>();
    LivePipeline pipeline { smallFormat, clock };
    std::shared_ptr<NotedMoments> moments = std::make_shared<NotedMoments>();

    LivePipeline::SceneBundle scene(std::optional<QImage> overlay = std::nullopt)
    {
        moments->queue = &pipeline.queue();
        return { std::make_shared<StageRenderer>(
                     LiveStageRenderer::renderer(KivoLook {}, smallFormat.canvas, std::nullopt)),
            moments, std::move(overlay), true };
    }
    void step(int count = 1) { clock->inner.stepTimes(count); }
};

QImage filled(QColor colour)
{
    QImage image(smallFormat.pixelSize(), LiveFormat::imageFormat);
    image.fill(colour);
    return image;
}

} // namespace

TEST(LivePipeline, FramesCarryTheirTickSequenceTimeAndRate)
{
    Rig rig;
    auto sink = std::make_shared<FakeSink>(QStringLiteral("Monitor"));
    rig.pipeline.start(rig.scene(filled(Qt::red)), { sink });
    EXPECT_EQ(sink->opens, 1);
    EXPECT_EQ(sink->opened, smallFormat);
    EXPECT_EQ(rig.clock->lastFPS, 60);

    rig.step(1);
    rig.clock->inner.step(0.02);
    rig.step(1);
    const auto seen = sink->seen();
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].sequence, i + 1);
        EXPECT_TRUE(seen[i].duration.identical(MediaTime(1, 60)));
        EXPECT_EQ(seen[i].firstPixel, QColor(Qt::red).rgba()); // the overlay covers the picture
    }
    EXPECT_NEAR((seen[1].time - seen[0].time).seconds(), 0.02, 1e-9);

    // Raw time counts from the first tick; dt is the clock's.
    {
        std::lock_guard guard(rig.moments->mutex);
        ASSERT_EQ(rig.moments->asked.size(), 3u);
        EXPECT_EQ(rig.moments->asked[0].first, 0.0);
        EXPECT_NEAR(rig.moments->asked[1].first, 0.02, 1e-9);
        EXPECT_NEAR(rig.moments->asked[2].first, 0.02 + 1.0 / 60, 1e-9);
        EXPECT_NEAR(rig.moments->asked[1].second, 0.02, 1e-12);
        for (bool onQueue : rig.moments->onRenderQueue)
            EXPECT_TRUE(onQueue);
    }

    // No screen picture yet: every tick still renders, and each counts as starved.
    auto stats = rig.pipeline.stats();
    EXPECT_EQ(stats.framesDelivered, 3u);
    EXPECT_EQ(stats.backpressure.sourceStarved, 3);
    rig.pipeline.screenBox()->put(filled(Qt::blue), 1.0);
    rig.step(2);
    stats = rig.pipeline.stats();
    EXPECT_EQ(stats.framesDelivered, 5u);
    EXPECT_EQ(stats.backpressure.sourceStarved, 3);
    EXPECT_EQ(stats.backpressure.sinkRefused, 0);

    EXPECT_EQ(rig.pipeline.sinkHealths(),
        (std::vector<LivePipeline::SinkHealth> { { QStringLiteral("Monitor"), LiveSinkHealth::running(0) } }));
}

TEST(LivePipeline, ADryPoolSkipsTheFrameAndNamesTheHog)
{
    Rig rig;
    auto monitor = std::make_shared<FakeSink>(QStringLiteral("Monitor"), 1);
    auto stalled = std::make_shared<FakeSink>(QStringLiteral("Virtual camera"), std::nullopt);
    rig.pipeline.start(rig.scene(), { monitor, stalled });

    rig.step(livePoolLimit);
    EXPECT_EQ(rig.pipeline.stats().backpressure.poolExhausted, 0);
    rig.step(1);
    auto stats = rig.pipeline.stats();
    EXPECT_EQ(stats.framesDelivered, uint64_t(livePoolLimit));
    EXPECT_EQ(stats.backpressure.poolExhausted, 1);
    EXPECT_EQ(stats.poolHog, QStringLiteral("Virtual camera"));

    // The sink that lets go gets frames again; the skipped tick shows as a gap.
    stalled->letGo();
    rig.step(1);
    const auto numbers = monitor->sequences();
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[numbers.size() - 1], numbers[numbers.size() - 2] + 2);
    EXPECT_EQ(numbers.back(), uint64_t(livePoolLimit + 2));
}

TEST(LivePipeline, TheHogIsTheFirstOfEqualHoldersAndStaysWhenNoSinkHolds)
{
    Rig rig;
    auto first = std::make_shared<FakeSink>(QStringLiteral("first"), std::nullopt);
    first->keepOnly = { 1, 3 };
    auto second = std::make_shared<FakeSink>(QStringLiteral("second"), std::nullopt);
    second->keepOnly = { 4, 6 };
    rig.pipeline.start(rig.scene(), { first, second });
    rig.step(livePoolLimit + 1);
    EXPECT_EQ(first->buffersHeld(), 3);
    EXPECT_EQ(second->buffersHeld(), 3);
    auto stats = rig.pipeline.stats();
    EXPECT_EQ(stats.backpressure.poolExhausted, 1);
    EXPECT_EQ(stats.poolHog, QStringLiteral("first"));

    // The buffers are held, but by no sink that says so: the hog stays as it was.
    first->hidesHeld = true;
    second->hidesHeld = true;
    rig.step(2);
    stats = rig.pipeline.stats();
    EXPECT_EQ(stats.backpressure.poolExhausted, 3);
    EXPECT_EQ(stats.poolHog, QStringLiteral("first"));
}

TEST(LivePipeline, SetRateRestartsTheClockOnlyForANewRateWhileRunning)
{
    Rig rig;
    auto sink = std::make_shared<FakeSink>(QStringLiteral("Monitor"));
    rig.pipeline.setRate(30); // stopped: nothing
    EXPECT_EQ(rig.clock->starts, 0);
    EXPECT_EQ(rig.pipeline.currentFPS(), 60);

    rig.pipeline.start(rig.scene(), { sink });
    rig.step(1);
    rig.pipeline.setRate(60);
    EXPECT_EQ(rig.clock->starts, 1);

    rig.pipeline.setRate(30);
    EXPECT_EQ(rig.clock->starts, 2);
    EXPECT_EQ(rig.clock->lastFPS, 30);
    EXPECT_DOUBLE_EQ(rig.clock->inner.interval, 1.0 / 30);
    EXPECT_EQ(rig.pipeline.currentFPS(), 30);
    rig.step(1);
    rig.pipeline.setRate(30);
    EXPECT_EQ(rig.clock->starts, 2);

    // Below 1 counts as 1.
    rig.pipeline.setRate(-4);
    EXPECT_EQ(rig.clock->lastFPS, 1);
    rig.step(1);

    const auto seen = sink->seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].duration.identical(MediaTime(1, 60)));
    EXPECT_TRUE(seen[1].duration.identical(MediaTime(1, 30)));
    EXPECT_TRUE(seen[2].duration.identical(MediaTime(1, 1)));
    // The run goes on: the sequence does not start again.
    EXPECT_EQ(sink->sequences(), (std::vector<uint64_t> { 1, 2, 3 }));
}

TEST(LivePipeline, StopClosesEachOpenedSinkOnceAndClearsTheScreen)
{
    Rig rig;
    auto good = std::make_shared<FakeSink>(QStringLiteral("Monitor"));
    auto broken = std::make_shared<FakeSink>(QStringLiteral("Virtual camera"), 0, true);
    rig.pipeline.start(rig.scene(), { broken, good });
    EXPECT_EQ(broken->opens, 1);
    ASSERT_EQ(rig.pipeline.sinkHealths().size(), 1u);
    EXPECT_EQ(rig.pipeline.sinkHealths()[0].name, QStringLiteral("Monitor"));
    EXPECT_EQ(rig.pipeline.sinkHealths()[0].health, LiveSinkHealth::opening());

    rig.pipeline.screenBox()->put(filled(Qt::blue), 1.0);
    rig.step(2);
    EXPECT_EQ(good->seen().size(), 2u);
    EXPECT_TRUE(broken->seen().empty());

    rig.pipeline.stop();
    rig.pipeline.stop();
    EXPECT_EQ(good->closes, 1);
    EXPECT_EQ(broken->closes, 0);
    EXPECT_FALSE(rig.pipeline.isRunning());
    EXPECT_TRUE(rig.pipeline.sinkHealths().empty());
    EXPECT_FALSE(rig.pipeline.screenBox()->snapshot().hasEverReceived);
    EXPECT_FALSE(rig.clock->inner.step()); // the clock is stopped too

    // A new run starts its sequence and statistics afresh, without a screen picture.
    rig.pipeline.start(rig.scene(), { good });
    rig.step(1);
    EXPECT_EQ(good->seen().back().sequence, 1u);
    EXPECT_EQ(rig.pipeline.stats().framesDelivered, 1u);
    EXPECT_EQ(rig.pipeline.stats().backpressure.sourceStarved, 1);

    // Starting again while running closes the old run's sinks first.
    auto next = std::make_shared<FakeSink>(QStringLiteral("Monitor"));
    rig.pipeline.start(rig.scene(), { next });
    EXPECT_EQ(good->closes, 2);
    EXPECT_EQ(next->closes, 0);
}

TEST(LivePipeline, ATickLongerThanOneFrameCountsAsAnOverrun)
{
    Rig rig;
    auto sink = std::make_shared<FakeSink>(QStringLiteral("Monitor"));
    rig.moments->slow = true; // far beyond 1/60 s
    rig.pipeline.start(rig.scene(), { sink });
    rig.step(2);
    EXPECT_EQ(rig.pipeline.stats().backpressure.renderOverran, 2);
    EXPECT_EQ(rig.pipeline.stats().framesDelivered, 2u);
}

TEST(LivePipeline, TheHostClockDrivesFramesUntilStop)
{
    auto clock = std::make_shared<HostLiveClock>();
    LivePipeline pipeline(smallFormat, clock);
    auto moments = std::make_shared<NotedMoments>();
    auto sink = std::make_shared<FakeSink>(QStringLiteral("Monitor"), 1);
    pipeline.start(
        { std::make_shared<StageRenderer>(LiveStageRenderer::renderer(KivoLook {}, smallFormat.canvas, std::nullopt)),
            moments, std::nullopt, true },
        { sink });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return sink->seen().size() >= 5; }, kEventCeiling));
    pipeline.stop();
    const size_t atStop = sink->seen().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink->seen().size(), atStop);
    EXPECT_EQ(sink->closes, 1);
    const auto seen = sink->seen();
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].sequence, seen[i - 1].sequence);
        EXPECT_GT(seen[i].time, seen[i - 1].time);
    }
}
