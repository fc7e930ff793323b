#include "platform/media/YuvConvert.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#define KIVO_YUV_X86 1
#include <immintrin.h>
#endif

namespace platform::media::detail
{

namespace
{

// BT.709 in 15-bit fixed point. Each set of weights is balanced after rounding so
// that greys come out exact: the luma weights sum to 219/255, the chroma ones to 0.
constexpr int roundedFixed(double value)
{
    return int(value * 32768.0 + (value >= 0 ? 0.5 : -0.5));
}
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr double kLumaScale = 219.0 / 255.0, kChromaScale = 224.0 / 255.0;

constexpr int kYR = roundedFixed(kKr * kLumaScale);
constexpr int kYB = roundedFixed(kKb * kLumaScale);
constexpr int kYG = roundedFixed(kLumaScale) - kYR - kYB;
constexpr int kUB = roundedFixed(0.5 * kChromaScale);
constexpr int kUR = roundedFixed(-kKr / (2 * (1 - kKb)) * kChromaScale);
constexpr int kUG = -kUB - kUR;
constexpr int kVR = roundedFixed(0.5 * kChromaScale);
constexpr int kVB = roundedFixed(-kKb / (2 * (1 - kKr)) * kChromaScale);
constexpr int kVG = -kVR - kVB;
static_assert(kYG > 0 && kYG < 32768 && kUG < 0 && kUG > -32768 && kVG < 0 && kVG > -32768);

// Offsets with the half that rounds to nearest; chroma works on sums of four pixels,
// two more bits.
constexpr int kYBias = (16 << 15) + (1 << 14);
constexpr int kCBias = (128 << 17) + (1 << 16);

inline uint8_t lumaOf(const uint8_t* p)
{
    return uint8_t((kYB * p[0] + kYG * p[1] + kYR * p[2] + kYBias) >> 15);
}

// Columns [from, width) of one row pair (`r1` is `r0` and `y1` null for a last odd row).
void rowsPortable(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
    int from, int width)
{
    for (int x = from; x < width; x += 2) {
        const int x1 = std::min(x + 1, width - 1); // a last odd column pairs with itself
        const uint8_t* a0 = r0 + 4 * x;
        const uint8_t* a1 = r0 + 4 * x1;
        const uint8_t* b0 = r1 + 4 * x;
        const uint8_t* b1 = r1 + 4 * x1;
        y0[x] = lumaOf(a0);
        if (x1 != x)
            y0[x1] = lumaOf(a1);
        if (y1) {
            y1[x] = lumaOf(b0);
            if (x1 != x)
                y1[x1] = lumaOf(b1);
        }
        const int sb = a0[0] + a1[0] + b0[0] + b1[0];
        const int sg = a0[1] + a1[1] + b0[1] + b1[1];
        const int sr = a0[2] + a1[2] + b0[2] + b1[2];
        u[x / 2] = uint8_t((kUB * sb + kUG * sg + kUR * sr + kCBias) >> 17);
        v[x / 2] = uint8_t((kVB * sb + kVG * sg + kVR * sr + kCBias) >> 17);
    }
}

#if KIVO_YUV_X86

// Four pixels' luma as 32-bit values from their bytes widened to 16 bits (`lo` the
// first two pixels, `hi` the other two).
inline __m128i luma4(__m128i lo, __m128i hi, __m128i weights, __m128i bias)
{
    const __m128 m0 = _mm_castsi128_ps(_mm_madd_epi16(lo, weights)); // B+G, R of each pixel
    const __m128 m1 = _mm_castsi128_ps(_mm_madd_epi16(hi, weights));
    const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm_srai_epi32(_mm_add_epi32(sum, bias), 15);
}

// Four blocks' chroma from their channel sums (two blocks in each of `s0`, `s1`).
inline __m128i chroma4(__m128i s0, __m128i s1, __m128i weights, __m128i bias)
{
    const __m128 m0 = _mm_castsi128_ps(_mm_madd_epi16(s0, weights));
    const __m128 m1 = _mm_castsi128_ps(_mm_madd_epi16(s1, weights));
    const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm_srai_epi32(_mm_add_epi32(sum, bias), 17);
}

// The first `columns` (a multiple of 16) columns of a row pair, 16 at a time.
void rowsSse2(const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int columns)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i yWeights = _mm_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m128i uWeights = _mm_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m128i vWeights = _mm_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m128i yBias = _mm_set1_epi32(kYBias);
    const __m128i cBias = _mm_set1_epi32(kCBias);
    for (int x = 0; x < columns; x += 16) {
        __m128i ya[4], yb[4], sums[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * (x + 4 * k)));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * (x + 4 * k)));
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            ya[k] = luma4(alo, ahi, yWeights, yBias);
            if (y1)
                yb[k] = luma4(blo, bhi, yWeights, yBias);
            const __m128i lo = _mm_add_epi16(alo, blo); // pixels 0, 1 of both rows
            const __m128i hi = _mm_add_epi16(ahi, bhi); // pixels 2, 3
            sums[k] = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
            _mm_packus_epi16(_mm_packs_epi32(ya[0], ya[1]), _mm_packs_epi32(ya[2], ya[3])));
        if (y1)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                _mm_packus_epi16(_mm_packs_epi32(yb[0], yb[1]), _mm_packs_epi32(yb[2], yb[3])));
        const __m128i cu = _mm_packs_epi32(
            chroma4(sums[0], sums[1], uWeights, cBias), chroma4(sums[2], sums[3], uWeights, cBias));
        const __m128i cv = _mm_packs_epi32(
            chroma4(sums[0], sums[1], vWeights, cBias), chroma4(sums[2], sums[3], vWeights, cBias));
        const __m128i uv = _mm_packus_epi16(cu, cv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi64(uv, uv));
    }
}

// The same on 256 bits, 32 columns at a time. The unpacks, shuffles and packs work
// within each 128-bit half, so the results are put back in order at the end.
[[gnu::target("avx2")]] inline __m256i luma8(__m256i lo, __m256i hi, __m256i weights, __m256i bias)
{
    const __m256 m0 = _mm256_castsi256_ps(_mm256_madd_epi16(lo, weights));
    const __m256 m1 = _mm256_castsi256_ps(_mm256_madd_epi16(hi, weights));
    const __m256i sum = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm256_castps_si256(_mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), 15);
}

[[gnu::target("avx2")]] inline __m256i chroma8(__m256i s0, __m256i s1, __m256i weights, __m256i bias)
{
    const __m256 m0 = _mm256_castsi256_ps(_mm256_madd_epi16(s0, weights));
    const __m256 m1 = _mm256_castsi256_ps(_mm256_madd_epi16(s1, weights));
    const __m256i sum = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm256_castps_si256(_mm256_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), 17);
}

[[gnu::target("avx2")]] void rowsAvx2(
    const uint8_t* r0, const uint8_t* r1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int columns)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i yWeights = _mm256_setr_epi16(
        kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i uWeights = _mm256_setr_epi16(
        kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i vWeights = _mm256_setr_epi16(
        kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i yBias = _mm256_set1_epi32(kYBias);
    const __m256i cBias = _mm256_set1_epi32(kCBias);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int x = 0; x < columns; x += 32) {
        __m256i ya[4], yb[4], sums[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 4 * (x + 8 * k)));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 4 * (x + 8 * k)));
            const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
            const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
            ya[k] = luma8(alo, ahi, yWeights, yBias); // pixels 8k .. 8k+7 in order
            if (y1)
                yb[k] = luma8(blo, bhi, yWeights, yBias);
            const __m256i lo = _mm256_add_epi16(alo, blo);
            const __m256i hi = _mm256_add_epi16(ahi, bhi);
            // Blocks 4k, 4k+1 in the low half, 4k+2, 4k+3 in the high one.
            sums[k] = _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
        }
        const __m256i ys0 = _mm256_packus_epi16(_mm256_packs_epi32(ya[0], ya[1]), _mm256_packs_epi32(ya[2], ya[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), _mm256_permutevar8x32_epi32(ys0, order));
        if (y1) {
            const __m256i ys1
                = _mm256_packus_epi16(_mm256_packs_epi32(yb[0], yb[1]), _mm256_packs_epi32(yb[2], yb[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), _mm256_permutevar8x32_epi32(ys1, order));
        }
        // Pairs of 16-bit samples come out a half apart; one permute puts all 16 in order.
        const __m256i cu = _mm256_permutevar8x32_epi32(_mm256_packs_epi32(chroma8(sums[0], sums[1], uWeights, cBias),
                                                           chroma8(sums[2], sums[3], uWeights, cBias)),
            order);
        const __m256i cv = _mm256_permutevar8x32_epi32(_mm256_packs_epi32(chroma8(sums[0], sums[1], vWeights, cBias),
                                                           chroma8(sums[2], sums[3], vWeights, cBias)),
            order);
        const __m256i uv = _mm256_permute4x64_epi64(_mm256_packus_epi16(cu, cv), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
    }
}

// Legacy SSE instructions after AVX code that left the upper halves of the registers
// in use (some libraries' copies do) run several times slower on many processors.
[[gnu::target("avx")]] void clearUpperHalves()
{
    _mm256_zeroupper();
}

#endif

YuvPath fastestPath()
{
#if KIVO_YUV_X86
    static const YuvPath path = __builtin_cpu_supports("avx2") ? YuvPath::avx2 : YuvPath::sse2;
    return path;
#else
    return YuvPath::portable;
#endif
}

} // namespace

bool yuvPathAvailable(YuvPath path)
{
    switch (path) {
    case YuvPath::automatic:
    case YuvPath::portable:
        return true;
    case YuvPath::sse2:
        return fastestPath() != YuvPath::portable;
    case YuvPath::avx2:
        return fastestPath() == YuvPath::avx2;
    }
    return false;
}

void bgraToYuv420(
    const uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YuvPlanes& out, YuvPath path)
{
    if (width <= 0 || height <= 0)
        return;
    if (path == YuvPath::automatic)
        path = fastestPath();
    // The vector paths take whole groups of columns; the rest goes the portable way,
    // which computes the same integers.
    const int step = path == YuvPath::avx2 ? 32 : path == YuvPath::sse2 ? 16 : 1;
    const int columns = step > 1 ? width / step * step : 0;
#if KIVO_YUV_X86
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (path == YuvPath::sse2 && hasAvx)
        clearUpperHalves();
#endif
    for (int y = 0; y < height; y += 2) {
        const bool pair = y + 1 < height;
        const uint8_t* r0 = bgra + stride * y;
        const uint8_t* r1 = pair ? r0 + stride : r0; // a last odd row stands alone
        uint8_t* y0 = out.y + out.yStride * y;
        uint8_t* y1 = pair ? y0 + out.yStride : nullptr;
        uint8_t* u = out.u + out.uStride * (y / 2);
        uint8_t* v = out.v + out.vStride * (y / 2);
#if KIVO_YUV_X86
        if (path == YuvPath::avx2)
            rowsAvx2(r0, r1, y0, y1, u, v, columns);
        else if (path == YuvPath::sse2)
            rowsSse2(r0, r1, y0, y1, u, v, columns);
#endif
        rowsPortable(r0, r1, y0, y1, u, v, columns, width);
    }
}

} // namespace platform::media::detail
