// The screen movie writer against the ffmpeg program, side by side in one run: both
// turn the same 600 full-HD BGRA frames (10 seconds at 60 fps) into H.264 in a .mov
// with the same settings (libx264 veryfast, the writer's bit rate for 1080p, a key
// frame at least every 2 seconds, no B-frames, sliced threads and no look-ahead,
// fragments of 2 seconds).
//
//   BM_DisplayVideoWriterThroughput  frames as fast as the writer takes them
//   BM_FFmpegThroughput              the same frames read by ffmpeg from a raw file,
//                                    encoded with the writer's settings
//   BM_DisplayVideoWriterAt60        frames offered at 60 fps for 10 s, as the screen
//                                    stream does: dropped frames and CPU per frame
//   BM_ThroughputRatio               writer fps / ffmpeg fps (target: at least 0.9)

#include "capture/DisplayVideoWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

using platform::media::MediaTime;

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kFrames = 10 * kFps;
constexpr int kDistinct = 30; // cycled: enough motion, without holding 600 frames

double writerFps = 0;
double ffmpegFps = 0;

// Frames that change from one to the next, as a screen with a moving window does.
const std::vector<QImage>& frames()
{
    static const std::vector<QImage> all = [] {
        std::vector<QImage> out;
        for (int i = 0; i < kDistinct; ++i) {
            QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(40, 44, 52));
            QPainter p(&image);
            p.fillRect(200 + i * 16, 150 + i * 6, 800, 500, QColor(230, 230, 230));
            for (int line = 0; line < 20; ++line)
                for (int word = 0; word < 40; ++word)
                    p.fillRect(220 + i * 16 + word * 19, 180 + i * 6 + line * 22, 6 + (word * 7 + line * 3 + i) % 11,
                        12, QColor(20, 20, 20));
            out.push_back(image);
        }
        return out;
    }();
    return all;
}

QString outputPath(const char* name)
{
    return QDir::temp().filePath(QStringLiteral("kivo-bench-capture-%1.mov").arg(QString::fromLatin1(name)));
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::shared_ptr<DisplayVideoWriter> startWriter(const QString& path)
{
    QFile::remove(path);
    auto writer = DisplayVideoWriter::make(path, kWidth, kHeight, false, false, kFps, 1.0);
    return writer ? *writer : nullptr;
}

void BM_DisplayVideoWriterThroughput(benchmark::State& state)
{
    const auto& images = frames();
    const QString path = outputPath("writer");
    for (auto _ : state) {
        auto writer = startWriter(path);
        if (!writer) {
            state.SkipWithError("the writer did not start");
            return;
        }
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        // A frame the busy encoder drops is offered again, so every frame is encoded.
        for (int i = 0; i < kFrames; ++i) {
            const int64_t before = writer->appendedFrames();
            while (writer->append({ images[size_t(i % kDistinct)], MediaTime(i, kFps) })
                && writer->appendedFrames() == before)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer->finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        state.SetIterationTime(seconds);
        writerFps = kFrames / seconds;
        state.counters["fps"] = writerFps;
        state.counters["cpu_ms_per_frame"] = 1000 * cpu / kFrames;
        state.counters["encoded"] = double(writer->movieWriter().statistics().videoFramesEncoded);
    }
    QFile::remove(path);
}
BENCHMARK(BM_DisplayVideoWriterThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The frames as one raw file, read by ffmpeg from the disk (the writer is handed them
// in memory; a pipe would make ffmpeg pay for the copy through the kernel).
QString rawFrames()
{
    const QString path = outputPath("frames").replace(QStringLiteral(".mov"), QStringLiteral(".bgra"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        for (const QImage& image : frames())
            file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    }
    return path;
}

void BM_FFmpegThroughput(benchmark::State& state)
{
    const QString path = outputPath("ffmpeg");
    const QString raw = rawFrames();
    // The writer's own encoder settings: the same preset, rate and key-frame interval,
    // no look-ahead, sliced threads, no B-frames.
    const auto settings = DisplayVideoWriter::settings(path, kWidth, kHeight, false, false, kFps, 1.0);
    const auto& video = std::get<platform::media::MovieWriter::VideoTrack>(settings.tracks.back());
    const int keyInterval = video.maxKeyFrameInterval > 0 ? video.maxKeyFrameInterval : kFps;
    const QStringList arguments { "-loglevel", "error", "-y", "-stream_loop", QString::number(kFrames / kDistinct - 1),
        "-f", "rawvideo", "-pix_fmt", "bgra", "-s", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-r",
        QString::number(kFps), "-i", raw, "-c:v", "libx264", "-preset", video.preset, "-b:v",
        QString::number(video.averageBitRate), "-g", QString::number(keyInterval), "-keyint_min",
        QString::number(std::min(keyInterval, kFps)), "-bf", "0", "-x264-params",
        QStringLiteral("sliced-threads=1:sync-lookahead=0:rc-lookahead=0:mbtree=0"),
        "-pix_fmt", "yuv420p", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "2000000",
        "-f", "mov", path };
    for (auto _ : state) {
        QFile::remove(path);
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = std::chrono::steady_clock::now();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (raw.isEmpty() || !ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ffmpegFps = kFrames / seconds;
        state.counters["fps"] = ffmpegFps;
        state.counters["cpu_ms_per_frame"] = 1000 * (cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) / kFrames;
    }
    QFile::remove(path);
}
BENCHMARK(BM_FFmpegThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_DisplayVideoWriterAt60(benchmark::State& state)
{
    const auto& images = frames();
    const QString path = outputPath("paced");
    for (auto _ : state) {
        auto writer = startWriter(path);
        if (!writer) {
            state.SkipWithError("the writer did not start");
            return;
        }
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int i = 0; i < kFrames; ++i) {
            writer->append({ images[size_t(i % kDistinct)], MediaTime(i, kFps) });
            next += std::chrono::microseconds(1'000'000 / kFps);
            std::this_thread::sleep_until(next);
        }
        writer->finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto stats = writer->movieWriter().statistics();
        state.SetIterationTime(seconds);
        state.counters["dropped"] = double(stats.videoFramesDroppedBusy);
        state.counters["fps"] = double(stats.videoFramesEncoded) / seconds;
        state.counters["cpu_ms_per_frame"] = 1000 * (cpuSeconds(RUSAGE_SELF) - cpuBefore) / kFrames;
    }
    QFile::remove(path);
}
BENCHMARK(BM_DisplayVideoWriterAt60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ThroughputRatio(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(writerFps);
    state.counters["writer_over_ffmpeg"] = ffmpegFps > 0 ? writerFps / ffmpegFps : 0;
}
BENCHMARK(BM_ThroughputRatio)->Iterations(1);

} // namespace
