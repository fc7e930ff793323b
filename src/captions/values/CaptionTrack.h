#pragma once

#include "platform/files/Files.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

// One timed line of a kivo's captions; times are raw seconds of the recorded movie,
// shown while start <= t < end.
struct CaptionLine {
    QString text;
    double start = 0;
    double end = 0;

    bool operator==(const CaptionLine&) const = default;
};

// The captions of one kivo, kept beside the movie as captions.json. Nothing is
// checked or sorted: lines may overlap or come in any order.
struct CaptionTrack {
    std::vector<CaptionLine> lines;

    bool operator==(const CaptionTrack&) const = default;

    // The first line, in list order, that shows at `t`; none for NaN.
    std::optional<CaptionLine> line(double t) const;

    // Compact {"lines":[{"text":...,"start":...,"end":...}]} with "/" escaped.
    // Fails for a time that is not finite, which JSON cannot hold.
    std::expected<QByteArray, QString> encode() const;

    // The whole file or nothing: "lines" and every line's "text", "start" and "end"
    // are required with their types; unknown keys are ignored.
    static std::expected<CaptionTrack, QString> decode(const QByteArray& json);

    // Writes captions.json beside the movie, atomically; when the track cannot be
    // encoded or the write fails, an earlier file stays as it was.
    std::expected<void, platform::files::FileError> write(const QString& besideMovie) const;

    // The track beside a movie; an empty track when the file is missing, unreadable
    // or does not decode. Never reports anything.
    static CaptionTrack read(const QString& besideMovie);

    static QString fileBeside(const QString& moviePath);
};
