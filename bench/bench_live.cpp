// One live tick at 1080p as Go live runs it: the moment (pointer spring, clicks, zoom),
// the dressed composite of a changing screen picture by the live stage renderer, the
// copy into a pooled buffer and the hand-over to a sink that copies the frame out, as
// the virtual camera does. Beside it, the same sink's copy alone (a bare memcpy of the
// frame): the least a tick can cost.
//
// Figures to read: liveTick's ticks_per_second against 60 (the budget of one tick is
// 16.7 ms; budget_share above 1 means the tick does not fit), and liveLadder's
// step_downs over 60 s of real ticks on the host clock with the quality ladder fed
// every 0.5 s as the live session feeds it (0 means the stream held 60 fps).

#include "live/DegradeLadder.h"
#include "live/LiveMomentSource.h"
#include "live/LivePipeline.h"
#include "live/LiveStageRenderer.h"
#include "platform/tasks/SerialQueue.h"
#include "platform/tasks/Uptime.h"
#include "stage/KivoCompositor.h"

#include "BenchCpu.h"
#include "BenchFrames.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{

const LiveFormat format = LiveFormat::standard();

const std::vector<QImage>& screens()
{
    static const std::vector<QImage> frames = bench::movingWindowFrames(format.pixelSize(), 8, QSize(900, 600), 20, 40);
    return frames;
}

// Copies every frame out and holds none, as the virtual camera sink does.
class CopyingSink final : public LiveFrameSink
{
public:
    CopyingSink()
        : out_(size_t(format.pixelSize().width()) * size_t(format.pixelSize().height()) * 4)
    {
    }
    QString name() const override { return QStringLiteral("Virtual camera"); }
    LiveSinkHealth health() const override { return LiveSinkHealth::running(0); }
    int buffersHeld() const override { return 0; }
    std::expected<void, QString> open(const LiveFormat&) override { return {}; }
    void consume(const LiveFrame& frame) override
    {
        std::memcpy(
            out_.data(), frame.pixelBuffer.constBits(), std::min(out_.size(), size_t(frame.pixelBuffer.sizeInBytes())));
        benchmark::DoNotOptimize(out_.data());
        ++frames;
    }
    void close() override { }
    std::atomic<uint64_t> frames = 0;

private:
    std::vector<uchar> out_;
};

struct LiveRig {
    std::shared_ptr<LiveInputBus> bus = std::make_shared<LiveInputBus>();
    std::shared_ptr<LiveSwitches> switches = std::make_shared<LiveSwitches>();
    std::shared_ptr<LiveFrameBox> camera = std::make_shared<LiveFrameBox>();
    std::shared_ptr<CopyingSink> sink = std::make_shared<CopyingSink>();
    std::unique_ptr<LivePipeline> pipeline;

    explicit LiveRig(std::shared_ptr<LiveClock> clock)
        : pipeline(std::make_unique<LivePipeline>(format, std::move(clock)))
    {
        KivoLook look = KivoLook::standard;
        look.zoomBlur = 0.5;
        look.cameraBubble = true;
        auto moments = std::make_shared<LiveMomentSource>();
        const StageSpec spec = KivoCompositor::stageSpec(look);
        moments->dressFor(spec);
        moments->cameraBox = camera;
        moments->switches = switches;
        moments->inputs = bus;
        QImage face(640, 480, QImage::Format_ARGB32_Premultiplied);
        face.fill(QColor(180, 140, 120));
        camera->put(face, 1e12); // always fresh
        pipeline->start(
            { std::make_shared<StageRenderer>(LiveStageRenderer::renderer(look, format.canvas, std::nullopt)), moments,
                std::nullopt, true },
            { sink });
    }

    // What the person does between two ticks: the screen changes, the pointer moves,
    // and now and then a click zooms in.
    void act(uint64_t n)
    {
        const auto& frames = screens();
        pipeline->screenBox()->put(frames[n % frames.size()], platform::tasks::uptimeSeconds());
        const double phase = double(n % 240) / 240.0;
        bus->setPointer(0.2 + 0.6 * phase, 0.3 + 0.4 * std::sin(phase * 6.28));
        if (n % 90 == 0)
            bus->postClick(0.2 + 0.6 * phase, 0.5);
    }
};

void liveTick(benchmark::State& state)
{
    auto clock = std::make_shared<SteppedLiveClock>();
    LiveRig rig(clock);
    uint64_t n = 0;
    rig.act(n);
    clock->stepTimes(30); // the first frames build the renderer's scratch pictures
    const double cpuBefore = bench::processSeconds();
    const double wallBefore = platform::tasks::uptimeSeconds();
    for (auto _ : state) {
        rig.act(++n);
        clock->step();
    }
    const double cpu = bench::processSeconds() - cpuBefore;
    const double wall = platform::tasks::uptimeSeconds() - wallBefore;
    rig.pipeline->stop();
    const double perTick = state.iterations() > 0 ? 1.0 / double(state.iterations()) : 0.0;
    state.counters["ticks_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // The share of one 60 fps frame interval a tick takes.
    state.counters["budget_share"] = benchmark::Counter(wall * perTick * 60.0);
    state.counters["process_cpu_ms_per_tick"] = benchmark::Counter(1000 * cpu * perTick);
}

void frameCopy(benchmark::State& state)
{
    CopyingSink sink;
    LiveFrame frame { screens().front(), {}, {}, 1 };
    for (auto _ : state)
        sink.consume(frame);
}

// 60 s of real ticks on the host clock, with the ladder read every 0.5 s and applied
// to the rate and the motion effects as the live session applies it.
void liveLadder(benchmark::State& state)
{
    for (auto _ : state) {
        auto clock = std::make_shared<HostLiveClock>();
        LiveRig rig(clock);
        DegradeLadder ladder;
        int stepDowns = 0;
        int stepUps = 0;
        int lastOverruns = 0;
        uint64_t n = 0;
        const double seconds = double(state.range(0));
        const double start = platform::tasks::uptimeSeconds();
        double nextReading = start + 0.5;
        while (platform::tasks::uptimeSeconds() - start < seconds) {
            rig.act(++n);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            if (platform::tasks::uptimeSeconds() < nextReading)
                continue;
            nextReading += 0.5;
            const int overruns = rig.pipeline->stats().backpressure.renderOverran;
            const LiveQuality before = ladder.quality;
            if (auto step = ladder.advance(overruns - lastOverruns, 0.5)) {
                // The ladder's order runs from best to lowest.
                if (int(step->quality) > int(before))
                    ++stepDowns;
                else
                    ++stepUps;
                rig.pipeline->setRate(liveFramesPerSecond(step->quality));
                rig.switches->setMotionEffects(liveMotionEffects(step->quality));
            }
            lastOverruns = overruns;
        }
        const auto stats = rig.pipeline->stats();
        rig.pipeline->stop();
        state.counters["step_downs"] = stepDowns;
        state.counters["step_ups"] = stepUps;
        state.counters["final_fps"] = liveFramesPerSecond(ladder.quality);
        state.counters["frames_delivered"] = double(stats.framesDelivered);
        state.counters["overruns"] = stats.backpressure.renderOverran;
        state.counters["pool_exhausted"] = stats.backpressure.poolExhausted;
    }
}

} // namespace

BENCHMARK(liveTick)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(frameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(liveLadder)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runOffscreen(argc, argv);
}
