// The stage's per-frame picture work on a 1920 x 1080 canvas, each beside the same
// reference in this run: one full-frame composite through QPainter (a frame laid
// over a backdrop), the least any dressed frame costs. The figures to read are the
// ratios of each case to that reference.
//
// Then one whole dressed frame (standard look: backdrop, card with shadow and
// corners, zoom 1.6, pointer, a click ring and keycaps) drawn by the stage renderer
// from a recorded frame of the same size, at 1080p and 2160p, beside libx264
// encoding such frames at the staging settings (veryfast, average bit rate
// max(4 x W x H, 8,000,000)). The figure to read is drawFrame / encodeFrame at the
// same size: drawing should cost no more than encoding at 1080p. Each frame is drawn on
// the calling thread, where the renderer hands it to Qt's thread pool; the figure to
// read is process_cpu_ms_per_frame, all of the process's threads together.
//
// drawStaged: the staging's own look (gradient backdrop, card, shadow, two zooms, a
// circling pointer with clicks) drawn from the bench recording's frames over the
// whole recording, on one thread, process CPU per frame.
//
// Not benchmarks, for checking that a change keeps the look: `--dump DIR` writes
// frames of the staging's look and of the standard look over the bench recording
// as PNG files into DIR; `--compare DIR1 DIR2` prints, per frame and overall, how
// many pixels differ and the largest and mean difference per channel.

#include "BenchRecording.h"
#include "platform/media/MovieReader.h"
#include "render/StagingCompositor.h"
#include "stage/KivoCompositor.h"
#include "stage/StageCompositor.h"
#include "stage/StagingEngineImages.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "BenchCpu.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>

#include <array>
#include <cstdio>
#include <cstring>

namespace
{

const QSizeF kCanvas(1920, 1080);

QImage frame()
{
    static const QImage image = [] {
        StageSpec spec;
        spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::cobalt);
        QImage f = StagingEngine::backdropImage(spec, kCanvas, std::nullopt);
        QPainter p(&f);
        for (int i = 0; i < 12; ++i)
            p.fillRect(QRectF(120 + i * 140, 200, 100, 600), QColor::fromHsv(i * 30, 200, 230));
        return f;
    }();
    return image;
}

void reference(benchmark::State& state)
{
    const QImage source = frame();
    QImage target(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::black);
        QPainter p(&target);
        p.drawImage(0, 0, source);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void transition(benchmark::State& state)
{
    const auto kind = TransitionSpec::Kind(state.range(0));
    const QImage source = frame();
    const QImage backdrop = StagingEngine::backdropImage(StageSpec {}, kCanvas, std::nullopt);
    for (auto _ : state) {
        const QImage out
            = StageCompositor::applyTransition(EditPlan::TransitionPhase { kind, 1 }, source, kCanvas, backdrop);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetLabel(rawValue(kind).toStdString());
}

void spotlight(benchmark::State& state)
{
    const QImage source = frame();
    for (auto _ : state) {
        const QImage out = StagingEngine::spotlight(source, QPointF(700, 400), kCanvas);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void blendWithMask(benchmark::State& state)
{
    const QImage source = frame();
    const QImage backdrop = StagingEngine::backdropImage(StageSpec {}, kCanvas, std::nullopt);
    const QImage mask = StagingEngine::roundedMask(QRectF(100, 56, 1720, 968), 20, kCanvas);
    for (auto _ : state) {
        const QImage out = StagingEngine::blendWithMask(source, mask, backdrop);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// A recorded screen of `size`: a window of text-like rows and coloured blocks,
// moved a little per `index` so that an encoder sees change.
QImage recorded(QSize size, int index)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(38, 42, 50));
    QPainter p(&image);
    const double k = size.width() / 1920.0;
    const QRectF window(QPointF((160 + index * 6) * k, (120 + index * 2) * k), QSizeF(1400 * k, 800 * k));
    p.fillRect(window, QColor(236, 236, 236));
    for (int line = 0; line < 30; ++line)
        for (int word = 0; word < 24; ++word)
            p.fillRect(QRectF(window.left() + (30 + word * 55) * k, window.top() + (40 + line * 24) * k,
                           (20 + (word * 7 + line * 3) % 30) * k, 12 * k),
                QColor(30 + (word * 13) % 60, 30, 40));
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRectF(window.left() + (100 + i * 200) * k, window.bottom() - 160 * k, 120 * k, 100 * k),
            QColor::fromHsv(i * 50, 180, 220));
    return image;
}

void countProcessTime(benchmark::State& state, double since)
{
    state.counters["process_cpu_ms_per_frame"]
        = benchmark::Counter(1000 * (bench::processSeconds() - since) / double(state.iterations()));
}

QSize sizeOf(const benchmark::State& state)
{
    return state.range(0) == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
}

// The standard look's renderer for a recording of `size` on a canvas of the same size.
KivoCompositor standardCompositor(QSize size)
{
    CursorTrack track;
    track.displayWidth = size.width();
    track.displayHeight = size.height();
    track.samples.push_back(CursorSample { 0, size.width() * 0.4, size.height() * 0.5, 0 });
    return KivoCompositor(KivoLook::standard, EditPlan {}, track, KeystrokeTrack {}, CaptionTrack {}, QSizeF(size),
        QSizeF(size), 10, std::nullopt);
}

StageMoment standardMoment(int index)
{
    StageMoment m;
    m.zoom = ZoomState { 1.6, 0.4, 0.5 };
    const double x = 0.42 + 0.001 * (index % 10);
    m.cursor = StageMoment::Cursor { x, 0.5, x - 0.002, 0.5, 1, 0 };
    m.clicks.push_back(StageMoment::Click { 0.41, 0.5, 0.3 });
    m.keycaps.push_back(KeyEvent { 0, QStringLiteral("\u2318S") });
    m.keycapTime = 0.6;
    return m;
}

void drawFrame(benchmark::State& state)
{
    const QSize size = sizeOf(state);
    KivoCompositor compositor = standardCompositor(size);
    const QImage source = recorded(size, 0);
    int index = 0;
    // The first frame makes the renderer's scratch pictures; every later one reuses them.
    compositor.renderer.render(source, standardMoment(index++));
    const double since = bench::processSeconds();
    for (auto _ : state) {
        const QImage& out = compositor.renderer.render(source, standardMoment(index++));
        benchmark::DoNotOptimize(out.constBits());
    }
    countProcessTime(state, since);
    state.SetLabel(std::to_string(size.width()) + "x" + std::to_string(size.height()));
}

// libx264 on dressed frames, as the staging writer sets it up, on the calling thread
// and its own encoder threads; per frame, the encoder drained after each.
void encodeFrame(benchmark::State& state)
{
    const QSize size = sizeOf(state);
    const int w = size.width();
    const int h = size.height();
    constexpr int kFrames = 30;
    std::vector<QImage> frames;
    {
        KivoCompositor compositor = standardCompositor(size);
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(compositor.renderer.render(recorded(size, i), standardMoment(i)).copy());
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        state.SkipWithError("no libx264");
        return;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = w;
    c->height = h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational { 1, 60 };
    c->framerate = AVRational { 60, 1 };
    c->bit_rate = std::max<int64_t>(int64_t(4) * w * h, 8000000);
    c->gop_size = 120;
    c->max_b_frames = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        avcodec_free_context(&c);
        state.SkipWithError("libx264 did not open");
        return;
    }
    SwsContext* sws
        = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = w;
    frame->height = h;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    int64_t pts = 0;
    const double since = bench::processSeconds();
    for (auto _ : state) {
        av_frame_make_writable(frame);
        const QImage& image = frames[size_t(pts % kFrames)];
        const uint8_t* planes[4] = { image.constBits(), nullptr, nullptr, nullptr };
        const int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
        sws_scale(sws, planes, strides, 0, h, frame->data, frame->linesize);
        frame->pts = pts++;
        avcodec_send_frame(c, frame);
        while (avcodec_receive_packet(c, packet) == 0)
            av_packet_unref(packet);
    }
    countProcessTime(state, since);
    avcodec_send_frame(c, nullptr);
    while (avcodec_receive_packet(c, packet) == 0)
        av_packet_unref(packet);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&c);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}

// The staging's look over the bench recording, as bench_staging stages it.
KivoCompositor stagingCompositor()
{
    const RawKivo k { bench::recording(), bench::duration(), bench::pointer() };
    return StagingEngine::stagingCompositor(bench::dressedLook(), k, std::nullopt,
        QSizeF(bench::kRecordingWidth, bench::kRecordingHeight), bench::twoZooms(), KeystrokeTrack {}, CaptionTrack {});
}

// Every `step`-th frame of the bench recording, at most `most`, with its time.
std::vector<std::pair<double, QImage>> recordedFrames(int step, int most)
{
    std::vector<std::pair<double, QImage>> frames;
    auto reader = platform::media::MovieReader::open(bench::recording());
    if (!reader)
        return frames;
    for (int i = 0; int(frames.size()) < most; ++i) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame || !*frame)
            break;
        if (i % step == 0)
            frames.emplace_back(i / 60.0, (*frame)->image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return frames;
}

// The picture lent to the renderer rather than handed over as an image, as the
// staging's decoded frames are.
StagePicture lent(const QImage& image)
{
    return StagePicture { image.size(), true,
        [&image](QImage& into, QPoint at) {
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(into.scanLine(at.y() + y) + at.x() * 4, image.constScanLine(y), size_t(image.width()) * 4);
            return true;
        },
        [&image] { return image; } };
}

void drawStaged(benchmark::State& state)
{
    KivoCompositor compositor = stagingCompositor();
    const auto frames = recordedFrames(15, 240);
    if (frames.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    compositor.frame(frames[0].first, lent(frames[0].second));
    size_t i = 0;
    const double since = bench::processSeconds();
    for (auto _ : state) {
        const auto& [t, image] = frames[i++ % frames.size()];
        benchmark::DoNotOptimize(compositor.frame(t, lent(image)).constBits());
    }
    countProcessTime(state, since);
}

int dump(const QString& folder)
{
    QDir().mkpath(folder);
    const auto frames = recordedFrames(15, 240);
    KivoCompositor staging = stagingCompositor();
    KivoCompositor standard = standardCompositor(QSize(bench::kRecordingWidth, bench::kRecordingHeight));
    int written = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& [t, image] = frames[i];
        const auto save = [&](const QImage& out, const char* kind) {
            written += out.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(kind).arg(i, 4, 10, QLatin1Char('0'))));
        };
        save(i % 2 ? staging.frame(t, lent(image)) : staging.frame(t, image), "staging");
        StageMoment m = standardMoment(int(i));
        m.zoom = ZoomState { 1 + 0.8 * (i % 5) / 4.0, 0.3 + 0.05 * (i % 7), 0.5 };
        m.zoomVelocity = i % 3 ? 0 : 0.05;
        save(i % 2 ? standard.renderer.render(lent(image), m) : standard.renderer.render(image, m), "standard");
    }
    std::printf("%d frames written\n", written);
    return written == int(2 * frames.size()) && written > 0 ? 0 : 1;
}

int compare(const QString& one, const QString& other)
{
    const QStringList names = QDir(one).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    std::array<int, 4> most {};
    std::array<double, 4> sum {};
    qint64 pixels = 0;
    qint64 differing = 0;
    int identical = 0;
    for (const QString& name : names) {
        const QImage a = QImage(QDir(one).filePath(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(QDir(other).filePath(name)).convertToFormat(QImage::Format_ARGB32);
        if (a.size() != b.size() || a.isNull()) {
            std::printf("%s: sizes differ\n", qPrintable(name));
            return 1;
        }
        qint64 here = 0;
        std::array<int, 4> mostHere {};
        QRect where;
        for (int y = 0; y < a.height(); ++y) {
            const auto* ra = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
            const auto* rb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                if (ra[x] == rb[x])
                    continue;
                if (here < 4 && qEnvironmentVariableIsSet("KIVO_COMPARE_SAMPLES"))
                    std::printf("  %s (%d,%d): %08x %08x\n", qPrintable(name), x, y, ra[x], rb[x]);
                ++here;
                where |= QRect(x, y, 1, 1);
                for (int c = 0; c < 4; ++c) {
                    const int d = std::abs(int((ra[x] >> (8 * c)) & 0xff) - int((rb[x] >> (8 * c)) & 0xff));
                    mostHere[size_t(c)] = std::max(mostHere[size_t(c)], d);
                    most[size_t(c)] = std::max(most[size_t(c)], d);
                    sum[size_t(c)] += d;
                }
            }
        }
        pixels += qint64(a.width()) * a.height();
        differing += here;
        if (here == 0)
            ++identical;
        else
            std::printf("%s: %lld pixels differ in (%d,%d %dx%d), most B %d G %d R %d A %d\n", qPrintable(name),
                here, where.x(), where.y(), where.width(), where.height(), mostHere[0], mostHere[1], mostHere[2],
                mostHere[3]);
    }
    std::printf("%d of %d frames identical; %lld of %lld pixels differ\n", identical, int(names.size()), differing,
        pixels);
    std::printf("most difference B %d G %d R %d A %d; mean over all pixels B %.5f G %.5f R %.5f A %.5f\n", most[0],
        most[1], most[2], most[3], sum[0] / double(pixels), sum[1] / double(pixels), sum[2] / double(pixels),
        sum[3] / double(pixels));
    return 0;
}

} // namespace

BENCHMARK(drawStaged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(drawFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(encodeFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(reference)->Unit(benchmark::kMillisecond);
BENCHMARK(transition)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(spotlight)->Unit(benchmark::kMillisecond);
BENCHMARK(blendWithMask)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runOffscreen(argc, argv, [&] {
        av_log_set_level(AV_LOG_ERROR);
        if (argc >= 3 && QByteArray(argv[1]) == "--dump")
            return dump(QString::fromLocal8Bit(argv[2]));
        if (argc >= 4 && QByteArray(argv[1]) == "--compare")
            return compare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        return -1;
    });
}
