#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <expected>
#include <span>
#include <vector>

// One clip of a kivo: a stretch of raw time with a permanent id. A clip list is in playback
// order, which need not follow raw time.
struct KivoClip {
    QUuid id;
    double start = 0;
    double end = 0;

    bool operator==(const KivoClip&) const = default;

    // {"id", "start", "end"}, the id in upper case.
    QJsonObject toJson() const;
    // Never fails for an object: a missing or invalid id gets a fresh random id, and a missing
    // or non-numeric "start" or "end" makes the clip empty (0...0). Fails only for a value that
    // is not an object.
    static std::expected<KivoClip, QString> fromJson(const QJsonValue& value);

    // The clips that can play in a recording of `rawDuration` seconds, in their given order:
    // times clamped into the recording, and clips that are non-finite, no longer than 1e-6 s,
    // overlapping a clip kept before them, or repeating a kept id left out.
    static std::vector<KivoClip> sanitized(std::span<const KivoClip> clips, double rawDuration);
};
