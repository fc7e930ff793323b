#include "platform/screen/HugePagePicture.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace platform::screen
{

namespace
{

constexpr size_t kHugePage = size_t(2) << 20;

struct Mapping {
    void* at;
    size_t length;
};

void unmap(void* info)
{
    const auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->at, mapping->length);
    delete mapping;
}

} // namespace

QImage hugePagePicture(int width, int height)
{
    if (width <= 0 || height <= 0 || size_t(width) > std::numeric_limits<size_t>::max() / 4 / size_t(height))
        return {};
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes < kHugePage)
        return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // Mapped a huge page longer than needed and trimmed to a huge page's boundary. The
    // allocator's own memory is never used: a hint given on it outlives the picture, and
    // every later use of that memory, by any thread, then faults in and clears whole huge
    // pages at a time.
    const size_t reserved = rounded + kHugePage;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const size_t after = start + reserved - (aligned + rounded); after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + rounded), after);
    auto* memory = reinterpret_cast<uchar*>(aligned);
    ::madvise(memory, rounded, MADV_HUGEPAGE); // a hint: without it the pages are small
    return QImage(memory, width, height, qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied, &unmap,
        new Mapping { memory, rounded });
}

} // namespace platform::screen
