// Recording a 1920x1080 X display at 60 fps for 10 seconds while a window repaints,
// side by side in one run with `ffmpeg -f x11grab` encoding the same display with the
// same libx264 settings (veryfast, the writer's bit rate, its key-frame interval, sliced
// threads and no look-ahead, fragments of 2 s). The benchmark starts an X server of its own.
//
//   BM_KivoDisplayRecording   achieved fps, dropped frames (%), CPU ms per frame
//   BM_FFmpegX11Grab          the same for ffmpeg
//   BM_RecordingRatio         Kivo fps / ffmpeg fps (target: at least 1) and Kivo's
//                             dropped frames (target: at most 1 %)

#include "capture/CaptureSession.h"
#include "capture/DisplayVideoWriter.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr double kSeconds = 10;

struct Result {
    double fps = 0;
    double droppedPercent = 0;
    double cpuMsPerFrame = 0;
};
Result kivo, ffmpeg;

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The X server of the benchmark, started once.
struct Server {
    QProcess process;
    QByteArray display;
    QTemporaryDir folder;
    Server()
    {
        process.start(QStringLiteral("Xvfb"),
            { "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "+extension", "Composite",
                "+extension", "XInputExtension" });
        if (process.waitForStarted(5000) && process.waitForReadyRead(10000))
            display = ":" + process.readLine().trimmed();
        qputenv("DISPLAY", display);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    static Server& shared()
    {
        static Server server;
        return server;
    }
};

// A window that repaints 60 times a second: a moving bar over changing colours.
class Repainter
{
public:
    Repainter()
    {
        thread = std::thread([this] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t window = xcb_generate_id(c);
            const uint32_t values[] = { 0x303030, 1 };
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 200, 150, 1200, 700, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                values);
            xcb_map_window(c, window);
            const xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, window, 0, nullptr);
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; running; ++i) {
                const uint32_t background = 0x102030 + uint32_t((i * 3) % 200) * 0x10101;
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &background);
                const xcb_rectangle_t all { 0, 0, 1200, 700 };
                xcb_poly_fill_rectangle(c, window, gc, 1, &all);
                const uint32_t bar = 0xe0e040;
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &bar);
                const xcb_rectangle_t moving { int16_t((i * 17) % 1100), 0, 100, 700 };
                xcb_poly_fill_rectangle(c, window, gc, 1, &moving);
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
            cpu = threadCpuSeconds();
            xcb_disconnect(c);
        });
    }
    // Stops and returns the CPU seconds the repainting took.
    double stop()
    {
        running = false;
        thread.join();
        return cpu;
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
    double cpu = 0;
};

int framesIn(const QString& movie)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of",
            "csv=p=0", movie });
    probe.waitForFinished(60000);
    return probe.readAllStandardOutput().trimmed().toInt();
}

void report(benchmark::State& state, const Result& r)
{
    state.counters["fps"] = r.fps;
    state.counters["dropped_percent"] = r.droppedPercent;
    state.counters["cpu_ms_per_frame"] = r.cpuMsPerFrame;
}

Result measure(int frames, double cpu)
{
    const double expected = kSeconds * kFps;
    return { frames / kSeconds, std::max(0.0, (expected - frames) / expected * 100),
        frames > 0 ? cpu / frames * 1000 : 0 };
}

void BM_KivoDisplayRecording(benchmark::State& state)
{
    Server& server = Server::shared();
    if (server.display.isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("captureFrameRate"), kFps);
    d.set(QStringLiteral("micEnabled"), false);
    d.set(QStringLiteral("systemAudio"), false);
    d.set(QStringLiteral("keycaps"), false);
    d.set(QStringLiteral("cameraEnabled"), false);
    for (auto _ : state) {
        Repainter repainter;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double before = cpuSeconds(RUSAGE_SELF);
        auto session = CaptureSession::make();
        auto movie = session->start(CaptureSubject::display(), server.folder.path() + "/kivo", {});
        if (!movie) {
            state.SkipWithError("the recording did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const auto outcome = session->stop();
        const double repaint = repainter.stop();
        const double cpu = cpuSeconds(RUSAGE_SELF) - before - repaint;
        const int frames = framesIn(*movie);
        kivo = measure(frames, cpu);
        const auto stats = session->streamStatistics();
        if (stats) {
            state.counters["stream_ticks"] = double(stats->ticks);
            state.counters["stream_delivered"] = double(stats->delivered);
            state.counters["stream_skipped"] = double(stats->skippedBusy);
        }
        state.counters["writer_taken"] = double(session->appendedFrames());
    }
    report(state, kivo);
}
BENCHMARK(BM_KivoDisplayRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FFmpegX11Grab(benchmark::State& state)
{
    Server& server = Server::shared();
    if (server.display.isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const QString out = server.folder.path() + "/ffmpeg.mov";
    const auto settings = DisplayVideoWriter::settings(out, kWidth, kHeight, false, false, kFps, 1.0);
    const auto& video = std::get<platform::media::MovieWriter::VideoTrack>(settings.tracks.back());
    const int keyInterval = video.maxKeyFrameInterval > 0 ? video.maxKeyFrameInterval : kFps;
    for (auto _ : state) {
        Repainter repainter;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", QString::number(kFps), "-video_size",
                QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-draw_mouse", "0", "-i",
                QString::fromLatin1(server.display), "-t", QString::number(kSeconds), "-c:v", "libx264", "-preset",
                video.preset, "-b:v", QString::number(video.averageBitRate), "-g", QString::number(keyInterval),
                "-keyint_min", QString::number(std::min(keyInterval, kFps)), "-bf", "0", "-x264-params",
                QStringLiteral("sliced-threads=1:sync-lookahead=0:rc-lookahead=0:mbtree=0"),
                "-pix_fmt", "yuv420p", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
                "2000000", "-f", "mov", out });
        if (!ff.waitForStarted() || !ff.waitForFinished(int(kSeconds * 1000) + 30000) || ff.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            repainter.stop();
            return;
        }
        const double cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
        repainter.stop();
        ffmpeg = measure(framesIn(out), cpu);
    }
    report(state, ffmpeg);
}
BENCHMARK(BM_FFmpegX11Grab)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RecordingRatio(benchmark::State& state)
{
    // The figures come from the two runs above; nothing is timed here.
    for (auto _ : state)
        benchmark::ClobberMemory();
    const double ratio = ffmpeg.fps > 0 ? kivo.fps / ffmpeg.fps : 0.0;
    state.counters["fps_ratio"] = ratio;
    state.counters["kivo_dropped_percent"] = kivo.droppedPercent;
    state.counters["cpu_ratio"] = ffmpeg.cpuMsPerFrame > 0 ? kivo.cpuMsPerFrame / ffmpeg.cpuMsPerFrame : 0;
}
BENCHMARK(BM_RecordingRatio)->Iterations(1);

} // namespace
