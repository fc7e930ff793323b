#pragma once

#include "platform/media/MediaError.h"

#include <QString>

#include <cstdint>
#include <expected>

namespace platform::media
{

// Cuts a fragmented QuickTime or MPEG-4 movie back to the end of its last whole
// fragment: a fragment (its header and its media data) that runs past the end of the
// file, as a full disk or a killed process leaves it, is removed with whatever follows,
// so that the movie decodes to its end and its headers claim only what it holds. A file
// whose boxes are all whole is left as it is. Answers the bytes kept; refuses (without
// touching it) a file that does not begin as a movie.
std::expected<int64_t, MediaError> cutToWholeFragments(const QString& path);

// The same on an open file descriptor, which must be open for reading and writing.
std::expected<int64_t, MediaError> cutToWholeFragments(int fd, const QString& path);

} // namespace platform::media
