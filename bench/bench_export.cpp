// Exporting a 60-second 1920 x 1080 recording at 60 fps in the standard look, each
// beside its floor measured in the same run:
// - as a 1080p MP4 (H.264 High at the export's constant bit rate, AAC 160 kb/s stereo,
//   index in front), beside FFmpeg decoding the same movie and encoding it again with
//   those settings and no drawing: read mp4 / mp4Floor (target: at most 1.3);
// - as a 648p GIF at 12 fps, beside FFmpeg's own two-filter GIF command (palettegen,
//   then paletteuse) on the same movie: read gif / gifFloor (target: at most 1.0).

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

constexpr double kDuration = bench::kRecordingSeconds - 1.0 / 60;

ShareRender::Job job(QSizeF canvas, double fps, ShareRender::Output output, const QString& partial)
{
    auto compositor
        = std::make_shared<KivoCompositor>(KivoLook::standard, bench::twoZooms(), bench::pointer(), KeystrokeTrack {},
            CaptionTrack {}, QSizeF(bench::kRecordingWidth, bench::kRecordingHeight), canvas, kDuration, std::nullopt);
    ShareRender::Job j;
    j.movieURL = bench::recording();
    j.rawDuration = kDuration;
    j.plan = compositor->plan;
    j.canvas = canvas;
    j.fps = fps;
    j.output = output;
    j.draw = [compositor](const std::optional<QImage>& screen, double raw, const std::optional<QImage>& camera) {
        return compositor->frame(raw, screen.value_or(QImage()), camera.value_or(QImage()));
    };
    if (output.kind() == ShareRender::Output::Kind::video) {
        ShareRender::Audio audio;
        audio.plan = ShareAudioPlan(j.plan, kDuration, {}, true, 48000);
        audio.kivoSoundURL = j.movieURL;
        j.audio = audio;
    }
    j.partialURL = partial;
    return j;
}

void exportAs(benchmark::State& state, QSizeF canvas, double fps, ShareRender::Output output, const char* name)
{
    const QString partial = QDir(bench::workFolder()).filePath(QString::fromLatin1(name));
    for (auto _ : state) {
        QFile::remove(partial);
        ShareRender::StopFlag stop;
        try {
            const auto result = ShareRender::render(job(canvas, fps, output, partial), stop, {});
            state.counters["frames"] = result.frames;
        } catch (const ShareRender::Failure& failure) {
            state.SkipWithError(failure.errorDescription().toStdString().c_str());
            return;
        }
    }
}

void mp4(benchmark::State& state)
{
    const QSizeF canvas(1920, 1080);
    exportAs(state, canvas, 60, ShareRender::Output::video(int(ShareEngine::bitRate(canvas))), "Export.mp4");
}

void mp4Floor(benchmark::State& state)
{
    const QString rate = QString::number(ShareEngine::bitRate(QSizeF(1920, 1080)));
    const QString out = QDir(bench::workFolder()).filePath(QStringLiteral("Floor.mp4"));
    for (auto _ : state)
        bench::ffmpeg({ "-i", bench::recording(), "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high",
            "-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-x264-params", "nal-hrd=cbr", "-g", "120", "-r", "60",
            "-c:a", "aac", "-b:a", "160k", "-ac", "2", "-ar", "48000", "-movflags", "+faststart", out });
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

BENCHMARK(mp4Floor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(mp4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(gifFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(gif)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
