#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>

namespace Surfaces
{

// A list of entries (maps with a unique "key") for a Repeater, kept row by row: an entry
// whose key stays is changed in place and moved, never made anew, so a view's delegate
// lives on and can animate from where it was. One role, "entry". With a leaving time, an
// entry that goes is first kept, marked "leaving", at the end of the list for that long,
// so its view can fade out.
class StripRows : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit StripRows(int leavingMS = 0, QObject* parent = nullptr);

    void set(const QVariantList& entries);
    // Rows, leaving ones included.
    int count() const { return int(entries_.size()); }
    const QVariantList& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    static QString keyOf(const QVariant& entry);
    static bool isLeaving(const QVariant& entry);
    void removeLeaving(const QString& key);

    QVariantList entries_;
    int leavingMS_ = 0;
};

} // namespace Surfaces
