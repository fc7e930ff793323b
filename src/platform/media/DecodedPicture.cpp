#include "platform/media/DecodedPicture.h"

#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform::media
{

using namespace detail;

struct DecodedPicture::Data {
    FramePtr frame; // the decoder's picture, its buffers referenced
    UnpackColours colours;
};

DecodedPicture::DecodedPicture() = default;
DecodedPicture::~DecodedPicture() = default;
DecodedPicture::DecodedPicture(const DecodedPicture&) = default;
DecodedPicture& DecodedPicture::operator=(const DecodedPicture&) = default;
DecodedPicture::DecodedPicture(DecodedPicture&&) noexcept = default;
DecodedPicture& DecodedPicture::operator=(DecodedPicture&&) noexcept = default;

DecodedPicture::DecodedPicture(std::shared_ptr<const Data> data)
    : data_(std::move(data))
{
}

bool DecodedPicture::isNull() const
{
    return !data_ || !data_->frame;
}

QSize DecodedPicture::size() const
{
    return isNull() ? QSize() : QSize(data_->frame->width, data_->frame->height);
}

bool DecodedPicture::opaque() const
{
    if (isNull())
        return false;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(data_->frame->format));
    return format && !(format->flags & AV_PIX_FMT_FLAG_ALPHA);
}

namespace detail
{

DecodedPicture decodedPicture(const AVFrame* decoded, UnpackColours colours)
{
    auto data = std::make_shared<DecodedPicture::Data>();
    data->frame.reset(av_frame_clone(decoded));
    if (!data->frame)
        return {};
    data->colours = colours;
    return DecodedPicture(std::move(data));
}

} // namespace detail

struct PictureUnpacker::State {
    SwsPtr scaler;
    int width = 0, height = 0, format = -1;
    UnpackColours colours;
};

PictureUnpacker::PictureUnpacker()
    : state_(std::make_unique<State>())
{
}

PictureUnpacker::~PictureUnpacker() = default;

bool PictureUnpacker::unpackInto(const DecodedPicture& picture, QImage& into, QPoint at)
{
    if (picture.isNull() || into.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const AVFrame* decoded = picture.data()->frame.get();
    const UnpackColours colours = picture.data()->colours;
    const QRect place(at, QSize(decoded->width, decoded->height));
    if (!into.rect().contains(place)
        || qsizetype(into.width() - place.right() - 1) * 4 + (into.bytesPerLine() - qsizetype(into.width()) * 4) < 64)
        return false;
    State& s = *state_;
    if (!s.scaler || s.width != decoded->width || s.height != decoded->height || s.format != decoded->format
        || s.colours != colours) {
        // The drawing threads already spread the work; a converter of one thread each.
        s.scaler.reset(unpackScaler(decoded->width, decoded->height, AVPixelFormat(decoded->format), colours, 1));
        s.width = decoded->width;
        s.height = decoded->height;
        s.format = decoded->format;
        s.colours = colours;
    }
    if (!s.scaler)
        return false;
    uchar* pixels = into.bits() + qsizetype(at.y()) * into.bytesPerLine() + qsizetype(at.x()) * 4;
    const size_t bytes = size_t(into.sizeInBytes()) - size_t(pixels - into.bits());
    return unpackFrame(s.scaler.get(), decoded, pixels, into.bytesPerLine(), bytes);
}

QImage PictureUnpacker::unpack(const DecodedPicture& picture)
{
    if (picture.isNull())
        return {};
    const QSize size = picture.size();
    // Rows as the reader lays them out, with room to spare for whole SIMD blocks.
    const qsizetype stride = ((qsizetype(size.width()) * 4 + 64 + 63) / 64) * 64;
    auto* memory = static_cast<uchar*>(av_malloc(size_t(stride) * size_t(size.height()) + 256));
    if (!memory)
        return {};
    QImage image(memory, size.width(), size.height(), stride, QImage::Format_ARGB32_Premultiplied, av_free, memory);
    if (image.isNull()) {
        av_free(memory);
        return {};
    }
    if (!unpackInto(picture, image, QPoint(0, 0)))
        return {};
    return image;
}

} // namespace platform::media
