// The editor's strip over a long recording (1920 x 1080 at 30 fps with a tone; an hour
// by default, KIVO_BENCH_STRIP_SECONDS for another length), beside FFmpeg decoding the
// same movie's sound alone in the same run:
// - audioAlone: FFmpeg reading and decoding the sound track, no resampling: the floor;
// - envelope: the strip's level envelope of the whole recording (decoded, brought to
//   12 kHz mono, RMS per 20 ms); ratio = envelope / audioAlone;
// - thumbnails: the film of an 800-point strip asking for its tiles: time to the first
//   thumbnail and to the last, off the main thread below the player's priority;
// - scrubMove and dragUpdate: the strip's own work for one pointer event while scrubbing
//   (seek and playhead) and while dragging a pill (a whole new layout, pills and film
//   request), against one frame at 60 frames a second (16.7 ms). The drawing of the
//   scene by Qt Quick is not part of it.

#include "BenchMain.h"
#include "BenchRecording.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/strip/FilmGeometry.h"
#include "ui/editor/strip/StripController.h"
#include "ui/editor/strip/StripLevels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

int seconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("KIVO_BENCH_STRIP_SECONDS", &ok);
    return ok && s > 0 ? s : 3600;
}

QString longRecording()
{
    const int s = seconds();
    const QString path = QDir(bench::workFolder()).filePath(QStringLiteral("Strip-1080p30-%1s.mov").arg(s));
    if (!QFile::exists(path)) {
        const QString partial
            = QDir(bench::workFolder()).filePath(QStringLiteral("Strip-1080p30-%1s.partial.mov").arg(s));
        // Key frames every second, as Kivo's recordings have them.
        bench::ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
            "sine=frequency=220:sample_rate=48000", "-t", QString::number(s), "-c:v", "libx264", "-preset", "ultrafast",
            "-b:v", "2M", "-g", "30", "-threads", "3", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", partial });
        QFile::rename(partial, path);
    }
    return path;
}

bool spin(const std::function<bool()>& done, double limitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.nsecsElapsed() > limitSeconds * 1e9)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    return true;
}

void audioAlone(benchmark::State& state)
{
    const QByteArray path = longRecording().toUtf8();
    for (auto _ : state) {
        AVFormatContext* input = nullptr;
        if (avformat_open_input(&input, path.constData(), nullptr, nullptr) < 0) {
            state.SkipWithError("cannot open");
            return;
        }
        avformat_find_stream_info(input, nullptr);
        const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodec* decoder = avcodec_find_decoder(input->streams[stream]->codecpar->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, input->streams[stream]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int64_t samples = 0;
        while (av_read_frame(input, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                while (avcodec_receive_frame(codec, frame) >= 0)
                    samples += frame->nb_samples;
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(samples);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
        state.counters["soundSeconds"] = double(samples) / 48000;
    }
}

void envelope(benchmark::State& state)
{
    const QString path = longRecording();
    for (auto _ : state) {
        const auto values = Surfaces::StripLevels::envelope(path);
        state.counters["values"] = double(values.size());
    }
}

// No voiceover is recorded here.
class NoRecorder final : public VoiceoverRecording
{
public:
    std::optional<VoiceoverFailure> preflight() override
    {
        return VoiceoverFailure::inputRefused(QStringLiteral("no microphone here"));
    }
    QFuture<AuthorizationStatus> requestAccess() override
    {
        return QtFuture::makeReadyFuture(AuthorizationStatus::authorized);
    }
    std::expected<void, VoiceoverFailure> start(double, platform::media::MediaTime, const QDateTime&) override
    {
        return {};
    }
    VoiceoverOutcome finish() override { return VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0)); }
    void discard() override { }
    double recordedSeconds() const override { return 0; }
};

// The kivo opened for editing as the editor opens it.
struct Editor {
    QString movie = longRecording();
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::unique_ptr<Surfaces::EditorModel> model;

    Editor()
    {
        const QString folder = QFileInfo(movie).absolutePath();
        QFile::remove(KivoEdits::editsURL(movie));
        KivoEdits first;
        first.plan = bench::twoZooms();
        auto opened = KivoDocument::open(movie, seconds() - 1.0 / 30, false, [&] { return first; });
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("strip-looks.json")));
        model = std::make_unique<Surfaces::EditorModel>(*document, *store, QStringLiteral("Long"),
            QStringLiteral("Today"), QStringList {}, std::make_shared<NoRecorder>(),
            Surfaces::CaptionsModel::Transcriber {}, 3600);
    }
};

void thumbnails(benchmark::State& state)
{
    Editor editor;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Surfaces::StripController strip;
        strip.setStripWidth(800);
        strip.setEditor(editor.model.get());
        const double asked = double(Surfaces::Film::frameTimes(strip.filmLayout()).size());
        spin([&] { return strip.frames().imageCount() > 0; }, 600);
        const double first = double(clock.nsecsElapsed()) / 1e9;
        spin([&] { return strip.frames().batchesUnderWay() == 0; }, 1200);
        state.counters["tiles"] = asked;
        state.counters["firstS"] = first;
        state.counters["allS"] = double(clock.nsecsElapsed()) / 1e9;
        state.counters["made"] = strip.frames().imageCount();
    }
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(share * double(values.size() - 1))];
}

void scrubMove(benchmark::State& state)
{
    Editor editor;
    Surfaces::StripController strip;
    strip.setStripWidth(800);
    strip.setEditor(editor.model.get());
    const double y = strip.filmY() + 23;
    std::vector<double> ms;
    for (auto _ : state) {
        // A press on the film away from the trim zones, then 600 moves across it.
        strip.pressAt(400, y);
        for (int i = 0; i < 600; ++i) {
            QElapsedTimer clock;
            clock.start();
            strip.moveTo(20 + (i % 760), y);
            QCoreApplication::processEvents();
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        strip.releaseAt(400, y);
    }
    state.counters["medianMs"] = percentile(ms, 0.5);
    state.counters["p95Ms"] = percentile(ms, 0.95);
}

void dragUpdate(benchmark::State& state)
{
    Editor editor;
    Surfaces::StripController strip;
    strip.setStripWidth(800);
    strip.setEditor(editor.model.get());
    const auto pills = strip.pills();
    if (pills.empty()) {
        state.SkipWithError("no pill");
        return;
    }
    const QPointF at = pills.front().frame.center();
    std::vector<double> ms;
    for (auto _ : state) {
        strip.pressAt(at.x(), at.y());
        for (int i = 1; i <= 300; ++i) {
            QElapsedTimer clock;
            clock.start();
            strip.moveTo(at.x() + 4 + (i % 100), at.y());
            QCoreApplication::processEvents();
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        strip.releaseAt(at.x() + 4, at.y());
    }
    state.counters["medianMs"] = percentile(ms, 0.5);
    state.counters["p95Ms"] = percentile(ms, 0.95);
}

} // namespace

BENCHMARK(audioAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(envelope)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(thumbnails)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(scrubMove)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dragUpdate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runOffscreen(argc, argv);
}
