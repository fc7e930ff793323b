#include "library/KivoIdentityIndex.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cstring>

namespace
{

// Scalar values, so that characters beyond the basic plane sort after U+FFFF as they would in UTF-32.
bool scalarLess(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QStringList sortedByText(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), KivoIdentityIndex::textLess);
    return names;
}

QString upper(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// The order of the ids' canonical upper-case texts: hexadecimal digits sort as their
// values, so that is the order of the id's bytes, compared without making any text.
bool textOrder(const QUuid& a, const QUuid& b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

QString stamp(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

enum class Repair { corrupt, absent, duplicate };

} // namespace

QString KivoIdentityIndex::key(const QString& name)
{
    return nfc(nfc(name).toCaseFolded());
}

bool KivoIdentityIndex::textLess(const QString& a, const QString& b)
{
    return scalarLess(nfc(a), nfc(b));
}

QStringList KivoIdentityIndex::ordered(const QStringList& names)
{
    // Each name's sort texts are made once, not at every comparison.
    struct Sortable {
        QList<uint> key;
        QList<uint> name;
        qsizetype index;
    };
    std::vector<Sortable> items;
    items.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        items.push_back({ key(names[i]).toUcs4(), nfc(names[i]).toUcs4(), i });
    std::stable_sort(items.begin(), items.end(), [](const Sortable& a, const Sortable& b) {
        if (a.key != b.key)
            return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end());
    });
    QStringList out;
    out.reserve(names.size());
    for (const Sortable& item : items)
        out.append(names[item.index]);
    return out;
}

std::optional<QString> KivoIdentityIndex::original(const QStringList& among)
{
    const QStringList names = ordered(among);
    if (names.isEmpty())
        return std::nullopt;
    for (const QString& name : names) {
        const QString k = key(name);
        if (k.isEmpty())
            continue;
        if (std::all_of(names.begin(), names.end(), [&](const QString& m) { return key(m).contains(k); }))
            return name;
    }
    return names.first();
}

const KivoIdentityIndex& KivoIdentityIndex::empty()
{
    static const KivoIdentityIndex index;
    return index;
}

KivoIdentityIndex KivoIdentityIndex::reconcile(const QStringList& bases, const QString& folder,
    const KivoIdentity::Reader& read, const CreationDate& created, const Minter& mintAbsent)
{
    QHash<QString, QUuid> claims;
    QHash<QString, QDateTime> mintedAt;
    QList<std::pair<QString, Repair>> repairs;
    QHash<QString, QString> corruptReasons;
    QHash<QUuid, QString> keepers;
    Report report;

    // 1. Read.
    // Every list below is part of `bases`: it is put in order once and filtered after.
    const QStringList inOrder = ordered(bases);
    const auto orderedPart = [&](const auto& contains) {
        QStringList part;
        for (const QString& base : inOrder) {
            if (contains(base) && (part.isEmpty() || part.last() != base))
                part.append(base);
        }
        return part;
    };
    for (const QString& base : inOrder) {
        const KivoIdentity::Reading reading = read(base, folder);
        switch (reading.kind) {
        case KivoIdentity::Reading::Kind::identity:
            claims.insert(base, reading.uuid);
            mintedAt.insert(base, reading.mintedAt);
            break;
        case KivoIdentity::Reading::Kind::corrupt:
            repairs.append({ base, Repair::corrupt });
            break;
        case KivoIdentity::Reading::Kind::unreadable:
            report.unresolved.insert(base, reading.reason);
            break;
        case KivoIdentity::Reading::Kind::absent:
            repairs.append({ base, Repair::absent });
            break;
        }
    }

    // 2. Group by id, each group in name order.
    QHash<QUuid, QStringList> groups;
    for (const QString& base : orderedPart([&](const QString& b) { return claims.contains(b); }))
        groups[claims.value(base)].append(base);

    // 3. Duplicates: one keeper per id.
    QList<QUuid> ids = groups.keys();
    std::sort(ids.begin(), ids.end(), textOrder);
    for (const QUuid& id : ids) {
        const QStringList& group = groups.value(id);
        const QString keeper = group.size() == 1 ? group.first() : *original(group);
        keepers.insert(id, keeper);
        if (group.size() < 2)
            continue;
        QStringList list { keeper };
        for (const QString& other : group) {
            if (other != keeper)
                list.append(other);
        }
        report.conflicted.insert(id, list);
        for (const QString& other : list.mid(1)) {
            claims.remove(other);
            mintedAt.remove(other);
            repairs.append({ other, Repair::duplicate });
        }
    }

    // 4. Repairs, in name order; a base listed twice keeps its first repair.
    QHash<QString, Repair> repairOf;
    for (const auto& [base, repair] : repairs) {
        if (!repairOf.contains(base))
            repairOf.insert(base, repair);
    }
    const auto exists = [&](const QString& name) { return QFileInfo::exists(folder + u'/' + name); };
    for (const QString& base : orderedPart([&](const QString& b) { return repairOf.contains(b); })) {
        if (!exists(base + QStringLiteral(".mov")) && !exists(base + QStringLiteral(".staged.mov")))
            continue;
        KivoIdentity::Outcome outcome;
        bool reported = false;
        if (repairOf.value(base) == Repair::duplicate) {
            outcome = KivoIdentity::mint(base, folder, std::nullopt);
            reported = true;
        } else {
            // Read again: the capture engine may have written the id meanwhile.
            const KivoIdentity::Reading again = read(base, folder);
            outcome = again.kind == KivoIdentity::Reading::Kind::absent && mintAbsent
                ? mintAbsent(base)
                : KivoIdentity::ensure(again, base, folder);
        }
        if (outcome.kind == KivoIdentity::Outcome::Kind::existing && keepers.contains(outcome.uuid)
            && keepers.value(outcome.uuid) != base) {
            QStringList& list = report.conflicted[outcome.uuid];
            if (list.isEmpty())
                list.append(keepers.value(outcome.uuid));
            list.append(base);
            outcome = KivoIdentity::mint(base, folder, std::nullopt);
            reported = true;
        }
        switch (outcome.kind) {
        case KivoIdentity::Outcome::Kind::existing:
        case KivoIdentity::Outcome::Kind::minted:
            claims.insert(base, outcome.uuid);
            if (!keepers.contains(outcome.uuid))
                keepers.insert(outcome.uuid, base);
            if (!reported)
                report.minted.append(base);
            break;
        case KivoIdentity::Outcome::Kind::replaced:
            claims.insert(base, outcome.uuid);
            if (!keepers.contains(outcome.uuid))
                keepers.insert(outcome.uuid, base);
            report.replaced.insert(base, outcome.reason);
            break;
        case KivoIdentity::Outcome::Kind::failed:
            report.unresolved.insert(base, outcome.reason);
            break;
        }
    }

    // 5. Ids minted before their movie existed: reported, never changed.
    for (const QString& base : orderedPart([&](const QString& b) { return mintedAt.contains(b); })) {
        const QString movie = base + QStringLiteral(".mov");
        std::optional<QDateTime> createdAt;
        if (created) {
            createdAt = created(movie);
        } else if (const QFileInfo info(folder + u'/' + movie); info.exists() && info.birthTime().isValid()) {
            createdAt = info.birthTime();
        }
        if (!createdAt)
            continue;
        const QDateTime minted = mintedAt.value(base);
        if (minted.msecsTo(*createdAt) > 5000)
            report.mismatched.insert(base, Report::Mismatch { minted, *createdAt });
    }

    KivoIdentityIndex index;
    // Only the claims that still hold: a duplicate skipped in the repairs has none.
    index.uuidsByBase = claims;
    for (auto it = claims.cbegin(); it != claims.cend(); ++it)
        index.basesByUUID.insert(it.value(), it.key());
    index.report = report;
    return index;
}

bool KivoIdentityIndex::Report::needsSaying() const
{
    return !replaced.isEmpty() || !conflicted.isEmpty() || !unresolved.isEmpty() || !mismatched.isEmpty();
}

QStringList KivoIdentityIndex::Report::sentences() const
{
    QStringList lines;
    if (minted.size() == 1)
        lines.append(
            QStringLiteral("Kivo: gave 1 kivo a permanent id so projects can keep pointing at it after a rename."));
    else if (minted.size() > 1)
        lines.append(
            QStringLiteral("Kivo: gave %1 kivos a permanent id so projects can keep pointing at them after a rename.")
                .arg(minted.size()));
    for (const QString& base : sortedByText(replaced.keys()))
        lines.append(
            QStringLiteral("Kivo: \"%1.id.json\" could be read but was not a kivo id (%2), so \"%1\" was given "
                           "a new one. Anything that referenced its old id will no longer find it.")
                .arg(base, replaced.value(base)));
    QList<QUuid> ids = conflicted.keys();
    std::sort(ids.begin(), ids.end(), textOrder);
    for (const QUuid& id : ids) {
        const QStringList names = conflicted.value(id);
        QStringList others;
        for (const QString& name : names.mid(1))
            others.append(u'"' + name + u'"');
        lines.append(
            QStringLiteral("Kivo: %1 kivos carried the same id %2, which happens when kivo files are duplicated "
                           "or restored in a file manager. \"%3\" kept it and %4 were given new ids, so each kivo "
                           "can be referenced on its own. Kivo leaves the id with the kivo whose name the "
                           "others read as copies of, and with the first name in order when no name looks "
                           "like a copy.")
                .arg(names.size())
                .arg(upper(id), names.value(0), others.join(QStringLiteral(", "))));
    }
    for (const QString& base : sortedByText(unresolved.keys()))
        lines.append(QStringLiteral("Kivo: \"%1\" has no permanent id and one could not be written (%2). It was left "
                                    "exactly as it is rather than overwritten. A project cannot reference this kivo "
                                    "until that file can be read or removed.")
                         .arg(base, unresolved.value(base)));
    for (const QString& base : sortedByText(mismatched.keys())) {
        const Mismatch m = mismatched.value(base);
        lines.append(QStringLiteral("Kivo: \"%1.mov\" was created on %2, after the id in \"%1.id.json\" was minted on "
                                    "%3, so that id was not minted for this movie. That is what renaming kivo files in "
                                    "a file manager leaves behind: the id stays with the name while the footage "
                                    "moves. Nothing was changed, so anything referencing that id still resolves to "
                                    "\"%1\" and may be playing the wrong kivo. Put the files back under the names they "
                                    "had, or delete \"%1.id.json\" so \"%1\" is given an id of its own.")
                         .arg(base, stamp(m.movieCreatedAt), stamp(m.mintedAt)));
    }
    return lines;
}
