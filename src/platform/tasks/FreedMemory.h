#pragma once

namespace platform::tasks
{

// Hands the memory the process has freed back to the system. The allocator keeps what
// is freed for reuse, and over a long run of many threads allocating pictures, sound
// blocks and the sidecars' texts, what it keeps grows with the run's length although
// what is in use does not. A no-op where the allocator has no such call.
void giveBackFreedMemory();

// How many times the freed memory was given back so far; any thread.
unsigned long long timesFreedMemoryGivenBack();

} // namespace platform::tasks
