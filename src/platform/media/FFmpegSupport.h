#pragma once

// Small helpers shared by the writer, the reader and the probe: ownership of
// FFmpeg's objects and the mapping of its error codes. Not for use outside media/.

#include "platform/media/DecodedPicture.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>

namespace platform::media::detail
{

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct InputFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;

// Keeps FFmpeg's own chatter (encoder banners, statistics) out of the log, and its
// warnings and errors off standard error: they go to the log's debug lines. Called
// by every entry point of this layer.
void quietLibraryLogs();

// The last error FFmpeg reported on this thread since the last call, emptied by the call:
// the library's own words for a failure its return code only names.
QString takeLibraryError();

// Makes a mono source fill both sides of a stereo output at its full level (the
// resampler's own choice is 3 dB lower on each side). Call before swr_init.
void copyMonoToBothSides(SwrContext* resampler, int inputChannels, int outputChannels);

// The write and seek callbacks of a custom output context over a file descriptor
// (`opaque` points at the int).
int writeToFile(void* opaque, uint8_t* data, int size);
int64_t seekInFile(void* opaque, int64_t offset, int whence);

// A custom output context writing to the file descriptor `*fd` through a buffer of its
// own; none when memory runs out. Free the buffer (`io->buffer`) with the context.
AVIOContext* fileOutput(int* fd);
// The same for a file whose path the files layer's injected failures (FailWrites) may
// name, so that tests can fill the disk in the middle of a movie. `target` must
// outlive the context.
struct CheckedFile {
    int* fd = nullptr;
    QString path;
};
AVIOContext* checkedFileOutput(CheckedFile* target);

// A picture converter that works on several threads at once (slices of the picture),
// as one thread converting full-HD frames holds a whole render back; `threads` 0 picks
// a share of the machine. None when the sizes or formats are refused.
SwsContext* threadedScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int width, int height,
    AVPixelFormat format, int flags, int threads = 0);

// The part of a `source`-sized picture that, scaled, fills `target` exactly.
QRect aspectFillCrop(QSize source, QSize target);

// The converter from premultiplied BGRA pictures of `crop` size to the H.264 encoder's
// 4:2:0 at `size`, in BT.709 limited range; `threads` as for threadedScaler. For equal
// sizes it only records them: convertForEncoder converts those itself, faster than
// swscale's scaler.
SwsContext* encoderScaler(QSize crop, QSize size, int threads = 0);

// `image` (a 32-bit one; see encoderImage) cropped to `crop` and converted into `frame`
// through `scaler`, without copying the image; a negative AVERROR on failure, also
// when the sizes are not the scaler's. Same-size conversions run on the calling thread.
int convertForEncoder(SwsContext* scaler, const QImage& image, QRect crop, AVFrame* frame);

// `image` as the encoder's converter takes it: 32-bit BGRA as it is, else converted to
// premultiplied ARGB32.
QImage encoderImage(QImage image);

// FFmpeg's text for an error code.
QString errorText(int averror);

// The error for a failed write or encode: ENOSPC and EDQUOT are `noSpace`, the
// rest `encoderError`. `what` starts the sentence ("Could not write the movie ...").
MediaError writeError(int averror, const QString& what);

// A time in a stream's time base as a MediaTime; invalid for AV_NOPTS_VALUE or a
// time base that does not fit.
MediaTime timeFrom(int64_t value, AVRational timeBase);

// The clockwise display rotation of a video stream (0, 90, 180 or 270) from its
// display matrix.
int rotationDegrees(const AVStream* stream);

// The coefficients for a colour space as swscale takes them: BT.709 for HD and
// unspecified HD, BT.601 otherwise.
const int* colorCoefficients(AVColorSpace space, int height);

// The colours a decoded picture is read with: the matrix and whether its range is full.
struct UnpackColours {
    const int* coefficients = nullptr;
    int fullRange = 0;
    friend bool operator==(const UnpackColours&, const UnpackColours&) = default;
};
// Those of a decoded picture, as the reader takes them from the first of a kind.
UnpackColours unpackColours(const AVFrame* decoded);
// The converter from decoded pictures of this kind to premultiplied BGRA of the same
// size (bicubic, the given colours); `threads` as for threadedScaler.
SwsContext* unpackScaler(int width, int height, AVPixelFormat format, UnpackColours colours, int threads = 0);
// `decoded` converted into BGRA at `pixels`, rows `stride` apart, `bytes` of room from
// there; each row needs 64 bytes to spare past its last pixel. False when refused.
bool unpackFrame(SwsContext* scaler, const AVFrame* decoded, uchar* pixels, qsizetype stride, size_t bytes);
// A decoded picture holding a new reference to `decoded`'s buffers; null when memory runs out.
DecodedPicture decodedPicture(const AVFrame* decoded, UnpackColours colours);

} // namespace platform::media::detail

#include "platform/media/MovieProbe.h"

#include <expected>

namespace platform::media::detail
{

// Opens a movie and reads its stream information; `unreadable` on failure. A movie
// whose end was cut short is opened up to its last whole fragment, and `leftUnread`
// (when given) learns how many bytes were left past it.
std::expected<InputPtr, MediaError> openInput(const QString& path, int64_t* leftUnread = nullptr);
MovieInfo describeInput(const AVFormatContext* input);

} // namespace platform::media::detail
