#pragma once

// Small readers and writers shared by the plan's JSON coding. The plan and its
// elements read field by field: a reader answers nothing for a value of the wrong
// type, and the caller decides whether that loses the element, the list or nothing.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace planjson
{

// Ids are written as the 36-character hyphenated text, in upper case.
inline QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Accepts only the 36-character hyphenated text, in either case.
inline std::optional<QUuid> uuid(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// A JSON null counts as absent.
inline bool present(const QJsonObject& object, const QString& key)
{
    const auto found = object.constFind(key);
    return found != object.constEnd() && !found->isNull() && !found->isUndefined();
}

inline std::optional<double> number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

inline std::optional<bool> flag(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

inline std::optional<QString> text(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace planjson
