#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>

namespace Surfaces
{

// A list of entries (maps with a unique "key") for a Repeater, kept row by row: an entry
// whose key stays is changed in place and moved, never made anew, so a view's delegate
// lives on and can animate from where it was. One role, "entry".
class StripRows : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    void set(const QVariantList& entries);
    int count() const { return int(entries_.size()); }
    const QVariantList& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    static QString keyOf(const QVariant& entry);
    QVariantList entries_;
};

} // namespace Surfaces
