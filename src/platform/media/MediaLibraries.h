#pragma once

namespace platform::media
{

// Opens FFmpeg's libraries now rather than at their first use: the first recording then
// starts writing at once. Opening them maps and binds dozens of libraries, a few hundred
// milliseconds of processor time, and seconds when a busy machine gives Kivo little of
// it. Safe from any thread, and only the first call does anything.
void openMediaLibraries();

} // namespace platform::media
