#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>

// Why stored JSON could not be read as the record asked for. The kinds are the
// ones readers word differently: a missing key is named, the others are told by
// their description.
struct DecodingError {
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    QString key; // the key concerned, empty at the top level
    QString debugDescription; // a sentence about the defect, for logs and reasons

    bool operator==(const DecodingError&) const = default;

    // A sentence for the person that says only that the data was unreadable.
    QString localizedDescription() const;

    static DecodingError notJSON();
    static DecodingError keyNotFound(const QString& key);
    static DecodingError dataCorrupted(const QString& key, const QString& description);
    // A value of another JSON type than `expected` ("a JSON object", "a string"...).
    static DecodingError typeMismatch(const QString& key, const QString& expected, const QJsonValue& found);

    // "an array", "a number", "null"...: the JSON type of `value` as words.
    static QString describe(const QJsonValue& value);
};

// Why a record could not be written as JSON: a number that is not finite has
// no JSON form (Qt would write null and the value would be lost unnoticed).
struct EncodingError {
    QString key;
    QString description;

    bool operator==(const EncodingError&) const = default;

    static EncodingError notFinite(const QString& key);
};

// Parses `bytes` as one JSON value of any type (a bare number or string too).
std::expected<QJsonValue, DecodingError> parseJSONValue(const QByteArray& bytes);

// Parses `bytes` as JSON whose top level must be an object.
std::expected<QJsonObject, DecodingError> parseJSONObject(const QByteArray& bytes);
