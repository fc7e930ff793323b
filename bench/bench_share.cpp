// The GIF sink against FFmpeg's own two-filter GIF command: both turn the same 24 frames
// of 1152 x 648 (a 648p GIF at 12 fps, two seconds) into a looping GIF. The reference
// runs the ffmpeg program on the raw frames with one palette for the whole GIF
// (palettegen then paletteuse); the sink makes a palette for each frame as it comes,
// since it never sees the frames ahead. Compare the times: the target is a ratio of at
// most 1.0.

#include "BenchFrames.h"
#include "share/GIFSink.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kWidth = 1152;
constexpr int kHeight = 648;
constexpr int kFrames = 24;
constexpr double kFps = 12;

// A screen with a moving window of text under a band of gradient sky, which needs more
// than a few colours.
const std::vector<QImage>& frames()
{
    static const std::vector<QImage> all = [] {
        std::vector<QImage> out = bench::movingWindowFrames(QSize(kWidth, kHeight), kFrames, QSize(500, 320), 12, 24);
        for (QImage& image : out) {
            QPainter p(&image);
            QLinearGradient sky(0, 0, kWidth, kHeight);
            sky.setColorAt(0, QColor(60, 90, 160));
            sky.setColorAt(1, QColor(200, 120, 80));
            p.fillRect(0, 0, kWidth, 140, sky);
        }
        return out;
    }();
    return all;
}

QString outputPath(const char* name)
{
    return QDir::temp().filePath(QStringLiteral("kivo-bench-%1.gif").arg(QString::fromLatin1(name)));
}

void BM_GIFSink(benchmark::State& state)
{
    const auto& images = frames();
    const QString path = outputPath("sink");
    ShareRender::StopFlag stop;
    for (auto _ : state) {
        QFile::remove(path);
        GIFSink sink(path, QSizeF(kWidth, kHeight), kFps, kFrames);
        for (int i = 0; i < kFrames; ++i)
            sink.append(images[size_t(i)], i / kFps, stop);
        sink.finish(stop);
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    QFile::remove(path);
}

void BM_FFmpegTwoFilterGif(benchmark::State& state)
{
    const auto& images = frames();
    const QString raw = QDir::temp().filePath(QStringLiteral("kivo-bench-frames.bgra"));
    {
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the raw frames cannot be written");
            return;
        }
        for (const QImage& image : images)
            file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    }
    const QString path = outputPath("ffmpeg");
    const QStringList arguments { "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
        QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kFps), "-i", raw, "-filter_complex",
        "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0", path };
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    QFile::remove(raw);
    QFile::remove(path);
}

} // namespace

BENCHMARK(BM_FFmpegTwoFilterGif)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GIFSink)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
