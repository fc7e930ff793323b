#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

// A kivo's permanent id: a random UUID kept in "<base>.id.json" beside its movie, so
// that references keep finding the kivo after its files are renamed.
struct KivoIdentity {
    QUuid uuid;
    QDateTime mintedAt; // UTC

    bool operator==(const KivoIdentity&) const = default;

    struct Reading {
        enum class Kind { identity, corrupt, unreadable, absent };
        Kind kind = Kind::absent;
        QUuid uuid; // identity only
        QDateTime mintedAt; // identity only
        QString reason; // corrupt and unreadable

        bool operator==(const Reading&) const = default;
        static Reading identity(const QUuid& uuid, const QDateTime& mintedAt)
        {
            return { Kind::identity, uuid, mintedAt, {} };
        }
        static Reading corrupt(const QString& r) { return { Kind::corrupt, {}, {}, r }; }
        static Reading unreadable(const QString& r) { return { Kind::unreadable, {}, {}, r }; }
        static Reading absent() { return { Kind::absent, {}, {}, {} }; }
    };

    struct Outcome {
        enum class Kind { existing, minted, replaced, failed };
        Kind kind = Kind::failed;
        QUuid uuid; // all but failed
        QString reason; // replaced and failed

        bool operator==(const Outcome&) const = default;
        static Outcome existing(const QUuid& u) { return { Kind::existing, u, {} }; }
        static Outcome minted(const QUuid& u) { return { Kind::minted, u, {} }; }
        static Outcome replaced(const QUuid& u, const QString& r) { return { Kind::replaced, u, r }; }
        static Outcome failed(const QString& r) { return { Kind::failed, {}, r }; }
    };

    // How an id file is read; the reconciliation takes another one in tests.
    using Reader = std::function<Reading(const QString& base, const QString& folder)>;

    // "<folder>/<base>.id.json": only the ".mov" is ever taken off, so dots in the base stay.
    static QString path(const QString& base, const QString& folder);

    static Reading read(const QString& base, const QString& folder);
    // The id file's JSON: sorted keys, pretty-printed.
    QByteArray encoded() const;
    static std::expected<KivoIdentity, QString> decode(const QByteArray& bytes);
    // Writes atomically beside the movie; the error is a sentence.
    std::expected<void, QString> write(const QString& moviePath) const;
    static Outcome mint(const QString& base, const QString& folder, const std::optional<QString>& replacing);
    static Outcome ensure(const QString& moviePath);
    // The outcome of `ensure` given a reading made already.
    static Outcome ensure(const Reading& reading, const QString& base, const QString& folder);
};
