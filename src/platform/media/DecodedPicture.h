#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <memory>

namespace platform::media
{

// A decoded video picture not yet turned into an image: it holds the decoder's own
// planes (for 4:2:0 a little over a third of the BGRA image's bytes) and is converted
// on whichever thread draws it, exactly as MovieReader converts its frames. Shares its
// planes when copied; never changed once made.
class DecodedPicture
{
public:
    DecodedPicture();
    ~DecodedPicture();
    DecodedPicture(const DecodedPicture&);
    DecodedPicture& operator=(const DecodedPicture&);
    DecodedPicture(DecodedPicture&&) noexcept;
    DecodedPicture& operator=(DecodedPicture&&) noexcept;

    bool isNull() const;
    QSize size() const;
    // Every pixel converted from it is fully opaque (its format carries no alpha).
    bool opaque() const;

    struct Data;
    explicit DecodedPicture(std::shared_ptr<const Data> data);
    const Data* data() const { return data_.get(); }

private:
    std::shared_ptr<const Data> data_;
};

// Converts decoded pictures to premultiplied ARGB32 on the calling thread alone, with
// the converter settings the reader uses, keeping its converter between pictures of
// one kind. One unpacker is used from one thread at a time.
class PictureUnpacker
{
public:
    PictureUnpacker();
    ~PictureUnpacker();
    PictureUnpacker(const PictureUnpacker&) = delete;
    PictureUnpacker& operator=(const PictureUnpacker&) = delete;

    // The picture in an image of its own; null when it is null or refused.
    QImage unpack(const DecodedPicture& picture);
    // The picture written into `into` (premultiplied ARGB32) with its top-left pixel at
    // `at`; the converter writes whole SIMD blocks, so each row of `into` must have 64
    // bytes to spare after the picture's last pixel (they are overwritten). False when
    // the picture does not fit or is refused; `into` is then left in no known state.
    bool unpackInto(const DecodedPicture& picture, QImage& into, QPoint at);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform::media
