#pragma once

namespace platform::tasks
{

// Hands the memory the process has freed back to the system. The allocator keeps what
// is freed for reuse, and over a long run of many threads allocating pictures, sound
// blocks and the sidecars' texts, what it keeps grows with the run's length although
// what is in use does not. A no-op where the allocator has no such call.
void giveBackFreedMemory();

// Keeps the allocator to a few arenas for the whole process. Left to itself, glibc gives
// nearly every thread that allocates an arena of its own (up to eight per core): the
// editor's decoders, drawers and the app's many worker threads each keep what they freed
// in their own, so the memory held grows with the threads, not with what is in use. Call
// it first in main, before any thread starts; a MALLOC_ARENA_MAX or GLIBC_TUNABLES of
// the person's own is kept. A no-op where the allocator has no such setting.
void keepFewAllocatorArenas();
inline constexpr int kAllocatorArenas = 4;

// How many times the freed memory was given back so far; any thread.
unsigned long long timesFreedMemoryGivenBack();

} // namespace platform::tasks
