#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <expected>
#include <optional>

// One moment of the suite's graph: a small record of something that happened in an
// app, kept as one JSON line in the app's stream file.
namespace suite
{

// Instants keep the system clock's precision; their text keeps milliseconds.
using Instant = std::chrono::system_clock::time_point;

// A value of an open set: any text is one, and two are equal when their texts are.
struct OpenKind {
    QString rawValue;

    OpenKind() = default;
    OpenKind(const QString& text)
        : rawValue(text)
    {
    }
    OpenKind(const char* text)
        : rawValue(QString::fromUtf8(text))
    {
    }
    bool operator==(const OpenKind&) const = default;
};

struct Moment {
    static constexpr qint64 currentSchemaVersion = 1;

    struct Kind : OpenKind {
        using OpenKind::OpenKind;
        bool operator==(const Kind&) const = default;

        static const Kind recorded, exported, met, decided, promised, retracted, restored;
        static const QList<Kind>& known();
        static const QList<Kind>& bookkeeping();
        bool isKnown() const;
        bool isBookkeeping() const;
    };

    struct Entity {
        struct Kind : OpenKind {
            using OpenKind::OpenKind;
            bool operator==(const Kind&) const = default;

            static const Kind person, document, place, symbol;
        };

        Kind type;
        QString name;

        bool operator==(const Entity&) const = default;

        static Entity person(const QString& name) { return { Kind::person, name }; }
        static Entity document(const QString& name) { return { Kind::document, name }; }
        static Entity place(const QString& name) { return { Kind::place, name }; }
        static Entity symbol(const QString& name) { return { Kind::symbol, name }; }
    };

    // Names an earlier moment of `app`: by its source when both sides have one,
    // else by the millisecond of its instant.
    struct Retraction {
        QString app;
        Instant ts;
        std::optional<QString> source;

        bool operator==(const Retraction&) const = default;

        QString key() const { return key(app, ts); }
        std::optional<QString> sourceKey() const;
        static QString key(const QString& app, Instant ts);
        static QString sourceKey(const QString& app, const QString& source);

        bool claims(const Moment& moment) const;

        // The retractions in force, bucketed so that testing a moment costs two lookups.
        class Index
        {
        public:
            bool isEmpty() const { return byInstant_.isEmpty() && bySource_.isEmpty(); }
            void insert(const Retraction& retraction);
            bool claims(const Moment& moment) const;

            const QHash<QString, QList<Retraction>>& byInstant() const { return byInstant_; }
            const QHash<QString, QList<Retraction>>& bySource() const { return bySource_; }

        private:
            QHash<QString, QList<Retraction>> byInstant_;
            QHash<QString, QList<Retraction>> bySource_;
        };
    };

    enum class LineError { notUTF8, containsNewline };
    static QString describe(LineError error);

    // Why a line could not be read as a moment.
    struct DecodeError {
        QString key; // empty at the top level
        QString description;

        bool operator==(const DecodeError&) const = default;
    };

    qint64 schemaVersion = currentSchemaVersion;
    Instant ts;
    QString app;
    Kind kind;
    QString title;
    std::optional<QString> detail;
    QList<Entity> entities;
    bool sensitive = false;
    std::optional<QString> source;
    std::optional<Retraction> retracts;

    bool operator==(const Moment&) const = default;

    // The retraction that names this moment.
    Retraction retraction() const { return { app, ts, source }; }

    // The moment as one compact JSON line with sorted keys, without a line end.
    std::expected<QString, LineError> jsonLine() const;
    static std::expected<Moment, DecodeError> fromJsonLine(const QString& line);
    static std::expected<Moment, DecodeError> fromJsonLine(const QByteArray& utf8);

    // YYYY-MM-DDTHH:MM:SS.sssZ in UTC; sub-millisecond digits are cut, never rounded,
    // so the text of an instant never lies after it.
    static QString formatTimestamp(Instant ts);
    // An RFC 3339 date-time with a fraction of up to nine digits or none, and the
    // zone as Z or a signed hours:minutes offset.
    static std::optional<Instant> parseTimestamp(const QString& text);
};

} // namespace suite
