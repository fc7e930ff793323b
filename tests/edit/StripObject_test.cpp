#include "edit/StripObject.h"

#include "support/TestSupport.h"

#include <limits>

namespace
{

using Kind = StripObject::Kind;

StripObject pill(const char* id, double start, double end, Kind kind = Kind::zoom, int row = 7)
{
    return StripObject { kind, QString::fromLatin1(id), start, end, row };
}

QList<int> rowsOf(const QList<StripObject>& objects)
{
    QList<int> rows;
    for (const auto& o : objects)
        rows.append(o.row);
    return rows;
}

QStringList idsOf(const QList<StripObject>& objects)
{
    QStringList ids;
    for (const auto& o : objects)
        ids.append(o.id);
    return ids;
}

} // namespace

TEST(StripObject, KindRawValuesRoundTripAndNothingElseParses)
{
    for (Kind k : { Kind::zoom, Kind::skip, Kind::clip, Kind::blur, Kind::voiceover })
        EXPECT_EQ(StripObject::kindFromRawValue(StripObject::rawValue(k)), k);
    EXPECT_EQ(StripObject::rawValue(Kind::voiceover), QStringLiteral("voiceover"));
    for (const char* text : { "Zoom", "", "zoom ", "mask" })
        EXPECT_FALSE(StripObject::kindFromRawValue(QString::fromLatin1(text))) << text;
}

TEST(StripObject, StackedGivesRowsWithTheOverlapTolerance)
{
    struct Case {
        const char* what;
        QList<StripObject> input;
        QStringList order;
        QList<int> rows;
    };
    const Case cases[] = {
        { "empty", {}, {}, {} },
        { "touching", { pill("a", 0, 2), pill("b", 2, 4) }, { "a", "b" }, { 0, 0 } },
        { "overlap 0.005 s", { pill("a", 0, 2), pill("b", 1.995, 3) }, { "a", "b" }, { 0, 0 } },
        { "overlap 0.02 s", { pill("a", 0, 2), pill("b", 1.98, 3) }, { "a", "b" }, { 0, 1 } },
        { "nested", { pill("a", 0, 5), pill("b", 1, 2), pill("c", 3, 4) }, { "a", "b", "c" }, { 0, 1, 1 } },
        { "sorted by start", { pill("late", 6, 7), pill("early", 0, 1) }, { "early", "late" }, { 0, 0 } },
        { "first row that fits", { pill("a", 0, 10), pill("b", 0, 3), pill("c", 1, 4), pill("d", 3.5, 5) },
            { "a", "b", "c", "d" }, { 0, 1, 2, 1 } },
        { "same start keeps input order", { pill("zoom", 3, 5, Kind::zoom), pill("voice", 3, 6, Kind::voiceover) },
            { "zoom", "voice" }, { 0, 1 } },
        { "NaN start sorts last", { pill("n", std::numeric_limits<double>::quiet_NaN(), 1), pill("a", 0, 1) },
            { "a", "n" }, { 0, 0 } },
    };
    for (const Case& c : cases) {
        const auto out = StripObject::stacked(c.input);
        EXPECT_EQ(idsOf(out), c.order) << c.what;
        EXPECT_EQ(rowsOf(out), c.rows) << c.what;
    }
}
