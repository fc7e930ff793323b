#pragma once

#include "platform/files/Files.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

// One pointer position. `t` is milliseconds on the track's clock (pauses left
// out); x and y are global display points rounded to 0.1 by the recorder.
struct CursorSample {
    qint64 t = 0;
    double x = 0;
    double y = 0;
    qint64 k = 0; // 1 when a key went down less than 1/30 s before the sample
    bool operator==(const CursorSample&) const = default;
};

// One left or right button press, at the unrounded pointer position.
struct ClickEvent {
    qint64 t = 0;
    double x = 0;
    double y = 0;
    bool operator==(const ClickEvent&) const = default;
};

// A mark dropped by the person while recording.
struct Mark {
    qint64 t = 0;
    bool operator==(const Mark&) const = default;
};

// The pointer recording of one kivo, stored beside the movie as cursor.json.
//
// Positions are global display points: origin at the top left of the main
// display, y downward. Times are milliseconds on the track's clock; a track
// time t falls at movie time (t - videoStartOffsetMS) / 1000 seconds.
// A plain value: copies are independent.
struct CursorTrack {
    // The recorded window's frame from `t` on. Keys only mark changes, in
    // ascending `t`.
    struct FrameKey {
        qint64 t = 0;
        double x = 0;
        double y = 0;
        double w = 0;
        double h = 0;
        bool operator==(const FrameKey&) const = default;
    };

    // The subject's rectangle when recording started (display bounds, window
    // frame or area); 0, 0 and the picture's pixel size for a device track.
    double displayX = 0;
    double displayY = 0;
    double displayWidth = 0;
    double displayHeight = 0;
    double scale = 1; // pixels per point
    qint64 videoStartOffsetMS = 0;
    std::optional<QString> subjectKind; // "device" for a plugged-in device recording
    std::optional<qint64> cameraOffsetMS;
    std::vector<CursorSample> samples;
    std::vector<ClickEvent> clicks;
    std::vector<Mark> marks;
    std::vector<FrameKey> frames;

    bool operator==(const CursorTrack&) const = default;

    // The track of a plugged-in device recording: the picture's size, scale 1,
    // subject kind "device", nothing else.
    static CursorTrack deviceTrack(qint64 pixelWidth, qint64 pixelHeight);

    // The rectangle the movie showed at track time `ms`: the subject rectangle
    // until the first frame key, then the latest key at or before `ms`.
    QRectF rectangleInForce(qint64 ms) const;

    // A global point as fractions 0...1 of the rectangle in force at `atMS`,
    // clamped; (0.5, 0.5) when that rectangle is empty.
    QPointF normalized(double x, double y, qint64 atMS) const;

    // The bytes of cursor.json: compact, keys sorted, doubles in the shortest
    // form that reads back to the same value. Fails for a non-finite number,
    // which JSON cannot hold.
    std::expected<QByteArray, QString> encode() const;

    // Decodes cursor.json as a whole or not at all: a missing required key, a
    // wrong type, a fraction in an integer field or one bad list element fails
    // the whole file, with a sentence saying what was wrong. Unknown keys are
    // ignored.
    static std::expected<CursorTrack, QString> decode(const QByteArray& json);

    // Writes cursor.json beside the movie, atomically: on any failure nothing
    // is written and an earlier file stays whole.
    std::expected<void, platform::files::FileError> write(const QString& besideMovie) const;

    // Reads cursor.json beside the movie. A file that does not decode fails
    // with EBADMSG; the file is never changed.
    static std::expected<CursorTrack, platform::files::FileError> read(const QString& besideMovie);

    // The sidecar's path for a movie.
    static QString fileBeside(const QString& moviePath);
};
