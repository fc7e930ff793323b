#include "platform/media/GifWriter.h"

#include "platform/media/FFmpegSupport.h"
#include "platform/text/SystemError.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace platform::media
{

using namespace detail;

namespace
{

// Colour reduction is most of a GIF's cost and every frame has its own palette, so
// frames are reduced side by side on this many threads at most.
constexpr unsigned kMostPaletteThreads = 4;

struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;

MediaError outOfMemory()
{
    return MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") };
}

// One frame reduced to 256 colours of its own, dithered by error diffusion to hide the
// banding. A graph of its own for each frame, ended at once, so that nothing in the
// filters waits for a later frame.
std::expected<FramePtr, int> reduceColours(const AVFrame* bgra)
{
    GraphPtr graph(avfilter_graph_alloc());
    if (!graph)
        return std::unexpected(AVERROR(ENOMEM));
    char args[128];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/100:pixel_aspect=1/1", bgra->width,
        bgra->height, int(AV_PIX_FMT_BGRA));
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(
            &sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get());
    if (rc < 0)
        return std::unexpected(rc);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        return std::unexpected(AVERROR(ENOMEM));
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // Every colour of the palette is usable: the frames are opaque.
    const char* description = "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
                              "[b][p]paletteuse=new=1:dither=sierra2_4a";
    rc = avfilter_graph_parse_ptr(graph.get(), description, &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc >= 0)
        rc = avfilter_graph_config(graph.get(), nullptr);
    if (rc >= 0)
        rc = av_buffersrc_add_frame_flags(source, const_cast<AVFrame*>(bgra), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc >= 0)
        rc = av_buffersrc_add_frame_flags(source, nullptr, 0);
    if (rc < 0)
        return std::unexpected(rc);
    FramePtr out(av_frame_alloc());
    if (!out)
        return std::unexpected(AVERROR(ENOMEM));
    rc = av_buffersink_get_frame(sink, out.get());
    if (rc < 0)
        return std::unexpected(rc);
    return out;
}

} // namespace

struct GifWriter::Engine {
    QString path;
    QSize size;
    int fd = -1;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    CodecPtr codec;
    PacketPtr packet;
    int64_t nextPts = 0; // centiseconds
    int lastDelay = kMinDelayCentiseconds;
    bool closed = false;

    // The palette stage: frames in, reduced frames out, handed back in order.
    struct Work {
        int64_t sequence = 0;
        FramePtr frame;
    };
    std::mutex mutex;
    std::condition_variable wake; // work for the palette threads, or a stop
    std::condition_variable done; // a reduced frame for the writer
    std::deque<Work> waiting;
    std::map<int64_t, FramePtr> reduced;
    std::optional<int> reduceError; // the first failure of the palette stage
    int inFlight = 0; // frames handed to the palette stage and not yet written
    bool stopping = false;
    int64_t nextSequence = 0;
    int64_t nextToWrite = 0;
    std::vector<std::thread> workers;

    ~Engine() { close(); }

    MediaError failure(int rc, const QString& what) const
    {
        return writeError(rc, QStringLiteral("%1 %2").arg(what, path));
    }

    void startWorkers()
    {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMostPaletteThreads);
        for (unsigned i = 0; i < count; ++i)
            workers.emplace_back([this] { reduceLoop(); });
    }

    void stopWorkers()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
    }

    void reduceLoop()
    {
        pthread_setname_np(pthread_self(), "kivo.gif.colour");
        for (;;) {
            Work work;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !waiting.empty(); });
                if (stopping)
                    return;
                work = std::move(waiting.front());
                waiting.pop_front();
            }
            auto result = reduceColours(work.frame.get());
            {
                std::lock_guard lock(mutex);
                if (result)
                    reduced[work.sequence] = std::move(*result);
                else if (!reduceError)
                    reduceError = result.error();
            }
            done.notify_all();
        }
    }

    void close()
    {
        if (closed)
            return;
        closed = true;
        stopWorkers();
        if (io) {
            avio_flush(io);
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (format) {
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    std::expected<void, MediaError> open();
    std::expected<void, MediaError> writePackets();
    // Encodes and writes the reduced frames that are next in order; with `all`, waits
    // until every frame handed in is written, else only until fewer than `limit` are out.
    std::expected<void, MediaError> writeReduced(bool all, int limit);
};

std::expected<void, MediaError> GifWriter::Engine::open()
{
    quietLibraryLogs();
    if (size.width() < 1 || size.height() < 1 || size.width() > 65535 || size.height() > 65535)
        return std::unexpected(MediaError { MediaError::Reason::encoderError, 0,
            QStringLiteral("A GIF cannot be %1 x %2 pixels.").arg(size.width()).arg(size.height()) });
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!encoder)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, 0, QStringLiteral("The GIF encoder is missing.") });
    codec.reset(avcodec_alloc_context3(encoder));
    codec->width = size.width();
    codec->height = size.height();
    codec->pix_fmt = AV_PIX_FMT_PAL8;
    codec->time_base = AVRational { 1, 100 };
    int rc = avcodec_open2(codec.get(), encoder, nullptr);
    if (rc < 0)
        return std::unexpected(failure(rc, QStringLiteral("The GIF encoder refused the settings for")));

    rc = avformat_alloc_output_context2(&format, nullptr, "gif", nullptr);
    if (rc < 0 || !format)
        return std::unexpected(failure(rc, QStringLiteral("Could not prepare")));
    stream = avformat_new_stream(format, nullptr);
    if (!stream)
        return std::unexpected(outOfMemory());
    stream->time_base = codec->time_base;
    avcodec_parameters_from_context(stream->codecpar, codec.get());

    // Only now, with every setting accepted, does a file appear; never over another.
    fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(
            MediaError { code == ENOSPC || code == EDQUOT ? MediaError::Reason::noSpace : MediaError::Reason::badPath,
                code, QStringLiteral("Could not create the GIF %1: %2").arg(path, SystemError::text(code)) });
    }
    io = fileOutput(&fd);
    if (!io)
        return std::unexpected(outOfMemory());
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "loop", "0", 0); // forever
    rc = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (rc < 0 || io->error < 0)
        return std::unexpected(failure(rc < 0 ? rc : io->error, QStringLiteral("Could not write the GIF")));
    packet.reset(av_packet_alloc());
    startWorkers();
    return {};
}

std::expected<void, MediaError> GifWriter::Engine::writePackets()
{
    for (;;) {
        const int rc = avcodec_receive_packet(codec.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return {};
        if (rc < 0)
            return std::unexpected(failure(rc, QStringLiteral("Could not encode a frame of")));
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        const int written = av_write_frame(format, packet.get());
        av_packet_unref(packet.get());
        if (written < 0 || io->error < 0)
            return std::unexpected(
                failure(written < 0 ? written : io->error, QStringLiteral("Could not write the GIF")));
    }
}

std::expected<void, MediaError> GifWriter::Engine::writeReduced(bool all, int limit)
{
    for (;;) {
        FramePtr next;
        {
            std::unique_lock lock(mutex);
            if (inFlight == 0 || (!all && inFlight < limit))
                return {};
            done.wait(lock, [&] { return reduceError || reduced.count(nextToWrite) > 0; });
            if (reduceError)
                return std::unexpected(
                    failure(*reduceError, QStringLiteral("Could not reduce the colours of a frame of")));
            auto found = reduced.find(nextToWrite);
            next = std::move(found->second);
            reduced.erase(found);
            ++nextToWrite;
            --inFlight;
        }
        const int sent = avcodec_send_frame(codec.get(), next.get());
        if (sent < 0)
            return std::unexpected(failure(sent, QStringLiteral("Could not encode a frame of")));
        if (auto written = writePackets(); !written)
            return written;
    }
}

GifWriter::GifWriter(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine))
{
}

GifWriter::~GifWriter() = default;

std::expected<std::unique_ptr<GifWriter>, MediaError> GifWriter::start(const QString& path, QSize size)
{
    auto engine = std::make_unique<Engine>();
    engine->path = path;
    engine->size = size;
    if (auto opened = engine->open(); !opened)
        return std::unexpected(opened.error());
    return std::unique_ptr<GifWriter>(new GifWriter(std::move(engine)));
}

QSize GifWriter::size() const
{
    return engine_->size;
}

std::expected<void, MediaError> GifWriter::appendFrame(const QImage& image, int delayCentiseconds)
{
    Engine& e = *engine_;
    if (e.closed)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, 0, QStringLiteral("The GIF %1 is closed.").arg(e.path) });
    if (image.isNull())
        return std::unexpected(MediaError { MediaError::Reason::encoderError, 0,
            QStringLiteral("An empty picture cannot be a frame of %1.").arg(e.path) });
    QImage frame
        = image.size() == e.size ? image : image.scaled(e.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32
        && frame.format() != QImage::Format_ARGB32)
        frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    FramePtr in(av_frame_alloc());
    if (!in)
        return std::unexpected(outOfMemory());
    in->format = AV_PIX_FMT_BGRA;
    in->width = e.size.width();
    in->height = e.size.height();
    if (av_frame_get_buffer(in.get(), 0) < 0)
        return std::unexpected(outOfMemory());
    const size_t rowBytes = size_t(e.size.width()) * 4;
    for (int y = 0; y < e.size.height(); ++y) {
        uint8_t* row = in->data[0] + ptrdiff_t(y) * in->linesize[0];
        std::memcpy(row, frame.constScanLine(y), rowBytes);
        // Opaque, whatever the picture said: a GIF frame has no partial transparency.
        for (size_t x = 3; x < rowBytes; x += 4)
            row[x] = 0xff;
    }
    in->pts = e.nextPts;
    const int delay = std::max(kMinDelayCentiseconds, delayCentiseconds);
    e.nextPts += delay;
    e.lastDelay = delay;
    {
        std::lock_guard lock(e.mutex);
        e.waiting.push_back(Engine::Work { e.nextSequence++, std::move(in) });
        ++e.inFlight;
    }
    e.wake.notify_one();
    // A few frames per palette thread in flight keep them busy without holding many.
    return e.writeReduced(false, int(2 * e.workers.size()));
}

std::expected<void, MediaError> GifWriter::finish()
{
    Engine& e = *engine_;
    if (e.closed)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, 0, QStringLiteral("The GIF %1 is closed.").arg(e.path) });
    auto done = [&]() -> std::expected<void, MediaError> {
        if (auto written = e.writeReduced(true, 0); !written)
            return written;
        int rc = avcodec_send_frame(e.codec.get(), nullptr);
        if (rc < 0)
            return std::unexpected(e.failure(rc, QStringLiteral("Could not finish")));
        if (auto written = e.writePackets(); !written)
            return written;
        // The muxer learns a frame's delay from the next frame's time; the last one
        // takes the delay it was given.
        av_opt_set_int(e.format->priv_data, "final_delay", e.lastDelay, 0);
        rc = av_write_trailer(e.format);
        if (rc < 0 || e.io->error < 0)
            return std::unexpected(e.failure(rc < 0 ? rc : e.io->error, QStringLiteral("Could not finish")));
        avio_flush(e.io);
        if (e.io->error < 0)
            return std::unexpected(e.failure(e.io->error, QStringLiteral("Could not finish")));
        if (::fsync(e.fd) != 0 && errno != EINVAL)
            return std::unexpected(e.failure(AVERROR(errno), QStringLiteral("Could not finish")));
        return {};
    }();
    e.close();
    return done;
}

void GifWriter::cancel()
{
    engine_->close();
}

} // namespace platform::media
