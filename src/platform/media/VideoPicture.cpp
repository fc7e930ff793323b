#include "platform/media/VideoPicture.h"

#include "platform/media/VideoPictureData.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace platform::media
{

using namespace detail;

VideoPicture::VideoPicture() = default;
VideoPicture::~VideoPicture() = default;
VideoPicture::VideoPicture(const VideoPicture&) = default;
VideoPicture& VideoPicture::operator=(const VideoPicture&) = default;
VideoPicture::VideoPicture(VideoPicture&&) noexcept = default;
VideoPicture& VideoPicture::operator=(VideoPicture&&) noexcept = default;

VideoPicture::VideoPicture(std::shared_ptr<const Data> data)
    : data_(std::move(data))
{
}

bool VideoPicture::isNull() const
{
    return !data_ || !data_->picture;
}

QSize VideoPicture::size() const
{
    return isNull() ? QSize() : QSize(data_->picture->width, data_->picture->height);
}

namespace
{

struct PoolFree {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

} // namespace

struct PictureConverter::State {
    QSize size;
    SwsPtr scaler;
    QSize scalerSource;
    int linesizes[4] = {};
    size_t planeOffsets[3] = {};
    // Every picture's pixels in one buffer from the pool: the buffers the writer has
    // let go of are taken again, so a render holds as many as are in flight. The pool
    // hands out buffers to several threads at once.
    std::shared_ptr<AVBufferPool> pool;
    size_t poolBytes = 0;
};

PictureConverter::PictureConverter(QSize size)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.size = QSize(std::max(size.width(), 0) & ~1, std::max(size.height(), 0) & ~1);
    if (s.size.isEmpty())
        return;
    // Rows start on 64-byte boundaries, as the converter's vector code likes them.
    const auto aligned = [](int bytes) { return (bytes + 63) & ~63; };
    s.linesizes[0] = aligned(s.size.width());
    s.linesizes[1] = s.linesizes[2] = aligned(s.size.width() / 2);
    const size_t luma = size_t(s.linesizes[0]) * size_t(s.size.height());
    const size_t chroma = size_t(s.linesizes[1]) * size_t(s.size.height() / 2);
    s.planeOffsets[0] = 0;
    s.planeOffsets[1] = luma;
    s.planeOffsets[2] = luma + chroma;
    // The converter may write a vector's width past a row's end on the last row.
    s.poolBytes = luma + 2 * chroma + 64;
    s.pool = std::shared_ptr<AVBufferPool>(av_buffer_pool_init(s.poolBytes, av_buffer_alloc), PoolFree());
    if (!s.pool.get())
        s.pool.reset();
}

PictureConverter::PictureConverter(QSize size, const PictureConverter& sharing)
    : PictureConverter(size)
{
    // Pictures of another size or layout cannot share buffers.
    if (state_->pool && sharing.state_->pool && sharing.state_->poolBytes == state_->poolBytes)
        state_->pool = sharing.state_->pool;
}

PictureConverter::~PictureConverter() = default;

std::optional<VideoPicture> PictureConverter::convert(const QImage& given)
{
    State& s = *state_;
    if (given.isNull() || !s.pool)
        return std::nullopt;
    const QImage image = encoderImage(given);
    const QRect crop = aspectFillCrop(image.size(), s.size);
    if (!s.scaler || s.scalerSource != crop.size()) {
        // One slice: the callers convert on several threads already.
        s.scaler.reset(encoderScaler(crop.size(), s.size, 1));
        if (!s.scaler)
            return std::nullopt;
        s.scalerSource = crop.size();
    }
    auto data = std::make_shared<VideoPicture::Data>();
    data->picture.reset(av_frame_alloc());
    AVFrame* frame = data->picture.get();
    if (!frame)
        return std::nullopt;
    frame->buf[0] = av_buffer_pool_get(s.pool.get());
    if (!frame->buf[0])
        return std::nullopt;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = s.size.width();
    frame->height = s.size.height();
    for (int plane = 0; plane < 3; ++plane) {
        frame->data[plane] = frame->buf[0]->data + s.planeOffsets[plane];
        frame->linesize[plane] = s.linesizes[plane];
    }
    if (convertForEncoder(s.scaler.get(), image, crop, frame) < 0)
        return std::nullopt;
    return VideoPicture(std::move(data));
}

} // namespace platform::media
