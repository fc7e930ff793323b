#pragma once

#include "platform/files/Files.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

// One key press: `t` in milliseconds since the keystroke recorder started
// (pauses left out, the same clock as the pointer track), `caption` the
// modifier glyphs and the key ("⌘S", "⌃⌥←", "⏎").
struct KeyEvent {
    qint64 t = 0;
    QString caption;
    bool operator==(const KeyEvent&) const = default;
};

// The keycap captions of one recording, stored beside the movie as keys.json.
struct KeystrokeTrack {
    std::vector<KeyEvent> events; // in the order pressed

    bool operator==(const KeystrokeTrack&) const = default;

    // The most user-perceived characters a caption keeps when read.
    static constexpr int kCaptionMaxCharacters = 5;

    // The bytes of keys.json: {"events":[{"caption":..., "t":...}, ...]}, compact.
    QByteArray encode() const;

    // Decodes keys.json strictly: "events", "t" and "caption" are required, a
    // wrong type or one bad element fails the whole file. No cleaning.
    static std::expected<KeystrokeTrack, QString> decode(const QByteArray& json);

    // Writes keys.json beside the movie, atomically; on failure an earlier
    // file stays whole.
    std::expected<void, platform::files::FileError> write(const QString& besideMovie) const;

    // Reads, decodes and cleans keys.json beside the movie. None when the file
    // is missing, unreadable or does not decode (no log line then). When
    // cleaning changed anything, one line "Kivo: " + sanitationNotice(...) is
    // logged. The file is never changed. Any thread.
    static std::optional<KeystrokeTrack> read(const QString& besideMovie);

    // Drops events with a negative time or a blank caption, trims captions and
    // cuts them to kCaptionMaxCharacters, then sorts by time (stable).
    static std::vector<KeyEvent> sanitized(const std::vector<KeyEvent>& events);

    // The sentence about a file whose events needed cleaning; `events` as decoded.
    static QString sanitationNotice(const QString& source, const std::vector<KeyEvent>& events);

    // The presses whose caption shows at `time` (seconds on the track's clock):
    // t / 1000 <= time < t / 1000 + linger, in stored order.
    std::vector<KeyEvent> captions(double time, double linger) const;

    // The sidecar's path for a movie.
    static QString fileBeside(const QString& moviePath);
};
