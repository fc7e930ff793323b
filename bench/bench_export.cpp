// Exporting a recording in the standard look, each beside its floor measured in the
// same run:
// - as an MP4 at the recording's size (H.264 High at the export's constant bit rate, a
//   key frame at least every 2 seconds and at most every second, no B-frames, AAC
//   160 kb/s stereo, index in front), beside the ffmpeg program decoding the same movie
//   from its file and encoding it again with those settings and no drawing, the two
//   taking turns: 60 s of 1920 x 1080 at 60 fps, and 60 s of 3840 x 2160 at 30 fps
//   (exported, as every MP4, at 60 fps: the reference repeats frames as the export does).
//   Read Kivo / reference by wall time, CPU time and peak memory (targets: at most 1.3,
//   1.6 and 1.25);
// - the same 4K30 export with a pointer that mostly rests, drawing every frame beside
//   handing alike frames on again (mp4_4K30Resting);
// - as a 648p GIF at 12 fps, beside FFmpeg's own two-filter GIF command (palettegen,
//   then paletteuse) on the same movie: read gif / gifFloor (target: at most 1.0).

#include "BenchMain.h"
#include "BenchMeasure.h"
#include "BenchRecording.h"
#include "edit/KivoLook.h"
#include "share/ShareEngine.h"
#include "share/ShareRenderRun.h"
#include "stage/KivoCompositor.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <memory>

namespace
{

// A pointer that moves for one second in every six and rests in between, as a person's
// mostly does while they speak over a screen.
CursorTrack restingPointer(const bench::Shape& shape)
{
    CursorTrack track;
    track.displayWidth = shape.width;
    track.displayHeight = shape.height;
    for (qint64 ms = 0; ms < shape.seconds * 1000; ms += 16) {
        const double t = double(ms) / 1000;
        const double moved = std::floor(t / 6) + std::min(std::fmod(t, 6.0), 1.0); // seconds of moving so far
        track.samples.push_back({ ms, std::round(shape.width * (0.5 + 0.3 * std::cos(moved)) * 10) / 10,
            std::round(shape.height * (0.5 + 0.3 * std::sin(moved * 1.5)) * 10) / 10, 0 });
    }
    return track;
}

ShareRender::Job job(QSizeF canvas, double fps, ShareRender::Output output, const QString& partial,
    const bench::Shape& shape = bench::kFullHD, std::optional<CursorTrack> pointer = std::nullopt, bool repeats = true)
{
    const double duration = bench::duration(shape);
    auto compositor = std::make_shared<KivoCompositor>(KivoLook::standard, bench::twoZooms(),
        pointer.value_or(bench::pointer(shape)), KeystrokeTrack {}, CaptionTrack {}, QSizeF(shape.width, shape.height),
        canvas, duration, std::nullopt);
    // As the share engine does for a kivo without a camera.
    compositor->renderer.showsCameraBubble = false;
    compositor->settle();
    ShareRender::Job j;
    j.movieURL = bench::recording(shape);
    j.rawDuration = duration;
    j.plan = compositor->plan;
    j.canvas = canvas;
    j.fps = fps;
    j.output = output;
    j.draw = [compositor](const std::optional<QImage>& screen, double raw, const std::optional<QImage>& camera) {
        return compositor->frame(raw, screen.value_or(QImage()), camera.value_or(QImage()));
    };
    // As the share engine draws: a compositor of its own on each drawing thread.
    j.makeDecodedDraw = ShareEngine::drawsWith(compositor);
    if (repeats)
        j.sameDrawing = ShareEngine::drawsAlike(compositor);
    if (output.kind() == ShareRender::Output::Kind::video) {
        ShareRender::Audio audio;
        audio.plan = ShareAudioPlan(j.plan, duration, {}, true, 48000);
        audio.kivoSoundURL = j.movieURL;
        j.audio = audio;
    }
    j.partialURL = partial;
    return j;
}

bench::Usage exportOnce(const ShareRender::Job& j)
{
    return bench::here([&] {
        QFile::remove(j.partialURL);
        ShareRender::StopFlag stop;
        try {
            ShareRender::render(j, stop, {});
            return true;
        } catch (const ShareRender::Failure& failure) {
            std::fprintf(stderr, "%s\n", qPrintable(failure.errorDescription()));
            return false;
        }
    });
}

void exportAs(benchmark::State& state, QSizeF canvas, double fps, ShareRender::Output output, const char* name)
{
    const QString partial = QDir(bench::workFolder()).filePath(QString::fromLatin1(name));
    for (auto _ : state) {
        const bench::Usage usage = exportOnce(job(canvas, fps, output, partial));
        if (!usage.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        state.counters["cpu_s"] = usage.cpu;
        state.counters["peak_MiB"] = usage.peakMiB;
    }
}

const bench::Shape* shapeNamed(const QString& name)
{
    for (const bench::Shape* shape : { &bench::kFullHD, &bench::kUltraHD })
        if (name == QLatin1String(shape->name))
            return shape;
    return nullptr;
}

QString exportPath(const bench::Shape& shape)
{
    return QDir(bench::workFolder()).filePath(QStringLiteral("Export-%1.mp4").arg(shape.name));
}

// The export of the recording of `shape` as an MP4 at its size; always 60 frames a
// second, whatever the recording's rate, as every MP4 export.
ShareRender::Job mp4Job(
    const bench::Shape& shape, std::optional<CursorTrack> pointer = std::nullopt, bool repeats = true)
{
    const QSizeF canvas(shape.width, shape.height);
    return job(canvas, 60, ShareRender::Output::video(int(ShareEngine::bitRate(canvas))), exportPath(shape), shape,
        std::move(pointer), repeats);
}

void mp4Beside(benchmark::State& state, const bench::Shape& shape)
{
    const QString rate = QString::number(ShareEngine::bitRate(QSizeF(shape.width, shape.height)));
    const QString floorOut = QDir(bench::workFolder()).filePath(QStringLiteral("Floor-%1.mp4").arg(shape.name));
    const QString in = bench::recording(shape);
    bench::pairs(
        state, std::string("mp4 ") + shape.name,
        [&] {
            QFile::remove(floorOut);
            return bench::child(QStringLiteral("ffmpeg"),
                { "-v", "error", "-y", "-i", in, "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v",
                    rate, "-maxrate", rate, "-bufsize", rate, "-x264-params", "nal-hrd=cbr", "-r", "60", "-g", "120",
                    "-keyint_min", "60", "-bf", "0", "-c:a", "aac", "-b:a", "160k", "-ac", "2", "-ar", "48000",
                    "-movflags", "+faststart", floorOut });
        },
        [&] { return bench::alone(QString::fromLatin1(shape.name)); });
    bench::compareEncoders(floorOut, exportPath(shape));
}

void mp4_1080p60(benchmark::State& state)
{
    mp4Beside(state, bench::kFullHD);
}

void mp4_4K30(benchmark::State& state)
{
    mp4Beside(state, bench::kUltraHD);
}

// The 4K30 export with a pointer that mostly rests: Kivo drawing every frame (in the
// reference's column) beside Kivo handing a frame that draws as the one before it on
// again, as the share engine does. Read kivo / reference as what the repeats save.
void mp4_4K30Resting(benchmark::State& state)
{
    bench::pairs(
        state, "mp4 4K30 resting pointer, every frame drawn / alike frames repeated",
        [&] { return bench::alone(QStringLiteral("4K30-resting-each")); },
        [&] { return bench::alone(QStringLiteral("4K30-resting")); });
}

void gif(benchmark::State& state)
{
    exportAs(state, QSizeF(1152, 648), 12, ShareRender::Output::gif(), "Export.gif");
}

void gifFloor(benchmark::State& state)
{
    const QString out = QDir(bench::workFolder()).filePath(QStringLiteral("Floor.gif"));
    for (auto _ : state)
        bench::ffmpeg({ "-i", bench::recording(), "-filter_complex",
            "fps=12,scale=1152:648,split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0", out });
}

} // namespace

BENCHMARK(mp4_1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(mp4_4K30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(mp4_4K30Resting)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(gifFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(gif)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runOffscreen(argc, argv, [&] {
        return bench::runOne(argc, argv, [](const QString& name) {
            if (name.startsWith(QLatin1String("4K30-resting")))
                return exportOnce(mp4Job(bench::kUltraHD, restingPointer(bench::kUltraHD), !name.endsWith("-each"))).ok;
            const bench::Shape* shape = shapeNamed(name);
            return shape && exportOnce(mp4Job(*shape)).ok;
        });
    });
}
