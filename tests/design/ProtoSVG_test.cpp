// The icon reader on path data, elements and attributes, on markup that breaks the
// rules, and a bounded fuzz over random and mutated path data.

#include "design/Kivo4Icon.h"
#include "design/ProtoSVG.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

using namespace Surfaces;

namespace
{

QString num(double v)
{
    const double r = std::round(v * 1000) / 1000;
    return QString::number(r == 0 ? 0.0 : r, 'g', 10);
}

// A path as text: "M x,y", "L x,y" and "C x,y x,y x,y" for its elements in order.
std::string describe(const QPainterPath& path)
{
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString point = num(e.x) + "," + num(e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            parts << "M " + point;
            break;
        case QPainterPath::LineToElement:
            parts << "L " + point;
            break;
        case QPainterPath::CurveToElement:
            parts << "C " + point;
            break;
        case QPainterPath::CurveToDataElement:
            parts.last() += " " + point;
            break;
        }
    }
    return parts.join("  ").toStdString();
}

bool finite(const QPainterPath& path)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (!std::isfinite(path.elementAt(i).x) || !std::isfinite(path.elementAt(i).y))
            return false;
    return true;
}

} // namespace

TEST(ProtoSVG, PathData)
{
    const struct {
        const char* data;
        const char* elements;
    } table[] = {
        { "M5.2 12.6l4.3 4.3L18.8 7.4", "M 5.2,12.6  L 9.5,16.9  L 18.8,7.4" },
        { "M9 14.2L4.5 9.7 9 5.2", "M 9,14.2  L 4.5,9.7  L 9,5.2" },
        { "M4 8.4V5.6", "M 4,8.4  L 4,5.6" },
        { "M20 15.6v2.8", "M 20,15.6  L 20,18.4" },
        { "M4.8 9.7h9.4", "M 4.8,9.7  L 14.2,9.7" },
        { "m1 1 2 2", "M 1,1  L 3,3" },
        { "M1 1 2 2", "M 1,1  L 2,2" },
        // The s mirrors the c's second control about the point the c reached.
        { "M12 3.8c2.3 2.4 3.4 5.1 3.4 8.2s-1.1 5.8-3.4 8.2",
            "M 12,3.8  C 14.3,6.2 15.4,8.9 15.4,12  C 15.4,15.1 14.3,17.8 12,20.2" },
        { "M0 0 S10 0 10 10", "M 0,0  C 0,0 10,0 10,10" },
        // After a line, an S takes the current point as its first control.
        { "M0 0 C1 1 2 2 3 3 L5 5 S7 7 8 8", "M 0,0  C 1,1 2,2 3,3  L 5,5  C 5,5 7,7 8,8" },
        { "M0 0Q5 10 10 0", "M 0,0  C 3.333,6.667 6.667,6.667 10,0" },
        { "M0-1.5.5", "M 0,-1.5" },
        { "M0 0 L1e+5 3", "M 0,0" },
        { "M0 0 L1e1 3", "M 0,0  L 10,3" },
        { "M0 0 L5 5 X9 9", "M 0,0  L 5,5" },
        { "M0 0 L5 5 T9 9", "M 0,0  L 5,5" },
        { "M0 0 L5", "M 0,0" },
        { "M0 0 L10-5", "M 0,0  L 10,-5" },
        { "M0 0 L 1 , 2\t3\n4", "M 0,0  L 1,2  L 3,4" },
        { "M0 0\rL1 1", "M 0,0" }, // a carriage return is not a separator
        // After a close the next line starts from the sub-path's start.
        { "M1 1 L4 1 L4 4 Z L2 2", "M 1,1  L 4,1  L 4,4  L 1,1  M 1,1  L 2,2" },
        // An arc with a zero radius, or ending where it starts, is a line.
        { "M1 1 A0 5 0 0 1 9 1", "M 1,1  L 9,1" },
        { "M1 1 A5 0 0 0 1 9 1", "M 1,1  L 9,1" },
        { "M1 1 A5 5 0 0 1 1 1", "M 1,1" }, // a line of no length adds nothing
        // Radii too small for the chord grow until it just fits: a half ellipse.
        { "M0 0 A1 1 0 0 1 10 0", "M 0,0  C 0,-2.761 2.239,-5 5,-5  C 7.761,-5 10,-2.761 10,0" },
        { "M0 0 A1 1 0 0 1 10 0 L 1 1", "M 0,0  C 0,-2.761 2.239,-5 5,-5  C 7.761,-5 10,-2.761 10,0  L 1,1" },
        { "M0 0 A5 5 0 0", "M 0,0" }, // flags missing
        { "M0 0 A5 5 0 2 1 3 3", "M 0,0" },
        { "M0 0 A5 5 0 1110 0", "M 0,0  C 0,-2.761 2.239,-5 5,-5  C 7.761,-5 10,-2.761 10,0" },
        { "M0 0 A5 5 0 0 0 10 0", "M 0,0  C 0,2.761 2.239,5 5,5  C 7.761,5 10,2.761 10,0" },
    };
    for (const auto& row : table)
        EXPECT_EQ(describe(ProtoSVG::path(row.data)), row.elements) << row.data;
}

TEST(ProtoSVG, ArcPieces)
{
    // A relative arc a little under a quarter turn is one cubic piece...
    const QPainterPath live = ProtoSVG::path("M8.3 15.7a5.3 5.3 0 0 1 0-7.4");
    ASSERT_EQ(live.elementCount(), 4);
    EXPECT_EQ(live.elementAt(1).type, QPainterPath::CurveToElement);
    EXPECT_EQ(QString::fromStdString(describe(live)).section("  ", 1).section(" ", 3), "8.3,8.3");
    // ...and the same kind of arc over a third of a turn is two.
    const QPainterPath wider = ProtoSVG::path("M8.3 15.7a5.3 5.3 0 0 1 0-9.2");
    EXPECT_EQ(wider.elementCount(), 7);
    EXPECT_EQ(QString::fromStdString(describe(wider)).section("  ", 2).section(" ", 3), "8.3,6.5");
    // A full-size large arc goes round the long way.
    EXPECT_EQ(ProtoSVG::path("M0 0 A6 6 0 1 0 0 10").elementCount(), 1 + 3 * 3);
    EXPECT_EQ(ProtoSVG::path("M0 0 A6 6 0 0 0 0 10").elementCount(), 1 + 2 * 3);
}

TEST(ProtoSVG, BrokenPathDataEndsCleanly)
{
    const struct {
        const char* data;
        const char* elements;
    } table[] = {
        // Numbers after a close: the path ends there rather than repeat the close forever.
        { "M1 1 L4 1 Z 5 5", "M 1,1  L 4,1  L 1,1" },
        { "M1 1 L4 1 z5", "M 1,1  L 4,1  L 1,1" },
        { "Z 1 2 3", "" },
        // Numbers too large for a double, or far outside any icon, end the path.
        { "M0 0 L1e999 2", "M 0,0" },
        { "M0 0 L2 2 L-1e400 2", "M 0,0  L 2,2" },
        { "M0 0 L5e7 2", "M 0,0" },
        { "M0 0 A1e999 5 0 0 1 3 3", "M 0,0" },
        { "M0 0 A5 5 1e999 0 1 3 3", "M 0,0" },
        // Radii at the largest accepted size still give a finite arc.
        { "M0 0 A1e6 1e-300 0 0 1 3 3", "M 0,0  C 0,0 0,0 3,3" },
        { "M0 0 Ainf 5 0 0 1 3 3", "M 0,0" },
        { "M0 0 Lnan 1", "M 0,0" },
        { "", "" },
        { "   ,,, ", "" },
        { "1 2 3", "" }, // an implicit move needs no letter, but then 3 lacks its pair
        { "M½ 2", "" },
        { "M1..5 2", "" },
    };
    for (const auto& row : table) {
        const QPainterPath path = ProtoSVG::path(row.data);
        EXPECT_TRUE(finite(path)) << row.data;
        if (QString(row.data) == "1 2 3")
            EXPECT_EQ(describe(path), "M 1,2") << row.data;
        else if (QString(row.data) == "M1..5 2")
            EXPECT_EQ(describe(path), "M 1,0.5") << row.data;
        else if (QString(row.data) == "M0 0 A1e6 1e-300 0 0 1 3 3")
            EXPECT_EQ(path.elementCount() > 1 ? path.elementAt(path.elementCount() - 1).x : -1, 3) << row.data;
        else
            EXPECT_EQ(describe(path), row.elements) << row.data;
    }
}

TEST(ProtoSVG, Tokens)
{
    ProtoSVG::Tokens t("1.5.5 -2e-1 3e 11 x");
    EXPECT_EQ(t.number(), 1.5);
    EXPECT_EQ(t.number(), 0.5);
    EXPECT_NEAR(t.number().value(), -0.2, 1e-12);
    EXPECT_EQ(t.number(), 3.0); // the e without digits stays unread
    EXPECT_EQ(t.number(), std::nullopt);
    EXPECT_EQ(t.peek(), QLatin1Char('e'));
    t.advance();
    EXPECT_EQ(t.flag(), true);
    EXPECT_EQ(t.flag(), true); // 11 is two flags
    EXPECT_EQ(t.flag(), std::nullopt);
    EXPECT_EQ(t.number(), std::nullopt);
    EXPECT_EQ(t.peek(), QLatin1Char('x'));
}

TEST(ProtoSVG, Elements)
{
    const auto rec = ProtoSVG::elements(R"(<circle cx="12" cy="12" r="6.2" fill="currentColor" stroke="none"/>)");
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0].fills);
    EXPECT_FALSE(rec[0].strokes);
    EXPECT_EQ(rec[0].path.boundingRect(), QRectF(5.8, 5.8, 12.4, 12.4));

    const auto rect = ProtoSVG::elements(R"(<rect x="6" y="4.8" width="4.2" height="14.4" rx="1.4"/>)");
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_FALSE(rect[0].fills);
    EXPECT_TRUE(rect[0].strokes);
    EXPECT_TRUE(rect[0].dash.isEmpty());
    EXPECT_EQ(rect[0].path.boundingRect(), QRectF(6, 4.8, 4.2, 14.4));

    for (const char* dash : { "2.2 2.6", "2.2,2.6", "2.2, 2.6", " 2.2  x 2.6," })
        EXPECT_EQ(ProtoSVG::elements(QString(R"(<circle r="8" stroke-dasharray="%1"/>)").arg(dash))[0].dash,
            (QList<double> { 2.2, 2.6 }))
            << dash;
    EXPECT_TRUE(ProtoSVG::elements(R"(<circle r="8" stroke-dasharray="x y"/>)")[0].dash.isEmpty());
    EXPECT_TRUE(ProtoSVG::elements(R"(<circle r="8" stroke-dasharray="1e999 2"/>)")[0].dash == QList<double> { 2 });

    EXPECT_FALSE(ProtoSVG::elements(R"(<path d="M0 0h4" fill="black"/>)")[0].fills);
    EXPECT_TRUE(ProtoSVG::elements(R"(<path d="M0 0h4" stroke="red"/>)")[0].strokes);
    const auto wrapped = ProtoSVG::elements(R"(<svg viewBox="0 0 24 24"><g><path d="M0 0h4"/></g></svg>)");
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(describe(wrapped[0].path), "M 0,0  L 4,0");
    EXPECT_TRUE(ProtoSVG::elements(R"(<path d='M0 0h4'/>)")[0].path.isEmpty());
    EXPECT_TRUE(ProtoSVG::elements(R"(<Path d="M0 0h4"/><ellipse rx="3"/>)").empty());
    // A tag left open ends the list; the elements before it remain.
    EXPECT_EQ(ProtoSVG::elements(R"(<circle r="1"/><path d="M0 0h4")").size(), 1u);

    // Attributes: white space before a number, a missing width and a missing r count as 0.
    EXPECT_EQ(ProtoSVG::elements(R"(<rect x=" 3" y="2" height="5"/>)")[0].path.boundingRect(), QRectF(0, 2, 0, 5));
    EXPECT_TRUE(ProtoSVG::elements(R"(<circle cx="4" cy="5"/>)")[0].path.boundingRect().size().isEmpty());
    EXPECT_EQ(ProtoSVG::elements(R"(<rect width="1e999" height="2"/>)")[0].path.boundingRect(), QRectF(0, 0, 0, 2));

    const auto attrs = ProtoSVG::attributes("path\nd=\"M0 0\" data=\"a=b\" d=\"M1 1\" broken=\"x");
    EXPECT_EQ(attrs.value("d"), "M1 1");
    EXPECT_EQ(attrs.value("data"), "a=b");
    EXPECT_FALSE(attrs.contains("broken"));
    EXPECT_EQ(ProtoSVG::attributes("=\"x\"").value(""), "x");
}

TEST(ProtoSVG, FuzzedPathDataNeverHangsOrCrashes)
{
    // Random strings over the path alphabet, and mutations of every glyph's path data.
    QRandomGenerator random(20261214);
    const QString alphabet = QStringLiteral("MmLlHhVvCcSsQqAaZzTtEe0123456789.-+, \t\n\r01e9");
    QStringList seeds;
    for (Kivo4Icon::Glyph g : Kivo4Icon::allCases())
        for (const QString& piece : Kivo4Icon::markup(g).split("d=\"").mid(1))
            seeds << piece.section('"', 0, 0);
    ASSERT_FALSE(seeds.isEmpty());
    const char* spice[]
        = { "1e999", "-1e400", "Z 5 5", "A0 0 0 0 1 ", "A1e300 1e-300 90 1 0 ", "nan", "1e+5", "..", "z1" };
    for (int round = 0; round < 3000; ++round) {
        QString data;
        if (round % 2) {
            const int length = int(random.bounded(60));
            for (int i = 0; i < length; ++i)
                data += alphabet[int(random.bounded(alphabet.size()))];
        } else {
            data = seeds[int(random.bounded(seeds.size()))];
            const int edits = 1 + int(random.bounded(4));
            for (int e = 0; e < edits && !data.isEmpty(); ++e) {
                const int at = int(random.bounded(data.size()));
                switch (random.bounded(3)) {
                case 0:
                    data.remove(at, 1 + int(random.bounded(3)));
                    break;
                case 1:
                    data.insert(at, QString::fromLatin1(spice[random.bounded(int(std::size(spice)))]));
                    break;
                default:
                    data[at] = alphabet[int(random.bounded(alphabet.size()))];
                    break;
                }
            }
        }
        const QPainterPath path = ProtoSVG::path(data);
        ASSERT_TRUE(finite(path)) << data.toStdString();
        // Never more elements than the data could describe: at most four arc pieces
        // (three points each) per character.
        ASSERT_LE(path.elementCount(), 1 + 12 * data.size()) << data.toStdString();
        ProtoSVG::elements("<path d=\"" + data + "\" stroke-dasharray=\"" + data + "\"/>");
    }
}
