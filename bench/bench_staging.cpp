// Staging a recording in a dressed look (gradient backdrop, card with shadow and
// corners, two zooms, pointer, click rings) beside its floor, side by side in one run:
// the ffmpeg program decoding the same movie from its file and encoding it again with
// the movie writer's own encoder settings (libx264 veryfast, average bit rate 4 x W x H,
// a key frame at least every 120 frames and at most every 60, no B-frames, threads as
// libx264 picks them), sound copied, no drawing. Two cases: 60 s of 1920 x 1080 at
// 60 fps, and 60 s of 3840 x 2160 at 30 fps. Read stage / floor by wall time, CPU time
// and peak memory (targets: at most 1.3, 1.6 and 1.25).
// Where the rest goes: decodeOnly (the movie read to BGRA frames, as staging reads
// it), drawOnly (the compositor drawing frames on one thread) and drawZoomedOnly (the
// same inside a zoom).

#include "BenchMain.h"
#include "BenchMeasure.h"
#include "BenchRecording.h"
#include "platform/files/Files.h"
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

RawKivo kivo()
{
    return RawKivo { recording(), kSeconds - 1.0 / 60, bench::pointer() };
}

EditPlan plan()
{
    return bench::twoZooms();
}

const bench::Shape* shapeNamed(const QString& name)
{
    for (const bench::Shape* shape : { &bench::kFullHD, &bench::kUltraHD })
        if (name == QLatin1String(shape->name))
            return shape;
    return nullptr;
}

// One staging of the recording of `shape`, as the pairs run it in a process of its own.
bool stageOnce(const bench::Shape& shape)
{
    const QString in = bench::recording(shape);
    const RawKivo k { in, bench::duration(shape), bench::pointer(shape) };
    QFile::remove(platform::files::sidecarPath(in, QStringLiteral("staged.mov")));
    auto result = StagingEngine::stage(k, bench::dressedLook(), std::nullopt, plan(), {});
    if (!result)
        std::fprintf(stderr, "%s\n", qPrintable(StagingEngine::describe(result.error())));
    return result.has_value();
}

void stageBeside(benchmark::State& state, const bench::Shape& shape)
{
    const QString in = bench::recording(shape);
    const QString floorOut = QDir(folder()).filePath(QStringLiteral("Floor-%1.mov").arg(shape.name));
    const QString staged = platform::files::sidecarPath(in, QStringLiteral("staged.mov"));
    const QString rate = QString::number(std::max<int64_t>(4LL * shape.width * shape.height, 8'000'000));
    bench::pairs(
        state, std::string("stage ") + shape.name,
        [&] {
            QFile::remove(floorOut);
            return bench::child(QStringLiteral("ffmpeg"),
                { "-v", "error", "-y", "-i", in, "-c:v", "libx264", "-preset", "veryfast", "-b:v", rate, "-g", "120",
                    "-keyint_min", "60", "-bf", "0", "-c:a", "copy", floorOut });
        },
        [&] { return bench::alone(QString::fromLatin1(shape.name)); });
    bench::compareEncoders(floorOut, staged);
    const QSize size(shape.width, shape.height);
    state.SetLabel(std::to_string(OfflineRender::drawingThreads(size, size)) + " drawing threads");
}

void stage1080p60(benchmark::State& state)
{
    stageBeside(state, bench::kFullHD);
}

void stage4K30(benchmark::State& state)
{
    stageBeside(state, bench::kUltraHD);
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

// One frame drawn on one thread, at times from `from` on, the recording's first picture
// standing for every frame.
void drawFrom(benchmark::State& state, double from)
{
    const RawKivo k = kivo();
    KivoCompositor compositor = StagingEngine::stagingCompositor(
        bench::dressedLook(), k, std::nullopt, QSizeF(kWidth, kHeight), plan(), KeystrokeTrack {}, CaptionTrack {});
    auto reader = platform::media::MovieReader::open(k.movieURL);
    const QImage source = (*(*reader)->nextVideoFrame())->image;
    double t = from;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compositor.frame(t, source).constBits());
        t = std::fmod(t + 1.0 / 60, kSeconds);
    }
    state.SetLabel("one frame, one thread");
}

void drawOnly(benchmark::State& state)
{
    drawFrom(state, 0);
}

// Inside the first zoom, where the card fills the frame.
void drawZoomedOnly(benchmark::State& state)
{
    drawFrom(state, 12);
}

} // namespace

BENCHMARK(stage1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(stage4K30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(decodeOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(drawOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(drawZoomedOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv)
{
    return bench::runOffscreen(argc, argv, [&] {
        return bench::runOne(argc, argv, [](const QString& name) {
            const bench::Shape* shape = shapeNamed(name);
            return shape && stageOnce(*shape);
        });
    });
}
