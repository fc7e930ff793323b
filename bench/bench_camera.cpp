// The virtual camera at 1080p60: what kivo-camera spends forwarding Kivo's frames to a
// video app, beside a bare memcpy of the same frames in this run, and how late the
// frames reach the video app, in frames.
//
// Needs a PipeWire server with WirePlumber: run it inside the test harness,
//     tests/support/kivo-test-env --pipewire -- build/bench/bench_camera
// It installs kivo-camera from the build into a temporary prefix and places itself
// beside it as `kivo`, then runs that copy as the sender, so that kivo-camera takes
// its frames as it takes Kivo's. The figures to read: camera_cpu_per_frame /
// memcpy_cpu_per_frame (the forward is one copy, so near 1 is the floor), and
// latency_frames_mean and _max.

#include "live/CameraExtensionSink.h"

#include "support/PipeWireProbe.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int framesToSend = 600; // ten seconds at 60 a second

double cpuSecondsOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold spaces) start behind the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int64_t monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The sending half: Kivo's camera sink fed with 1080p frames at 60 a second, each
// stamped with the time it is handed over.
int runSender()
{
    CameraExtensionSink sink;
    if (!sink.open(LiveFormat::standard()))
        return 1;
    QImage picture(1920, 1080, LiveFormat::imageFormat);
    const int64_t start = monotonicNs();
    for (int n = 1; n <= framesToSend + 120; ++n) {
        picture.fill(kivo::test::codedColour(uint64_t(n)));
        LiveFrame frame;
        frame.pixelBuffer = picture;
        frame.time = platform::media::MediaTime(monotonicNs(), 1'000'000'000);
        frame.duration = platform::media::MediaTime(1, 60);
        frame.sequence = uint64_t(n);
        sink.consume(frame);
        frame = {};
        const int64_t next = start + int64_t(n) * 16'666'667;
        const int64_t wait = next - monotonicNs();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    sink.close();
    return 0;
}

void BM_CameraForward1080p60(benchmark::State& state)
{
    QTemporaryDir prefix;
    QString message;
    if (!kivo::test::installCamera(prefix.path(), &message)) {
        state.SkipWithError(qPrintable(message));
        return;
    }
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QFile::copy(self, prefix.path() + QStringLiteral("/bin/kivo"));

    for (auto _ : state) {
        QProcess camera;
        camera.start(prefix.path() + QStringLiteral("/bin/kivo-camera"), {});
        camera.waitForStarted();
        kivo::test::CameraConsumer consumer(QStringLiteral("com.norrix.kivo.camera.device"));
        consumer.start();
        // Wait for the idle card: the camera is up and the video app linked.
        for (int i = 0; i < 400 && consumer.frames().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVO_BENCH_CAMERA_SENDER"), QStringLiteral("1"));
        QProcess sender;
        sender.setProcessEnvironment(env);
        const double cameraBefore = cpuSecondsOf(pid_t(camera.processId()));
        sender.start(prefix.path() + QStringLiteral("/bin/kivo"), {});
        sender.waitForFinished(120000);
        const double cameraCpu = cpuSecondsOf(pid_t(camera.processId())) - cameraBefore;
        camera.terminate();
        camera.waitForFinished(10000);

        std::vector<double> latencies;
        for (const auto& frame : consumer.frames())
            if (qRed(frame.corner) == 0x5a && frame.pts > 0)
                latencies.push_back(double(int64_t(frame.arrivedUptime * 1e9) - frame.pts) / 16'666'667.0);

        // The reference: the same frames copied once, as bare memcpy, from and into as
        // many buffers as the camera's queues hold, so that they come as cold from memory.
        std::vector<std::vector<uint8_t>> from(8, std::vector<uint8_t>(1920 * 1080 * 4, 0x5a));
        std::vector<std::vector<uint8_t>> to(8, std::vector<uint8_t>(from[0].size()));
        const double copyBefore = processCpuSeconds();
        for (int n = 0; n < framesToSend; ++n) {
            std::memcpy(to[size_t(n) % 8].data(), from[size_t(n * 3) % 8].data(), from[0].size());
            benchmark::DoNotOptimize(to[size_t(n) % 8].data());
        }
        const double copyCpu = processCpuSeconds() - copyBefore;

        const int received = int(latencies.size());
        double sum = 0, worst = 0;
        for (double l : latencies) {
            sum += l;
            worst = std::max(worst, l);
        }
        // kivo-camera also draws the card ten times a second before the first and after
        // the last frame: left in, it slightly overstates the forward.
        state.counters["frames_received"] = received;
        state.counters["camera_cpu_per_frame_ms"] = received ? cameraCpu * 1000 / received : 0;
        state.counters["memcpy_cpu_per_frame_ms"] = copyCpu * 1000 / framesToSend;
        state.counters["camera_over_memcpy"] = received && copyCpu > 0 ? (cameraCpu / received) / (copyCpu / framesToSend) : 0;
        state.counters["camera_cpu_percent"] = cameraCpu * 100 / ((framesToSend + 120) / 60.0);
        state.counters["latency_frames_mean"] = received ? sum / received : 0;
        state.counters["latency_frames_max"] = worst;
    }
}
BENCHMARK(BM_CameraForward1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("KIVO_BENCH_CAMERA_SENDER"))
        return runSender();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
