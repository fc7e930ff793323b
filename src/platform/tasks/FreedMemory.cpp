#include "platform/tasks/FreedMemory.h"

#include <atomic>
#include <cstdlib> // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::tasks
{

namespace
{
std::atomic<unsigned long long> givenBack { 0 };
} // namespace

void keepFewAllocatorArenas()
{
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("GLIBC_TUNABLES"))
        return;
    mallopt(M_ARENA_MAX, kAllocatorArenas);
#endif
}

unsigned long long timesFreedMemoryGivenBack()
{
    return givenBack.load();
}

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, and the free pages inside them, not only the top of the main heap.
    malloc_trim(0);
#endif
    ++givenBack;
}

} // namespace platform::tasks
