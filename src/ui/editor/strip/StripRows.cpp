#include "ui/editor/strip/StripRows.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

namespace Surfaces
{

namespace
{
constexpr int kEntryRole = Qt::UserRole + 1;
}

StripRows::StripRows(int leavingMS, QObject* parent)
    : QAbstractListModel(parent)
    , leavingMS_(leavingMS)
{
}

bool StripRows::isLeaving(const QVariant& entry)
{
    return entry.toMap().value(QStringLiteral("leaving")).toBool();
}

void StripRows::removeLeaving(const QString& key)
{
    for (int i = 0; i < entries_.size(); ++i) {
        if (keyOf(entries_[i]) != key || !isLeaving(entries_[i]))
            continue;
        beginRemoveRows({}, i, i);
        entries_.removeAt(i);
        endRemoveRows();
        emit countChanged();
        return;
    }
}

QString StripRows::keyOf(const QVariant& entry)
{
    return entry.toMap().value(QStringLiteral("key")).toString();
}

void StripRows::set(const QVariantList& entries)
{
    const int before = count();
    QSet<QString> keys;
    for (const QVariant& e : entries)
        keys.insert(keyOf(e));
    for (int i = int(entries_.size()) - 1; i >= 0; --i) {
        if (keys.contains(keyOf(entries_[i])) || isLeaving(entries_[i]))
            continue;
        if (leavingMS_ <= 0) {
            beginRemoveRows({}, i, i);
            entries_.removeAt(i);
            endRemoveRows();
            continue;
        }
        QVariantMap leaving = entries_[i].toMap();
        leaving.insert(QStringLiteral("leaving"), true);
        entries_[i] = leaving;
        emit dataChanged(index(i), index(i), { kEntryRole });
        QTimer::singleShot(leavingMS_, this, [this, key = keyOf(leaving)] { removeLeaving(key); });
    }
    for (int i = 0; i < entries.size(); ++i) {
        const QString key = keyOf(entries[i]);
        int at = -1;
        for (int j = i; j < entries_.size(); ++j)
            if (keyOf(entries_[j]) == key) {
                at = j;
                break;
            }
        if (at < 0) {
            beginInsertRows({}, i, i);
            entries_.insert(i, entries[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            entries_.move(at, i);
            endMoveRows();
        }
        if (entries_[i] != entries[i]) {
            entries_[i] = entries[i];
            emit dataChanged(index(i), index(i), { kEntryRole });
        }
    }
    if (count() != before)
        emit countChanged();
}

int StripRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant StripRows::data(const QModelIndex& index, int role) const
{
    if (role != kEntryRole || !index.isValid() || index.row() < 0 || index.row() >= entries_.size())
        return {};
    return entries_[index.row()];
}

QHash<int, QByteArray> StripRows::roleNames() const
{
    return { { kEntryRole, QByteArrayLiteral("entry") } };
}

} // namespace Surfaces
