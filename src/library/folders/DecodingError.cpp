#include "library/folders/DecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>

QString DecodingError::localizedDescription() const
{
    if (kind == Kind::keyNotFound || kind == Kind::valueNotFound)
        return QStringLiteral("The data couldn’t be read because it is missing.");
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

DecodingError DecodingError::notJSON()
{
    return { Kind::dataCorrupted, {}, QStringLiteral("The given data was not valid JSON.") };
}

DecodingError DecodingError::keyNotFound(const QString& key)
{
    return { Kind::keyNotFound, key, QStringLiteral("No value associated with key \"%1\".").arg(key) };
}

DecodingError DecodingError::dataCorrupted(const QString& key, const QString& description)
{
    return { Kind::dataCorrupted, key, description };
}

DecodingError DecodingError::typeMismatch(const QString& key, const QString& expected, const QJsonValue& found)
{
    if (found.isNull() || found.isUndefined())
        return { Kind::valueNotFound, key, QStringLiteral("Expected %1 but found null instead.").arg(expected) };
    return { Kind::typeMismatch, key,
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, describe(found)) };
}

QString DecodingError::describe(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("a JSON object");
    }
    return QStringLiteral("an unknown value");
}

EncodingError EncodingError::notFinite(const QString& key)
{
    return { key, QStringLiteral("The value of %1 is not a finite number, so it cannot be written as JSON.").arg(key) };
}

std::expected<QJsonValue, DecodingError> parseJSONValue(const QByteArray& bytes)
{
    // QJsonDocument takes only an object or an array at the top level; wrapping
    // the bytes in a one-element array lets a bare value through as well, and
    // anything that is not exactly one value still fails.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::unexpected(DecodingError::notJSON());
    return document.array().first();
}

std::expected<QJsonObject, DecodingError> parseJSONObject(const QByteArray& bytes)
{
    auto value = parseJSONValue(bytes);
    if (!value)
        return std::unexpected(value.error());
    if (!value->isObject())
        return std::unexpected(DecodingError::typeMismatch({}, QStringLiteral("a JSON object"), *value));
    return value->toObject();
}
