// The editor's preview of a 60-second 1920 x 1080 recording at 60 fps in the standard look
// with two zooms, drawn at the editor's size (1280 x 720), beside FFmpeg decoding the same
// movie alone in the same run:
// - decodeAlone: FFmpeg decoding every frame, no drawing: fps is its speed;
// - play: 60 s of playing: fps shown, late (% of the frames due that were dropped or shown
//   more than a 60th of a second late; bound 1 %), and the sound's offset from the picture
//   (median and 95th percentile of its size, ms; bound 40);
// - exactSeek: 200 seeks to random times while paused, each until its frame is drawn:
//   median (bound 100 ms) and 95th percentile (bound 250 ms);
// - exactSeekFloor: FFmpeg alone seeking to the same 200 times, decoding from the key frame
//   before each up to its frame, with no conversion or drawing: the floor of exactSeek.

#include "BenchMain.h"
#include "BenchRecording.h"
#include "edit/KivoLook.h"
#include "ui/editor/KivoPlayer4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double kDuration = bench::kRecordingSeconds - 1.0 / 60;
const QSizeF kEditorPixels(1280, 720);

// Runs the event loop until `done` or `seconds` pass; false on the time limit.
bool spin(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.nsecsElapsed() > seconds * 1e9)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(500);
    }
    return true;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}

// The recording with its pointer track beside it, as a kivo.
QString kivo()
{
    const QString movie = bench::recording();
    if (!QFile::exists(CursorTrack::fileBeside(movie)))
        (void)bench::pointer().write(movie);
    return movie;
}

KivoEdits standardEdits()
{
    KivoEdits edits;
    edits.plan = bench::twoZooms();
    edits.look = KivoLook::standard;
    return edits;
}

std::unique_ptr<Surfaces::KivoPlayer4> loadedPlayer(benchmark::State& state)
{
    auto player = std::make_unique<Surfaces::KivoPlayer4>(kivo(), kDuration, standardEdits());
    player->setViewPixels(kEditorPixels);
    QFuture<void> load = player->load();
    if (!spin([&] { return load.isFinished(); }, 60)) {
        state.SkipWithError("the preview did not load");
        return nullptr;
    }
    return player;
}

// The recording's video stream opened for decoding with FFmpeg's own threads, as the
// references of the preview's figures read it.
struct FFmpegVideo {
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    explicit FFmpegVideo(const QByteArray& path)
    {
        if (avformat_open_input(&input, path.constData(), nullptr, nullptr) < 0
            || avformat_find_stream_info(input, nullptr) < 0)
            return;
        stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* decoder = avcodec_find_decoder(input->streams[stream]->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, input->streams[stream]->codecpar);
        codec->thread_count = 0;
        avcodec_open2(codec, decoder, nullptr);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~FFmpegVideo()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
    }
    FFmpegVideo(const FFmpegVideo&) = delete;
    FFmpegVideo& operator=(const FFmpegVideo&) = delete;

    bool opened() const { return codec != nullptr; }

    // Reads one packet and hands each picture it completes to `decoded`; false at the end.
    template <typename Decoded> bool readPacket(Decoded&& decoded)
    {
        if (av_read_frame(input, packet) < 0)
            return false;
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) {
            while (avcodec_receive_frame(codec, frame) == 0)
                decoded();
        }
        av_packet_unref(packet);
        return true;
    }
    AVRational timeBase() const { return input->streams[stream]->time_base; }
};

void decodeAlone(benchmark::State& state)
{
    const QByteArray path = kivo().toUtf8();
    for (auto _ : state) {
        FFmpegVideo video(path);
        if (!video.opened()) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        int64_t frames = 0;
        QElapsedTimer clock;
        clock.start();
        while (video.readPacket([&] { ++frames; })) { }
        avcodec_send_packet(video.codec, nullptr);
        while (avcodec_receive_frame(video.codec, video.frame) == 0)
            ++frames;
        state.counters["fps"] = double(frames) / (double(clock.nsecsElapsed()) / 1e9);
    }
}

void play(benchmark::State& state)
{
    auto player = loadedPlayer(state);
    if (!player)
        return;
    for (auto _ : state) {
        player->seek(0);
        spin([] { return false; }, 0.5);
        player->player().resetStatistics();
        std::vector<double> offsets;
        QElapsedTimer clock;
        clock.start();
        player->play();
        spin(
            [&] {
                const double offset = player->soundOffsetSeconds();
                if (std::isfinite(offset))
                    offsets.push_back(std::abs(offset) * 1000);
                return !player->isPlaying();
            },
            kDuration + 10);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        player->pause();
        const auto stats = player->player().statistics();
        const double due = std::max(1.0, kDuration * 60);
        state.counters["fps"] = double(stats.shown) / seconds;
        state.counters["late%"] = 100.0 * double(stats.dropped + stats.late) / due;
        state.counters["dropped"] = double(stats.dropped);
        state.counters["offsetMedianMs"] = percentile(offsets, 0.5);
        state.counters["offsetP95Ms"] = percentile(offsets, 0.95);
        state.counters["silent"] = player->sound().isSilent() ? 1 : 0;
    }
}

// The 200 random seek times, the same in every run.
std::vector<double> seekTimes()
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> anywhere(0, kDuration);
    std::vector<double> times;
    for (int i = 0; i < 200; ++i)
        times.push_back(std::round(anywhere(random) * 600) / 600);
    return times;
}

void exactSeekFloor(benchmark::State& state)
{
    const QByteArray path = kivo().toUtf8();
    for (auto _ : state) {
        FFmpegVideo video(path);
        if (!video.opened()) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        const AVRational base = video.timeBase();
        std::vector<double> ms;
        for (double t : seekTimes()) {
            QElapsedTimer clock;
            clock.start();
            avcodec_flush_buffers(video.codec);
            av_seek_frame(video.input, video.stream, int64_t(t / av_q2d(base)), AVSEEK_FLAG_BACKWARD);
            bool past = false;
            const auto passes = [&] { past = past || video.frame->best_effort_timestamp * av_q2d(base) > t + 1e-6; };
            while (!past && video.readPacket(passes)) { }
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        state.counters["medianMs"] = percentile(ms, 0.5);
        state.counters["p95Ms"] = percentile(ms, 0.95);
    }
}

void exactSeek(benchmark::State& state)
{
    auto player = loadedPlayer(state);
    if (!player)
        return;
    for (auto _ : state) {
        std::vector<double> ms;
        for (double t : seekTimes()) {
            const double frame = std::floor(t * 60 + 1e-6) / 60;
            const quint64 before = player->frames()->serial();
            const bool onShow = std::abs(player->frames()->latestSeconds() - frame) < 1e-3;
            QElapsedTimer clock;
            clock.start();
            player->seek(t);
            const bool shown = spin(
                [&] {
                    return (onShow || player->frames()->serial() != before)
                        && std::abs(player->frames()->latestSeconds() - frame) < 1e-3;
                },
                10);
            if (shown)
                ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        state.counters["medianMs"] = percentile(ms, 0.5);
        state.counters["p95Ms"] = percentile(ms, 0.95);
        state.counters["shown"] = double(ms.size());
    }
}

} // namespace

BENCHMARK(decodeAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(play)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(exactSeekFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(exactSeek)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runOffscreen(argc, argv);
}
