#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One kivo of the library. At least one of rawURL and stagedURL is set.
struct KivoRecord {
    QString id; // the kivo's name: the movie's base name
    std::optional<QUuid> identity; // permanent identity, when one is known
    std::optional<QString> rawURL; // the recorded movie
    std::optional<QString> stagedURL;
    bool hasCursorTrack = false; // a cursor.json lies beside the raw movie
    QDateTime createdAt;
    qint64 rawBytes = 0; // raw movie plus camera movie
    qint64 stagedBytes = 0; // 0 without a staged movie

    bool operator==(const KivoRecord&) const = default;
};
