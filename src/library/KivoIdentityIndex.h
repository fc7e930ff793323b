#pragma once

#include "library/folders/KivoIdentity.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

// Which kivo, by base name, carries which permanent id, after the folder was repaired
// so that every kivo with a movie has an id of its own.
struct KivoIdentityIndex {
    struct Report {
        struct Mismatch {
            QDateTime mintedAt;
            QDateTime movieCreatedAt;
            bool operator==(const Mismatch&) const = default;
        };

        QStringList minted; // in processing order
        QMap<QString, QString> replaced; // base -> why its file was rejected
        QMap<QUuid, QStringList> conflicted; // id -> keeper, then the others
        QMap<QString, QString> unresolved; // base -> why it has no id
        QMap<QString, Mismatch> mismatched;

        bool operator==(const Report&) const = default;

        bool needsSaying() const;
        QStringList sentences() const;
    };

    QHash<QUuid, QString> basesByUUID;
    QHash<QString, QUuid> uuidsByBase;
    Report report;

    bool operator==(const KivoIdentityIndex&) const = default;

    static const KivoIdentityIndex& empty();

    // The creation date of a movie in the folder, none when it is missing or has none.
    using CreationDate = std::function<std::optional<QDateTime>(const QString& fileName)>;

    // Gives a kivo whose id file is still absent at the second read its first id; the
    // store's may hand out an id whose file it writes later.
    using Minter = std::function<KivoIdentity::Outcome(const QString& base)>;

    // Reads every base's id file in `folder` and repairs what needs it. `read` stands
    // for the file access (the store passes one that remembers unchanged files, tests
    // their own); writes go through KivoIdentity. `created` defaults to asking the disk;
    // `mintAbsent` to KivoIdentity::mint.
    static KivoIdentityIndex reconcile(const QStringList& bases, const QString& folder,
        const KivoIdentity::Reader& read = KivoIdentity::read, const CreationDate& created = {},
        const Minter& mintAbsent = {});

    // Names in text order of their case-folded keys, equal keys by the name itself.
    static QStringList ordered(const QStringList& names);
    // The name all the others read as copies of, else the first in order.
    static std::optional<QString> original(const QStringList& among);
    // A name's key: case-folded without a locale, canonically composed.
    static QString key(const QString& name);
    // Texts compared by their Unicode scalar values after composition.
    static bool textLess(const QString& a, const QString& b);
};
