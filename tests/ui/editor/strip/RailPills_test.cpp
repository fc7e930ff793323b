// The rail: objects placed as pills over the strip's layout and stacked into rows, the
// hit test of a press, the simple pill frame, the glyphs and the pill's look by state.

#include "design/Kivo4Style.h"
#include "ui/editor/strip/RailPills.h"

#include <QPainterPathStroker>

#include <gtest/gtest.h>

using namespace Surfaces;
using K = StripObject::Kind;
using Grab = EditorModel::Grab;

namespace
{

const QUuid kA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));

StripObject object(K kind, const QString& id, double start, double end)
{
    return StripObject { kind, id, start, end, 7 }; // the row given is never used
}

// One clip 0...10 at 1000 points: 100 points a second.
StripLayout plain()
{
    static const std::vector<KivoClip> clips { { kA, 0, 10 } };
    return StripLayout(clips, 10, 1000);
}

} // namespace

TEST(RailPills, AZoomAcrossACutGivesTwoPills)
{
    const std::vector<KivoClip> clips { { kA, 0, 5 }, { kB, 6, 10 } };
    const StripLayout layout(clips, 10, 906); // 100 points a second, the gap at 500...506
    const auto pills = RailPills::pills({ object(K::zoom, QStringLiteral("Z"), 3, 8) }, layout);
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_EQ(pills[0].id(), QStringLiteral("zoom-Z-0"));
    EXPECT_EQ(pills[1].id(), QStringLiteral("zoom-Z-1"));
    EXPECT_EQ(pills[0].frame, QRectF(300, 1, 200, 20));
    EXPECT_EQ(pills[1].frame, QRectF(506, 1, 200, 20));
    EXPECT_EQ(pills[0].part, 0);
    EXPECT_EQ(pills[1].part, 1);
    // Cut time has no pill at all.
    EXPECT_TRUE(RailPills::pills({ object(K::blur, QStringLiteral("B"), 5.2, 5.8) }, layout).empty());
}

TEST(RailPills, StackingCountsTheNarrowestPillWidth)
{
    struct Case {
        const char* what;
        QList<StripObject> objects;
        std::vector<int> rows;
    };
    const Case cases[] = {
        { "two short objects a point apart", { object(K::zoom, "a", 1, 1.05), object(K::blur, "b", 1.06, 1.1) },
            { 0, 1 } },
        { "wide objects that touch", { object(K::zoom, "a", 1, 2), object(K::zoom, "b", 2, 3) }, { 0, 0 } },
        { "overlapping by more than 0.01 s", { object(K::zoom, "a", 1, 2), object(K::zoom, "b", 1.5, 3) }, { 0, 1 } },
        { "a third fits the first row again",
            { object(K::zoom, "a", 1, 2), object(K::zoom, "b", 1.5, 3), object(K::blur, "c", 2, 2.5) }, { 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        const auto pills = RailPills::pills(c.objects, plain());
        std::vector<int> rows;
        for (const auto& p : pills) {
            rows.push_back(p.object.row);
            EXPECT_EQ(p.frame.y(), p.object.row * 22 + 1) << c.what;
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
    // An instant still gets a pill of the narrowest width.
    const auto instant = RailPills::pills({ object(K::zoom, "i", 4, 4) }, plain());
    ASSERT_EQ(instant.size(), 1u);
    EXPECT_EQ(instant[0].frame, QRectF(400, 1, 14, 20));
    // No room: no rail.
    EXPECT_TRUE(RailPills::pills({ object(K::zoom, "a", 1, 2) }, StripLayout({}, 0, 1000)).empty());
    EXPECT_EQ(RailPills::rowCount({}), 0);
}

TEST(RailPills, HitTestEdgesAndGrabs)
{
    // A wide zoom at x 100...200 and a voiceover at 300...400, both on row 0 (y 1...21).
    const auto pills = RailPills::pills(
        { object(K::zoom, "z", 1, 2), object(K::voiceover, "v", 3, 4), object(K::zoom, "n", 6, 6.2) }, plain());
    struct Case {
        QPointF at;
        const char* id; // null: a miss
        Grab grab;
    };
    const Case cases[] = {
        { { 99, 10 }, "z", Grab::start }, // 1 point left still hits
        { { 98, 10 }, nullptr, Grab::body }, // 2 points left misses
        { { 150, 0 }, "z", Grab::body }, // 1 point above
        { { 150, -1 }, nullptr, Grab::body }, { { 200.99, 10 }, "z", Grab::end }, // inside the grown frame
        { { 201, 10 }, nullptr, Grab::body }, // 1 point right of the right edge misses
        { { 108, 10 }, "z", Grab::start }, // at most 8 points in
        { { 108.5, 10 }, "z", Grab::body }, { { 191.9, 10 }, "z", Grab::body },
        { { 192, 10 }, "z", Grab::end }, // width − 8
        { { 150, 21.5 }, "z", Grab::body }, // the grown bottom excludes 22
        { { 150, 22 }, nullptr, Grab::body }, { { 301, 10 }, "v", Grab::body }, // a voiceover is always moved
        { { 399, 10 }, "v", Grab::body }, { { 601, 10 }, "n", Grab::body }, // 20 points wide: no end grabs
    };
    for (const Case& c : cases) {
        const auto hit = RailPills::hit(pills, c.at);
        if (!c.id) {
            EXPECT_FALSE(hit) << c.at.x() << "," << c.at.y();
            continue;
        }
        ASSERT_TRUE(hit) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(hit->pill.object.id, QString::fromLatin1(c.id));
        EXPECT_EQ(hit->grab, c.grab) << c.at.x() << "," << c.at.y();
    }
    // Two pills overlap: the one drawn later takes the press.
    const std::vector<RailPill> overlapping { { object(K::zoom, "first", 0, 1), QRectF(0, 1, 50, 20), 0 },
        { object(K::blur, "later", 0, 1), QRectF(20, 1, 50, 20), 0 } };
    EXPECT_EQ(RailPills::hit(overlapping, { 30, 5 })->pill.object.id, QStringLiteral("later"));
}

TEST(StripGeometry, ProportionalPillFrames)
{
    struct Case {
        StripGeometry geometry;
        double start;
        double end;
        int row;
        QRectF frame;
    };
    const Case cases[] = {
        { { 0, 10 }, 2, 5, 1, QRectF(0, 23, 14, 20) },
        { { 100, 10 }, 2, 5, 0, QRectF(20, 1, 30, 20) },
        { { 100, 10 }, -3, 50, 2, QRectF(0, 45, 100, 20) },
        { { 100, 10 }, 5, 5.01, 0, QRectF(50, 1, 14, 20) },
        { { 100, 0 }, 2, 5, 0, QRectF(0, 1, 14, 20) },
        { { 100, 10 }, std::numeric_limits<double>::quiet_NaN(), 5, 0, QRectF(0, 1, 50, 20) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.geometry.pillFrame(StripObject { K::zoom, "x", c.start, c.end, c.row }), c.frame)
            << c.start << "..." << c.end;
}

TEST(StripGlyph, OutlinesStayInTheirBox)
{
    using N = StripGlyph::Name;
    for (N n : { N::zoomIn, N::fast, N::blurGrid, N::mic, N::scissors, N::chevronLeft, N::chevronRight }) {
        const QRectF box = StripGlyph::path(n).boundingRect();
        EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(box)) << int(n);
        EXPECT_GT(box.width(), 5) << int(n);
    }
    // The microphone's stand arc runs below the capsule.
    EXPECT_NEAR(StripGlyph::path(N::mic).boundingRect().bottom(), 20.6, 1e-6);
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    const QPainterPath mic = stroker.createStroke(StripGlyph::path(N::mic));
    EXPECT_TRUE(mic.contains(QPointF(12, 17.8)));
    EXPECT_FALSE(mic.contains(QPointF(12, 5.0)));
    EXPECT_EQ(StripGlyph::fromText(QStringLiteral("chevronRight")), N::chevronRight);
    EXPECT_FALSE(StripGlyph::fromText(QStringLiteral("chevron")));
}

TEST(PillLook, ColoursByKindAndState)
{
    namespace P = Kivo4Style::Palette;
    const PillLook zoom = PillLook::of(K::zoom, false);
    EXPECT_EQ(zoom.fill, P::zoomPill());
    EXPECT_EQ(zoom.content, QColor(Qt::white));
    EXPECT_EQ(zoom.glyph, StripGlyph::Name::zoomIn);
    EXPECT_EQ(zoom.glyphStroke, 2.4);
    EXPECT_EQ(zoom.border, P::pillHairline());
    EXPECT_EQ(zoom.borderWidth, 0.5);
    EXPECT_EQ(zoom.grip, P::pillGrip());

    const PillLook offZoom = PillLook::of(K::zoom, true);
    EXPECT_EQ(offZoom.fill.alpha(), 0);
    EXPECT_EQ(offZoom.border, P::skipPillOffStroke());
    EXPECT_EQ(offZoom.borderWidth, 1);
    EXPECT_EQ(offZoom.content, P::ink2());
    EXPECT_EQ(offZoom.grip, P::pillGrip());

    const PillLook voice = PillLook::of(K::voiceover, false);
    EXPECT_EQ(voice.fill, P::voiceoverPill());
    EXPECT_EQ(voice.content, P::onOrange());
    EXPECT_EQ(voice.grip, P::pillGripOnOrange());
    // Off, a voiceover keeps its grips' colour.
    EXPECT_EQ(PillLook::of(K::voiceover, true).grip, P::pillGripOnOrange());
    EXPECT_EQ(PillLook::of(K::voiceover, true).content, P::ink2());

    const PillLook skip = PillLook::of(K::skip, false);
    EXPECT_EQ(skip.fill, P::skipPill());
    EXPECT_EQ(skip.glyph, StripGlyph::Name::fast);
    EXPECT_EQ(skip.glyphSize, 10);
    EXPECT_EQ(skip.glyphStroke, 0);
    EXPECT_EQ(PillLook::of(K::clip, false).fill, P::yellow());
    EXPECT_EQ(PillLook::of(K::blur, false).fill, P::blurPill());
    EXPECT_EQ(RailPills::helpText(K::skip), QStringLiteral("Dead air, sped up"));
}
