// The rows under the strip's repeaters: entries keep their rows by key, move and change
// in place, and a leaving entry stays, marked, until its time is up.

#include "ui/editor/strip/StripRows.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Surfaces;

namespace
{

QVariantMap entry(const char* key, int x)
{
    return { { QStringLiteral("key"), QString::fromLatin1(key) }, { QStringLiteral("x"), x } };
}

QStringList keys(const StripRows& rows)
{
    QStringList out;
    for (const QVariant& e : rows.entries())
        out << e.toMap().value(QStringLiteral("key")).toString()
                + (e.toMap().value(QStringLiteral("leaving")).toBool() ? QStringLiteral("~") : QString());
    return out;
}

struct Counts {
    int inserted = 0;
    int removed = 0;
    int moved = 0;
    int changed = 0;
    void watch(StripRows& rows)
    {
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [this] { ++inserted; });
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [this] { ++removed; });
        QObject::connect(&rows, &QAbstractItemModel::rowsMoved, [this] { ++moved; });
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, [this] { ++changed; });
    }
};

} // namespace

TEST(StripRows, RowsFollowTheirKeys)
{
    StripRows rows;
    Counts counts;
    counts.watch(rows);
    rows.set({ entry("a", 1), entry("b", 2), entry("c", 3) });
    EXPECT_EQ(keys(rows), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(counts.inserted, 3);

    // Reordered and one changed: moves and one change, no row made anew.
    rows.set({ entry("c", 3), entry("a", 10), entry("b", 2) });
    EXPECT_EQ(keys(rows), (QStringList { "c", "a", "b" }));
    EXPECT_EQ(counts.inserted, 3);
    EXPECT_EQ(counts.removed, 0);
    EXPECT_GE(counts.moved, 1);
    EXPECT_EQ(counts.changed, 1);
    EXPECT_EQ(rows.data(rows.index(1), rows.roleNames().key("entry")).toMap().value("x").toInt(), 10);

    // The same list again changes nothing.
    rows.set({ entry("c", 3), entry("a", 10), entry("b", 2) });
    EXPECT_EQ(counts.changed, 1);

    // Without a leaving time a row goes at once.
    rows.set({ entry("a", 10), entry("d", 4) });
    EXPECT_EQ(keys(rows), (QStringList { "a", "d" }));
    EXPECT_EQ(counts.removed, 2);
    EXPECT_FALSE(rows.data(rows.index(7), rows.roleNames().key("entry")).isValid());
}

TEST(StripRows, ALeavingEntryStaysMarkedUntilItsTimeIsUp)
{
    StripRows rows(150);
    rows.set({ entry("a", 1), entry("b", 2) });
    rows.set({ entry("b", 2), entry("c", 3) });
    EXPECT_EQ(keys(rows), (QStringList { "b", "c", "a~" }));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return rows.count() == 2; }, 5000));
    EXPECT_EQ(keys(rows), (QStringList { "b", "c" }));

    // Back before its time is up: it stays, no longer leaving.
    rows.set({ entry("c", 3) });
    EXPECT_EQ(keys(rows), (QStringList { "c", "b~" }));
    rows.set({ entry("b", 5), entry("c", 3) });
    EXPECT_EQ(keys(rows), (QStringList { "b", "c" }));
    QElapsedTimer waited;
    waited.start();
    kivo::test::waitUntil([&] { return waited.elapsed() > 400; }, 2000);
    EXPECT_EQ(keys(rows), (QStringList { "b", "c" }));
}
