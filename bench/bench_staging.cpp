// Staging a 60-second 1920 x 1080 recording at 60 fps in a dressed look (gradient
// backdrop, card with shadow and corners, a zoom, pointer, click rings, keycaps),
// beside the floor measured in the same run: FFmpeg decoding the same movie and
// encoding it again with the same encoder settings (libx264 veryfast, average bit
// rate 4 x W x H, a key frame at least every 120 frames, sound copied) and no drawing.
// The figure to read is stage / floor (target: at most 1.3 on an 8-core machine).
// Where the rest goes: decodeOnly (the movie read to BGRA frames, as staging reads
// it) and drawOnly (the compositor drawing frames on one thread).

#include "BenchRecording.h"
#include "platform/media/MovieReader.h"
#include "render/StagingCompositor.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <cmath>

namespace
{

constexpr int kWidth = bench::kRecordingWidth;
constexpr int kHeight = bench::kRecordingHeight;
constexpr int kSeconds = bench::kRecordingSeconds;

QString folder()
{
    return bench::workFolder();
}

QString recording()
{
    return bench::recording();
}

int run(const QStringList& args)
{
    return bench::ffmpeg(args);
}

RawKivo kivo()
{
    return RawKivo { recording(), kSeconds - 1.0 / 60, bench::pointer() };
}

StageSpec dressed()
{
    StageSpec spec;
    spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::gradient);
    spec.paddingPX = 56;
    spec.cornersPX = 10;
    spec.shadowPercent = 35;
    return spec;
}

EditPlan plan()
{
    return bench::twoZooms();
}

void floor(benchmark::State& state)
{
    const QString in = recording();
    const QString out = QDir(folder()).filePath(QStringLiteral("Floor.mov"));
    for (auto _ : state) {
        QFile::remove(out);
        run({ "-i", in, "-c:v", "libx264", "-preset", "veryfast", "-b:v", QString::number(4LL * kWidth * kHeight), "-g",
            "120", "-r", "60", "-c:a", "copy", out });
    }
    state.SetLabel("ffmpeg decode + libx264 encode, no drawing");
}

void stage(benchmark::State& state)
{
    const RawKivo k = kivo();
    for (auto _ : state) {
        auto result = StagingEngine::stage(k, dressed(), std::nullopt, plan(), {});
        if (!result) {
            state.SkipWithError(StagingEngine::describe(result.error()).toStdString().c_str());
            return;
        }
    }
    state.SetLabel(std::to_string(OfflineRender::drawingThreads()) + " drawing threads");
}

void decodeOnly(benchmark::State& state)
{
    const QString in = recording();
    for (auto _ : state) {
        auto reader = platform::media::MovieReader::open(in);
        int frames = 0;
        while (true) {
            auto frame = (*reader)->nextVideoFrame();
            if (!frame || !*frame)
                break;
            ++frames;
        }
        state.counters["frames"] = frames;
    }
}

void drawOnly(benchmark::State& state)
{
    const RawKivo k = kivo();
    KivoCompositor compositor = StagingEngine::stagingCompositor(
        dressed(), k, std::nullopt, QSizeF(kWidth, kHeight), plan(), KeystrokeTrack {}, CaptionTrack {});
    auto reader = platform::media::MovieReader::open(k.movieURL);
    const QImage source = (*(*reader)->nextVideoFrame())->image;
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compositor.frame(t, source).constBits());
        t = std::fmod(t + 1.0 / 60, kSeconds);
    }
    state.SetLabel("one frame, one thread");
}

} // namespace

BENCHMARK(floor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(stage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(decodeOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(drawOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
