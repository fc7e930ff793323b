#include "stage/ImageFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Above this sigma the blur runs on a copy reduced so that its sigma is at most this.
constexpr double kDirectSigma = 4.0;
// A Gaussian is taken to reach three sigmas.
constexpr double kReach = 3.0;

// The widths (odd) of three box passes whose sum approximates a Gaussian of sigma.
std::array<int, 3> boxWidths(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int usesLower = int(std::lround(m));
    std::array<int, 3> widths {};
    for (int i = 0; i < n; ++i)
        widths[size_t(i)] = i < usesLower ? lower : upper;
    return widths;
}

// One box pass over `count` pixels of `src`, `stride` pixels apart, into the
// contiguous `dst`.
void boxLine(const uint32_t* src, uint32_t* dst, int count, qsizetype stride, int radius, stage::BlurEdge edge)
{
    if (radius <= 0 || count <= 0) {
        for (int i = 0; i < count; ++i)
            dst[i] = src[i * stride];
        return;
    }
    const int width = 2 * radius + 1;
    auto at = [&](int i) -> uint32_t {
        if (i < 0 || i >= count) {
            if (edge == stage::BlurEdge::transparent)
                return 0;
            i = std::clamp(i, 0, count - 1);
        }
        return src[i * stride];
    };
    std::array<int64_t, 4> sum {};
    auto add = [&](uint32_t p, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[size_t(c)] += sign * int64_t((p >> (8 * c)) & 0xff);
    };
    for (int j = -radius; j <= radius; ++j)
        add(at(j), 1);
    for (int i = 0; i < count; ++i) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= uint32_t((sum[size_t(c)] + width / 2) / width) << (8 * c);
        dst[i] = out;
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

void boxBlur(QImage& image, double sigma, stage::BlurEdge edge)
{
    const int w = image.width();
    const int h = image.height();
    const qsizetype rowPixels = image.bytesPerLine() / 4;
    std::vector<uint32_t> line(size_t(std::max(w, h)));
    auto* bits = reinterpret_cast<uint32_t*>(image.bits());
    for (const int boxWidth : boxWidths(sigma)) {
        const int radius = (boxWidth - 1) / 2;
        for (int y = 0; y < h; ++y) {
            uint32_t* row = bits + y * rowPixels;
            boxLine(row, line.data(), w, 1, radius, edge);
            std::copy_n(line.data(), w, row);
        }
        for (int x = 0; x < w; ++x) {
            boxLine(bits + x, line.data(), h, rowPixels, radius, edge);
            for (int y = 0; y < h; ++y)
                bits[y * rowPixels + x] = line[size_t(y)];
        }
    }
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect occupied(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (row[x] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

namespace stage
{

void gaussianBlur(QImage& image, double sigma, BlurEdge edge)
{
    if (!(sigma > 0) || !std::isfinite(sigma) || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRect region = image.rect();
    if (edge == BlurEdge::transparent) {
        const QRect filled = occupied(image);
        if (filled.isNull())
            return;
        const int reach = int(std::ceil(kReach * sigma));
        region = filled.adjusted(-reach, -reach, reach, reach) & image.rect();
    }
    QImage work = image.copy(region);
    const double factor = sigma > kDirectSigma ? std::ceil(sigma / kDirectSigma) : 1.0;
    if (factor > 1) {
        const QSize reduced(std::max(1, int(std::lround(work.width() / factor))),
            std::max(1, int(std::lround(work.height() / factor))));
        QImage small = work.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        boxBlur(small, sigma * reduced.width() / work.width(), edge);
        work = small.scaled(work.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        boxBlur(work, sigma, edge);
    }
    for (int y = 0; y < work.height(); ++y)
        std::copy_n(work.constScanLine(y), work.width() * 4, image.scanLine(region.y() + y) + region.x() * 4);
}

} // namespace stage
