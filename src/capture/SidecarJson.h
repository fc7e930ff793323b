#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <optional>

// The parts of reading a sidecar JSON file that cursor.json and keys.json share.
namespace SidecarJson
{

// The top-level object of `json`, or a short reason ("not JSON (...)", "not a
// JSON object") when the bytes are not one.
std::expected<QJsonObject, QString> topObject(const QByteArray& json);

// The value of an integer field. Qt keeps a number written without a fraction
// (12, 12.0, 1.2e1) as an integer; anything else (12.5, 1e30, "12") is none.
std::optional<qint64> integer(const QJsonValue& value);

} // namespace SidecarJson
