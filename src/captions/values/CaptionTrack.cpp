#include "captions/values/CaptionTrack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <cmath>

std::optional<CaptionLine> CaptionTrack::line(double t) const
{
    for (const auto& line : lines) {
        if (line.start <= t && t < line.end)
            return line;
    }
    return std::nullopt;
}

std::expected<QByteArray, QString> CaptionTrack::encode() const
{
    QJsonArray array;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const auto& line = lines[size_t(i)];
        if (!std::isfinite(line.start) || !std::isfinite(line.end))
            return std::unexpected(QStringLiteral("Caption line %1 has a time that is not a number.").arg(i + 1));
        array.append(QJsonObject { { "text", line.text }, { "start", line.start }, { "end", line.end } });
    }
    QByteArray bytes = QJsonDocument(QJsonObject { { "lines", array } }).toJson(QJsonDocument::Compact);
    // Compact JSON of this shape holds a "/" only inside a text string, where
    // "\/" means the same; the file has always been written that way.
    bytes.replace("/", "\\/");
    return bytes;
}

std::expected<CaptionTrack, QString> CaptionTrack::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(QStringLiteral("The captions file is not a JSON object."));
    const QJsonValue list = document.object().value("lines");
    if (!list.isArray())
        return std::unexpected(QStringLiteral("\"lines\" is missing or not a list."));
    CaptionTrack track;
    const QJsonArray array = list.toArray();
    track.lines.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const QJsonValue text = object.value("text");
        const QJsonValue start = object.value("start");
        const QJsonValue end = object.value("end");
        if (!array.at(i).isObject() || !text.isString() || !start.isDouble() || !end.isDouble())
            return std::unexpected(QStringLiteral("Caption line %1 is not a text with a start and an end.").arg(i + 1));
        track.lines.push_back(CaptionLine { text.toString(), start.toDouble(), end.toDouble() });
    }
    return track;
}

QString CaptionTrack::fileBeside(const QString& moviePath)
{
    return platform::files::sidecarPath(moviePath, QStringLiteral("captions.json"));
}

std::expected<void, platform::files::FileError> CaptionTrack::write(const QString& besideMovie) const
{
    const auto bytes = encode();
    if (!bytes)
        return std::unexpected(platform::files::FileError { EINVAL, bytes.error() });
    return platform::files::writeAtomically(fileBeside(besideMovie), *bytes);
}

CaptionTrack CaptionTrack::read(const QString& besideMovie)
{
    const auto bytes = platform::files::readWhole(fileBeside(besideMovie));
    if (!bytes)
        return {};
    return decode(*bytes).value_or(CaptionTrack {});
}
