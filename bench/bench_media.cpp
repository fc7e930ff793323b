// The movie writer against a bare encoder: both turn the same 120 full-HD BGRA
// frames into H.264 in a .mov with the same settings. The reference calls swscale,
// libx264 and the muxer directly on the calling thread; the writer adds its queue,
// its encoder thread, aspect fill and fragmenting. Compare the frames per second.
// Below them, the same-size conversion in front of the encoder alone: swscale's scaler
// as the writer used it against Kivo's own converter, in milliseconds of one core a frame.

#include "BenchFrames.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/YuvConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

using namespace platform::media;

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 120;
constexpr int kFps = 60;
constexpr int64_t kBitRate = int64_t(4) * kWidth * kHeight; // as the screen writer picks for 1080p
const char* const kPreset = "veryfast";

const std::vector<QImage>& frames()
{
    static const std::vector<QImage> all
        = bench::movingWindowFrames(QSize(kWidth, kHeight), kFrames, QSize(800, 500), 20, 40);
    return all;
}

QString outputPath(const char* name)
{
    return QDir::temp().filePath(QStringLiteral("kivo-bench-%1.mov").arg(QString::fromLatin1(name)));
}

void BM_MovieWriter(benchmark::State& state)
{
    const auto& images = frames();
    const QString path = outputPath("writer");
    for (auto _ : state) {
        QFile::remove(path);
        MovieWriter::Settings settings;
        settings.path = path;
        settings.pacing = MovieWriter::Pacing::offline; // nothing dropped, so both encode every frame
        MovieWriter::VideoTrack video;
        video.width = kWidth;
        video.height = kHeight;
        video.framesPerSecond = kFps;
        video.averageBitRate = kBitRate;
        video.maxKeyFrameInterval = 2 * kFps;
        video.preset = QString::fromLatin1(kPreset);
        settings.tracks = { video };
        auto writer = MovieWriter::start(settings);
        if (!writer) {
            state.SkipWithError("the writer did not start");
            return;
        }
        for (int i = 0; i < kFrames; ++i)
            (*writer)->appendVideo(images[size_t(i)], MediaTime(i, kFps));
        if (!(*writer)->finish()) {
            state.SkipWithError("the writer failed");
            return;
        }
    }
    QFile::remove(path);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ReferenceEncoder(benchmark::State& state)
{
    const auto& images = frames();
    const QString path = outputPath("reference");
    const QByteArray file = path.toUtf8();
    for (auto _ : state) {
        QFile::remove(path);
        AVFormatContext* format = nullptr;
        avformat_alloc_output_context2(&format, nullptr, "mov", file.constData());
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = kWidth;
        c->height = kHeight;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational { 1, 90000 };
        c->framerate = AVRational { kFps, 1 };
        c->bit_rate = kBitRate;
        c->gop_size = 2 * kFps;
        c->keyint_min = kFps; // as the writer sets it: the key-frame interval, at most a second
        c->max_b_frames = 0;
        c->colorspace = AVCOL_SPC_BT709;
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", kPreset, 0);
        avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        AVStream* stream = avformat_new_stream(format, nullptr);
        stream->time_base = c->time_base;
        avcodec_parameters_from_context(stream->codecpar, c);
        avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE);
        if (avformat_write_header(format, nullptr) < 0) {
            state.SkipWithError("the reference did not start");
            return;
        }
        SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
            SWS_BICUBIC, nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(
            sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        AVFrame* frame = av_frame_alloc();
        frame->format = c->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                av_packet_rescale_ts(packet, c->time_base, stream->time_base);
                packet->stream_index = stream->index;
                av_interleaved_write_frame(format, packet);
            }
        };
        for (int i = 0; i < kFrames; ++i) {
            av_frame_make_writable(frame);
            const QImage& image = images[size_t(i)];
            const uint8_t* source[4] = { image.constBits(), nullptr, nullptr, nullptr };
            const int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
            sws_scale(sws, source, strides, 0, kHeight, frame->data, frame->linesize);
            frame->pts = int64_t(i) * 90000 / kFps;
            avcodec_send_frame(c, frame);
            drain();
        }
        avcodec_send_frame(c, nullptr);
        drain();
        av_write_trailer(format);
        avio_closep(&format->pb);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(sws);
        avcodec_free_context(&c);
        avformat_free_context(format);
    }
    QFile::remove(path);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// One picture of the moving-window kind at `size`, and a frame for the encoder.
struct ConversionCase {
    QImage image;
    AVFrame* frame = nullptr;
    explicit ConversionCase(QSize size)
        : image(bench::movingWindowFrames(size, 1, size / 2, 20, 40).front())
        , frame(av_frame_alloc())
    {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width();
        frame->height = size.height();
        av_frame_get_buffer(frame, 0);
    }
    ~ConversionCase() { av_frame_free(&frame); }
};

QSize conversionSize(const benchmark::State& state)
{
    return state.range(0) == 2160 ? QSize(3840, 2160) : QSize(1920, 1080);
}

void BM_ConvertSwscale(benchmark::State& state)
{
    const QSize size = conversionSize(state);
    ConversionCase c(size);
    SwsContext* sws = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(
        sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    const uint8_t* source[4] = { c.image.constBits(), nullptr, nullptr, nullptr };
    const int strides[4] = { int(c.image.bytesPerLine()), 0, 0, 0 };
    for (auto _ : state)
        sws_scale(sws, source, strides, 0, size.height(), c.frame->data, c.frame->linesize);
    sws_freeContext(sws);
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertKivo(benchmark::State& state)
{
    using namespace platform::media::detail;
    const QSize size = conversionSize(state);
    const auto path = YuvPath(state.range(1));
    if (!yuvPathAvailable(path)) {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    ConversionCase c(size);
    const YuvPlanes planes { c.frame->data[0], c.frame->data[1], c.frame->data[2], c.frame->linesize[0],
        c.frame->linesize[1], c.frame->linesize[2] };
    for (auto _ : state)
        bgraToYuv420(c.image.constBits(), c.image.bytesPerLine(), size.width(), size.height(), planes, path);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ConvertSwscale)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);
// The second argument is the path: 1 portable, 2 SSE2, 3 AVX2.
BENCHMARK(BM_ConvertKivo)
    ->ArgsProduct({ { 1080, 2160 }, { 1, 2, 3 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceEncoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MovieWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
