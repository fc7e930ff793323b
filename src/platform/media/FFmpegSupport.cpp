#include "platform/media/FFmpegSupport.h"

#include <utility>

#include "platform/media/YuvConvert.h"

#include "platform/files/Files.h"
#include "platform/libraries/Libraries.h"
#include "platform/log/Log.h"

#include "platform/text/SystemError.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::media::detail
{

int writeToFile(void* opaque, uint8_t* data, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        data += n;
        left -= int(n);
    }
    return size;
}

int64_t seekInFile(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st = {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

namespace
{

// A writing context over `opaque` through a buffer of 64 KiB.
AVIOContext* output(void* opaque, int (*write)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int))
{
    constexpr int kIoBufferBytes = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, 1, opaque, nullptr, write, seek);
    if (!io)
        av_free(buffer);
    return io;
}

int writeChecked(void* opaque, uint8_t* data, int size)
{
    auto* target = static_cast<CheckedFile*>(opaque);
    if (const int code = platform::files::injectedFailure(target->path))
        return AVERROR(code);
    return writeToFile(target->fd, data, size);
}

int64_t seekChecked(void* opaque, int64_t offset, int whence)
{
    return seekInFile(static_cast<CheckedFile*>(opaque)->fd, offset, whence);
}

} // namespace

AVIOContext* fileOutput(int* fd)
{
    return output(fd, writeToFile, seekInFile);
}

AVIOContext* checkedFileOutput(CheckedFile* target)
{
    return output(target, writeChecked, seekChecked);
}

namespace
{
thread_local QString lastLibraryError;
}

QString takeLibraryError()
{
    return std::exchange(lastLibraryError, QString());
}

void quietLibraryLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // FFmpeg is opened on the first use of this layer, not at launch. Kivo can
        // neither record nor play without it, so a missing library ends Kivo with why.
        using platform::libraries::Library;
        for (const Library library : { Library::avutil, Library::avcodec, Library::avformat, Library::avfilter,
                 Library::swscale, Library::swresample })
            if (const auto opened = platform::libraries::open(library); !opened) {
                platform::log::write(QStringLiteral("Kivo: FFmpeg cannot be used: %1; Kivo cannot go on without it.")
                                         .arg(opened.error()));
                std::_Exit(127);
            }
        av_log_set_level(AV_LOG_WARNING);
        // FFmpeg's warnings and errors go to Kivo's log at debug level, one line each:
        // what matters of them Kivo reports in its own words.
        av_log_set_callback([](void* object, int level, const char* format, va_list arguments) {
            if (level > av_log_get_level())
                return;
            char line[1024] = {};
            int printPrefix = 1;
            av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
            QString text = QString::fromUtf8(line).trimmed();
            if (!text.isEmpty() && level <= AV_LOG_ERROR)
                lastLibraryError = text;
            if (!text.isEmpty())
                platform::log::debug(text);
        });
    });
}

SwsContext* threadedScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int width, int height,
    AVPixelFormat format, int flags, int threads)
{
    // Four slices keep a 1080p conversion within a few milliseconds without taking
    // the cores the encoder and the drawing need.
    if (threads <= 0)
        threads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
    SwsContext* context = sws_alloc_context();
    if (!context)
        return nullptr;
    av_opt_set_int(context, "srcw", sourceWidth, 0);
    av_opt_set_int(context, "srch", sourceHeight, 0);
    av_opt_set_int(context, "src_format", sourceFormat, 0);
    av_opt_set_int(context, "dstw", width, 0);
    av_opt_set_int(context, "dsth", height, 0);
    av_opt_set_int(context, "dst_format", format, 0);
    av_opt_set_int(context, "sws_flags", flags, 0);
    av_opt_set_int(context, "threads", threads, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

QRect aspectFillCrop(QSize source, QSize target)
{
    const int64_t sw = source.width(), sh = source.height();
    const int64_t tw = target.width(), th = target.height();
    if (sw * th > tw * sh) { // source is wider: crop its sides
        const int w = int(std::clamp<int64_t>((tw * sh + th / 2) / th, 1, sw));
        return QRect(int((sw - w) / 2), 0, w, int(sh));
    }
    const int h = int(std::clamp<int64_t>((th * sw + tw / 2) / tw, 1, sh));
    return QRect(0, int((sh - h) / 2), int(sw), h);
}

SwsContext* encoderScaler(QSize crop, QSize size, int threads)
{
    if (crop.isEmpty() || size.isEmpty())
        return nullptr;
    if (crop == size) {
        // Same-size pictures go through Kivo's own converter (convertForEncoder): the
        // context only records the sizes, without the filters and threads of a scaler.
        SwsContext* context = sws_alloc_context();
        if (!context)
            return nullptr;
        av_opt_set_int(context, "srcw", crop.width(), 0);
        av_opt_set_int(context, "srch", crop.height(), 0);
        av_opt_set_int(context, "dstw", size.width(), 0);
        av_opt_set_int(context, "dsth", size.height(), 0);
        return context;
    }
    SwsContext* scaler = threadedScaler(crop.width(), crop.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
        AV_PIX_FMT_YUV420P, SWS_BICUBIC, threads);
    if (scaler)
        sws_setColorspaceDetails(
            scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    return scaler;
}

QImage encoderImage(QImage image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

int convertForEncoder(SwsContext* scaler, const QImage& image, QRect crop, AVFrame* frame)
{
    if (!scaler || !frame || image.depth() != 32 || crop.isEmpty() || !image.rect().contains(crop))
        return AVERROR(EINVAL);
    const QSize size(frame->width, frame->height);
    const uint8_t* pixels = image.constBits() + crop.y() * image.bytesPerLine() + crop.x() * 4;
    if (crop.size() == size) {
        if (frame->format != AV_PIX_FMT_YUV420P || !frame->data[0] || !frame->data[1] || !frame->data[2])
            return AVERROR(EINVAL);
        const YuvPlanes planes { frame->data[0], frame->data[1], frame->data[2], frame->linesize[0],
            frame->linesize[1], frame->linesize[2] };
        bgraToYuv420(pixels, image.bytesPerLine(), crop.width(), crop.height(), planes);
        return 0;
    }
    // A scaler made for other sizes (or the same-size context above) would read or
    // write past the pictures.
    int64_t sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    av_opt_get_int(scaler, "srcw", 0, &sourceWidth);
    av_opt_get_int(scaler, "srch", 0, &sourceHeight);
    av_opt_get_int(scaler, "dstw", 0, &width);
    av_opt_get_int(scaler, "dsth", 0, &height);
    if (QSize(int(sourceWidth), int(sourceHeight)) != crop.size() || QSize(int(width), int(height)) != size
        || (sourceWidth == width && sourceHeight == height))
        return AVERROR(EINVAL);
    // The picture as the converter's source, without a copy.
    FramePtr source(av_frame_alloc());
    if (!source)
        return AVERROR(ENOMEM);
    source->format = AV_PIX_FMT_BGRA;
    source->width = crop.width();
    source->height = crop.height();
    source->data[0] = const_cast<uint8_t*>(pixels);
    source->linesize[0] = int(image.bytesPerLine());
    // Counted as a reference to the image's own bytes, so the converter never copies them;
    // the image outlives the call.
    source->buf[0] = av_buffer_create(
        const_cast<uint8_t*>(image.constBits()), size_t(image.sizeInBytes()), [](void*, uint8_t*) {}, nullptr,
        AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0])
        return AVERROR(ENOMEM);
    return sws_scale_frame(scaler, frame, source.get());
}

void copyMonoToBothSides(SwrContext* resampler, int inputChannels, int outputChannels)
{
    if (resampler && inputChannels == 1 && outputChannels == 2) {
        const double matrix[2] = { 1.0, 1.0 };
        swr_set_matrix(resampler, matrix, 1);
    }
}

QString errorText(int averror)
{
    // FFmpeg describes a system error through strerror, in the user's language.
    if (averror < 0 && averror > -4096)
        return SystemError::text(-averror);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

MediaError writeError(int averror, const QString& what)
{
    const int code = averror < 0 && averror > -4096 ? -averror : 0;
    const MediaError::Reason reason
        = code == ENOSPC || code == EDQUOT ? MediaError::Reason::noSpace : MediaError::Reason::encoderError;
    return MediaError { reason, code, QStringLiteral("%1: %2").arg(what, errorText(averror)) };
}

MediaTime timeFrom(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return MediaTime::invalid();
    if (timeBase.num == 1)
        return MediaTime(value, timeBase.den);
    const __int128 scaled = __int128(value) * timeBase.num;
    if (scaled > std::numeric_limits<int64_t>::max() || scaled < std::numeric_limits<int64_t>::min())
        return MediaTime::invalid();
    return MediaTime(int64_t(scaled), timeBase.den);
}

int rotationDegrees(const AVStream* stream)
{
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise))
        return 0;
    // The matrix turns counter-clockwise; display needs the clockwise turn, in quarters.
    const int quarter = int(std::lround(-counterClockwise / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

UnpackColours unpackColours(const AVFrame* decoded)
{
    return { colorCoefficients(decoded->colorspace, decoded->height), decoded->color_range == AVCOL_RANGE_JPEG ? 1 : 0 };
}

SwsContext* unpackScaler(int width, int height, AVPixelFormat format, UnpackColours colours, int threads)
{
    SwsContext* scaler = threadedScaler(width, height, format, width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, threads);
    if (scaler)
        sws_setColorspaceDetails(scaler, colours.coefficients, colours.fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
            1, 0, 1 << 16, 1 << 16);
    return scaler;
}

bool unpackFrame(SwsContext* scaler, const AVFrame* decoded, uchar* pixels, qsizetype stride, size_t bytes)
{
    // The destination as the converter's, counted as a reference to bytes it does not own.
    FramePtr target(av_frame_alloc());
    if (!target)
        return false;
    target->format = AV_PIX_FMT_BGRA;
    target->width = decoded->width;
    target->height = decoded->height;
    target->data[0] = pixels;
    target->linesize[0] = int(stride);
    target->buf[0] = av_buffer_create(pixels, bytes, [](void*, uint8_t*) {}, nullptr, 0);
    return target->buf[0] && sws_scale_frame(scaler, target.get(), decoded) >= 0;
}

const int* colorCoefficients(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return sws_getCoefficients(SWS_CS_ITU709);
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return sws_getCoefficients(SWS_CS_ITU601);
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return sws_getCoefficients(SWS_CS_BT2020);
    default:
        return sws_getCoefficients(height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    }
}

} // namespace platform::media::detail
