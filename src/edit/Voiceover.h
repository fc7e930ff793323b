#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One recorded narration clip laid over a kivo. The audio lies beside the movie
// in its own file; the record keeps only that file's name.
struct Voiceover {
    QUuid id;
    double start = 0; // raw seconds
    double duration = 0; // seconds
    QString file; // a name in the movie's folder, never a path
    double micUnder = defaultMicUnder;

    // 0.3 as a single-precision number, widened: 0.30000001192092896. Stored
    // edits files carry this exact value.
    static const double defaultMicUnder;

    bool isUsable() const;

    // base name of the movie + ".voiceover-" + upper-case id + "." + extension.
    static QString fileName(const QString& movieURL, const QUuid& id, const QString& extension);

    // The trimmed name, or nothing for a name that could reach another folder or
    // file: empty, "." or "..", or holding "/", ":", NUL or another control character.
    static std::optional<QString> safeFileName(const QString& name);

    // The path of this clip's audio beside `movieURL`, given only when `file` is
    // the name the naming rule gives for this movie and this id. Names come from
    // the edits file, which others can write; anything that opens or removes
    // voiceover audio goes through here so a name can never point at another
    // kivo's movie or sidecar.
    std::optional<QString> audioPath(const QString& movieURL) const;

    // Nothing when "id", "start", "duration" or "file" is missing or of the wrong type.
    static std::optional<Voiceover> fromJson(const QJsonValue& value);
    // Non-finite numbers cannot be written; callers check isUsable first.
    QJsonObject toJson() const;

    bool operator==(const Voiceover&) const = default;
};
