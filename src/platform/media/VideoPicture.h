#pragma once

#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

namespace platform::media
{

// A picture in the H.264 encoder's own form (4:2:0 YUV, BT.709, limited range), made
// ahead of the movie writer so that the conversion runs on the caller's threads rather
// than on the writer's one. Shares its pixels when copied; never changed once made.
class VideoPicture
{
public:
    VideoPicture();
    ~VideoPicture();
    VideoPicture(const VideoPicture&);
    VideoPicture& operator=(const VideoPicture&);
    VideoPicture(VideoPicture&&) noexcept;
    VideoPicture& operator=(VideoPicture&&) noexcept;

    bool isNull() const;
    QSize size() const;

    struct Data;
    explicit VideoPicture(std::shared_ptr<const Data> data);
    const Data* data() const { return data_.get(); }

private:
    std::shared_ptr<const Data> data_;
};

// Turns images into pictures of one size exactly as the movie writer turns the images
// it is handed (the same crop to fill the size, the same converter and colours), so a
// movie written from its pictures is the one written from the images. Converts on the
// calling thread alone; one converter is used from one thread at a time. The pictures'
// memory is reused once the writer let them go.
class PictureConverter
{
public:
    // `size` is the movie's video size (odd sides are rounded down to even, as the
    // writer does).
    explicit PictureConverter(QSize size);
    // One of several converters, each on a thread of its own, whose pictures come from
    // `sharing`'s memory: a picture let go of is taken again by whichever converts
    // next, so together they hold only as many as are in flight. `sharing` may go first.
    PictureConverter(QSize size, const PictureConverter& sharing);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // None when the image is null or the converter refuses it (out of memory).
    std::optional<VideoPicture> convert(const QImage& image);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform::media
