#pragma once

// Kivo's own same-size converter from 32-bit BGRA pictures to the encoder's planar
// 4:2:0, as swscale has no unscaled path for it and its generic scaler costs several
// milliseconds a full-HD frame. Not for use outside media/.

#include <cstddef>
#include <cstdint>

namespace platform::media::detail
{

// The three planes of a YUV 4:2:0 picture, each row `stride` bytes after the last
// (the chroma planes hold (width + 1) / 2 by (height + 1) / 2 samples).
struct YuvPlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    std::ptrdiff_t yStride = 0;
    std::ptrdiff_t uStride = 0;
    std::ptrdiff_t vStride = 0;
};

// The code paths of the converter; all of them give the same bytes.
enum class YuvPath {
    automatic, // the fastest this processor runs
    portable, // plain C++
    sse2,
    avx2,
};

// Whether this processor runs `path`.
bool yuvPathAvailable(YuvPath path);

// Converts `width` x `height` pixels of full-range R'G'B' in BGRA memory order (rows
// `stride` bytes apart; the fourth byte is ignored, as the encoder has no use for
// transparency) to BT.709 limited-range Y'CbCr in `out`. Luma is per pixel; each
// chroma sample is the average of its 2x2 block, centred, a last odd column or row
// averaging what exists. Every value is within 1 of the exact formula. Runs on the
// calling thread; `path` must be available.
void bgraToYuv420(const uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YuvPlanes& out,
    YuvPath path = YuvPath::automatic);

} // namespace platform::media::detail
