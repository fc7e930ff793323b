#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QSize>
#include <QString>

#include <expected>
#include <vector>

namespace platform::media
{

// What a movie holds, read from its headers (and, for a movie written in fragments
// without a final index, from a scan of its fragments).
struct MovieInfo {
    struct Track {
        enum class Kind { video = 1, audio, other };
        Kind kind = Kind::other;
        int streamIndex = 0; // the container's track number, from 0
        QString codec; // FFmpeg's short codec name: "h264", "aac", ...
        QSize size; // video: coded size before rotation
        int rotationDegrees = 0; // video: clockwise turn to apply for display (0, 90, 180, 270)
        double frameRate = 0; // video: average frames per second, 0 when unknown
        int sampleRate = 0; // audio
        int channels = 0; // audio
        double durationSeconds = 0;

        friend bool operator==(const Track&, const Track&) = default;
    };

    double durationSeconds = 0;
    // The first video track's size as shown, after its rotation; empty without video.
    QSize naturalSize;
    double frameRate = 0; // of the first video track
    std::vector<Track> tracks; // in container order
    // Above 0 when the file ends inside a fragment (a write cut short by a kill, a full
    // disk, a copy that stopped): the movie is read only up to its last whole fragment,
    // which is what the figures above describe, and this many bytes after it are left.
    int64_t damagedTailBytes = 0;

    int videoTrackCount() const;
    int audioTrackCount() const;
};

// Reads a movie's headers. `unreadable` when the file cannot be opened as a movie.
std::expected<MovieInfo, MediaError> probeMovie(const QString& path);

} // namespace platform::media
