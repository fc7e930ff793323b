#include "I420.h"

void bgraToI420(const std::uint8_t* src, int srcStride, int width, int height, std::uint8_t* dst)
{
    std::uint8_t* yPlane = dst;
    std::uint8_t* uPlane = dst + width * height;
    std::uint8_t* vPlane = uPlane + (width / 2) * (height / 2);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + std::int64_t(y) * srcStride;
        std::uint8_t* out = yPlane + std::int64_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const int b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
            out[x] = std::uint8_t((66 * r + 129 * g + 25 * b + 128 + (16 << 8)) >> 8);
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        const std::uint8_t* top = src + std::int64_t(2 * y) * srcStride;
        const std::uint8_t* bottom = top + srcStride;
        std::uint8_t* u = uPlane + std::int64_t(y) * (width / 2);
        std::uint8_t* v = vPlane + std::int64_t(y) * (width / 2);
        for (int x = 0; x < width / 2; ++x) {
            const int i = 8 * x;
            const int b = (top[i] + top[i + 4] + bottom[i] + bottom[i + 4] + 2) >> 2;
            const int g = (top[i + 1] + top[i + 5] + bottom[i + 1] + bottom[i + 5] + 2) >> 2;
            const int r = (top[i + 2] + top[i + 6] + bottom[i + 2] + bottom[i + 6] + 2) >> 2;
            u[x] = std::uint8_t((-38 * r - 74 * g + 112 * b + 128 + (128 << 8)) >> 8);
            v[x] = std::uint8_t((112 * r - 94 * g - 18 * b + 128 + (128 << 8)) >> 8);
        }
    }
}
