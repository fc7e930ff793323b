#pragma once

#include "capture/CursorTrack.h"

#include <QImage>
#include <QString>

#include <optional>

// One finished raw recording.
struct RawKivo {
    QString movieURL;
    // The last video frame's presentation time minus the first's, in seconds;
    // never below one frame at 60 per second, so a single-frame movie lasts 1/60 s.
    double duration = 0;
    CursorTrack track; // the same content as the movie's cursor.json
    // The last picture handed to the movie, as it was captured, so that what comes after
    // a stop need not decode it again; null when not at hand (a kivo read from disk, or
    // one whose file may have lost its end).
    QImage lastPicture;
    // Why cursor.json does not hold `track` yet, when its folder would not take the file:
    // the track is kept and written later (UnwrittenTracks).
    std::optional<QString> trackUnwritten;
    bool operator==(const RawKivo&) const = default;

    static constexpr double kShortestDurationSeconds = 1.0 / 60;
};
