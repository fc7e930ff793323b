#pragma once

// What a VideoPicture holds, for the movie layer's own use.

#include "platform/media/FFmpegSupport.h"
#include "platform/media/VideoPicture.h"

namespace platform::media
{

struct VideoPicture::Data {
    detail::FramePtr picture; // AV_PIX_FMT_YUV420P, reference-counted buffers

    const AVFrame* frame() const { return picture.get(); }
};

} // namespace platform::media
