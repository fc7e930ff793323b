#pragma once

#include "platform/media/MediaError.h"

#include <QByteArray>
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

// How much of a movie is whole: the bytes up to the end of its last whole fragment (or
// its last whole box, for a movie not written in fragments) of all the file holds.
struct WholeExtent {
    int64_t wholeBytes = 0;
    int64_t fileBytes = 0;
    bool isCut() const { return wholeBytes < fileBytes; }
    friend bool operator==(const WholeExtent&, const WholeExtent&) = default;
};

// Measures without changing the file; refuses a file that does not begin as a movie.
std::expected<WholeExtent, MediaError> measureWholeFragments(const QString& path);
std::expected<WholeExtent, MediaError> measureWholeFragments(int fd, const QString& path);

// What FFmpeg opens to read the movie at `path`: the file itself, or, when its end was
// cut short (a killed or failed write, a copy that stopped), only its whole fragments,
// so that the movie reads cleanly to there rather than failing on the broken one; also
// a movie still being written reads to its last finished fragment.
struct MovieInput {
    QByteArray url;
    QByteArray protocols; // the protocol whitelist that `url` needs: local files only
    int64_t leftUnread = 0; // bytes past the last whole fragment
};
MovieInput movieInput(const QString& path);

// The same on an open file descriptor, which must be open for reading and writing.
std::expected<int64_t, MediaError> cutToWholeFragments(int fd, const QString& path);

} // namespace platform::media
