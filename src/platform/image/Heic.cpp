#include "platform/image/Heic.h"

#include "platform/libraries/Libraries.h"
#include "platform/log/Log.h"

#include <QFile>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::image
{

namespace
{

// Decoding a picture much larger than any thumbnail would only be an attack on memory.
constexpr int kMaxSide = 8192;
constexpr int kMaxImages = 256;

// Opens libheif on first use; the error says why it cannot be used.
std::expected<void, QString> initialise()
{
    static const std::expected<void, QString> ready = []() -> std::expected<void, QString> {
        if (auto opened = platform::libraries::open(platform::libraries::Library::heif); !opened) {
            platform::log::write(QStringLiteral("Kivo: HEIC pictures cannot be read or written: ") + opened.error());
            return opened;
        }
        heif_init(nullptr);
        return {};
    }();
    return ready;
}

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};

QString reason(const heif_error& error)
{
    return QString::fromUtf8(error.message ? error.message : "unknown error");
}

} // namespace

bool canWriteHeic()
{
    if (!initialise())
        return false;
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::expected<void, QString> writeHeic(const QString& path, const QList<QImage>& images, double quality)
{
    const auto bytes = encodeHeic(images, quality);
    if (!bytes)
        return std::unexpected(bytes.error());
    QFile file(path);
    // Every write is checked: libheif's own file writer does not say when the disk is full.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*bytes) != bytes->size() || !file.flush())
        return std::unexpected(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(file.errorString());
    return {};
}

std::expected<QByteArray, QString> encodeHeic(const QList<QImage>& images, double quality)
{
    if (const auto ready = initialise(); !ready)
        return std::unexpected(ready.error());
    if (images.isEmpty())
        return std::unexpected(QStringLiteral("no images"));
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (const heif_error e = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
        e.code != heif_error_Ok)
        return std::unexpected(reason(e));
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // x265's default preset spends seconds on each small picture; a faster one
    // costs a little size, not quality at the same setting.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
    for (const QImage& source : images) {
        const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
        if (rgba.isNull())
            return std::unexpected(QStringLiteral("an empty image"));
        heif_image* raw = nullptr;
        if (const heif_error e
            = heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &raw);
            e.code != heif_error_Ok)
            return std::unexpected(reason(e));
        std::unique_ptr<heif_image, ImageDeleter> image(raw);
        if (const heif_error e
            = heif_image_add_plane(image.get(), heif_channel_interleaved, rgba.width(), rgba.height(), 8);
            e.code != heif_error_Ok)
            return std::unexpected(reason(e));
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        for (int y = 0; y < rgba.height(); ++y)
            std::memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rgba.width()) * 4);
        if (const heif_error e = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr);
            e.code != heif_error_Ok)
            return std::unexpected(reason(e));
    }
    QByteArray bytes;
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* into) -> heif_error {
        static_cast<QByteArray*>(into)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
    };
    if (const heif_error e = heif_context_write(context.get(), &writer, &bytes); e.code != heif_error_Ok)
        return std::unexpected(reason(e));
    return bytes;
}

std::optional<QList<std::optional<QImage>>> readHeic(const QString& path)
{
    if (!initialise())
        return std::nullopt;
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    // The count comes from the file: only as many images as a reader could want.
    const int count = std::min(heif_context_get_number_of_top_level_images(context.get()), kMaxImages);
    if (count <= 0)
        return std::nullopt;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    QList<std::optional<QImage>> images;
    for (int i = 0; i < std::min(listed, count); ++i) {
        heif_image_handle* rawHandle = nullptr;
        if (heif_context_get_image_handle(context.get(), ids[size_t(i)], &rawHandle).code != heif_error_Ok) {
            images.append(std::nullopt);
            continue;
        }
        std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
        const int w = heif_image_handle_get_width(handle.get());
        const int h = heif_image_handle_get_height(handle.get());
        heif_image* rawImage = nullptr;
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide
            || heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
                    .code
                != heif_error_Ok) {
            images.append(std::nullopt);
            continue;
        }
        std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!plane || iw != w || ih != h || stride < w * 4) {
            images.append(std::nullopt);
            continue;
        }
        QImage decoded(w, h, QImage::Format_RGBA8888);
        for (int y = 0; y < h; ++y)
            std::memcpy(decoded.scanLine(y), plane + qsizetype(y) * stride, size_t(w) * 4);
        images.append(decoded);
    }
    return images;
}

} // namespace platform::image
