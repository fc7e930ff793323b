#pragma once

#include <cstdint>

// BGRA to planar I420 (BT.601, limited range) for video apps that take only YUV.
// `dst` holds width x height luma bytes followed by the two quarter-size chroma
// planes; width and height are even.
void bgraToI420(const std::uint8_t* src, int srcStride, int width, int height, std::uint8_t* dst);
