// Where the film's tiles, gaps, trim strips, dead-air marks and level bars stand.

#include "ui/editor/strip/FilmGeometry.h"
#include "ui/editor/strip/StripLevels.h"

#include <gtest/gtest.h>

using namespace Surfaces;

namespace
{

const QUuid kA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));

// A layout of one clip 0...10 of `width` points.
StripLayout one(double width)
{
    static const std::vector<KivoClip> clips { { kA, 0, 10 } };
    return StripLayout(clips, 10, width);
}

SkipDecision skip(double start, double end, bool keep = false)
{
    SkipDecision s;
    s.span = { start, end };
    s.keep = keep;
    return s;
}

} // namespace

TEST(FilmCells, TilesAtAFixedPitchWithTimesSpreadOverTheGroup)
{
    {
        const StripLayout layout = one(100); // 10 points a second
        const auto cells = Film::cells(layout.groups()[0], layout);
        ASSERT_EQ(cells.size(), 2u);
        EXPECT_EQ(cells[0].x, 0);
        EXPECT_DOUBLE_EQ(cells[1].x, 73.6);
        EXPECT_DOUBLE_EQ(cells[0].t, 2.5); // under x 25
        EXPECT_DOUBLE_EQ(cells[1].t, 7.5); // under x 75
    }
    struct Case {
        double width;
        size_t tiles;
    };
    for (const Case c : { Case { 73.6, 1 }, { 73.7, 2 }, { 0, 0 }, { 147.2, 2 }, { 147.3, 3 } }) {
        const StripLayout layout = one(c.width);
        EXPECT_EQ(Film::frameTimes(layout).size(), c.tiles) << c.width;
    }
    EXPECT_DOUBLE_EQ(Film::cells(one(73.6).groups()[0], one(73.6))[0].t, 5);
    // Two groups: times of the first group, then the second.
    const std::vector<KivoClip> clips { { kA, 0, 5 }, { kB, 5, 10 } };
    const StripLayout two(clips, 10, 206); // 100 points each, the gap at 100...106
    const auto times = Film::frameTimes(two);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_DOUBLE_EQ(times[0], 1.25);
    EXPECT_DOUBLE_EQ(times[3], 8.75);
    EXPECT_EQ(Film::gaps(two), (std::vector<StripLayout::Range> { { 100, 106 } }));
    EXPECT_TRUE(Film::gaps(one(100)).empty());
}

TEST(TrimFrame, StripsAreBrokenOverTheGaps)
{
    using R = StripLayout::Range;
    struct Case {
        double width;
        std::vector<R> gaps;
        std::vector<R> strips;
    };
    const Case cases[] = {
        { 300, {}, { { 0, 300 } } }, { 300, { { 100, 106 } }, { { 0, 100 }, { 106, 300 } } },
        { 300, { { 100, 106 }, { 200, 206 } }, { { 0, 100 }, { 106, 200 }, { 206, 300 } } },
        { -20, {}, {} }, // a negative width draws as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimFrame::strips(c.width, c.gaps), c.strips) << c.width;
}

TEST(SkipMarks, ShadeAndStripePositions)
{
    const StripLayout layout = one(1000); // 100 points a second
    const auto group = layout.groups()[0];
    using R = StripLayout::Range;
    struct Case {
        const char* what;
        SkipDecision skip;
        std::vector<SkipMarks::Mark> marks;
    };
    const Case cases[] = {
        { "30 points wide", skip(1, 1.3), { { 100, 130, { { 110, 112 }, { 122, 124 } } } } },
        { "11 points wide", skip(2, 2.11), { { 200, 211, { { 210, 211 } } } } },
        { "shorter than 10 points", skip(3, 3.05), { { 300, 305, {} } } },
        { "kept", skip(4, 5, true), {} },
        { "after the group", skip(11, 12), {} },
    };
    for (const Case& c : cases) {
        const auto marks = SkipMarks::marks({ c.skip }, group, layout.scale, true);
        ASSERT_EQ(marks.size(), c.marks.size()) << c.what;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_NEAR(marks[i].x0, c.marks[i].x0, 1e-9) << c.what;
            EXPECT_NEAR(marks[i].x1, c.marks[i].x1, 1e-9) << c.what;
            ASSERT_EQ(marks[i].stripes.size(), c.marks[i].stripes.size()) << c.what;
            for (size_t j = 0; j < marks[i].stripes.size(); ++j) {
                EXPECT_NEAR(marks[i].stripes[j].lower, c.marks[i].stripes[j].lower, 1e-9) << c.what;
                EXPECT_NEAR(marks[i].stripes[j].upper, c.marks[i].stripes[j].upper, 1e-9) << c.what;
            }
        }
    }
    EXPECT_TRUE(SkipMarks::marks({ skip(1, 1.3) }, group, layout.scale, false).empty());
    // A skip across the head and the clip is drawn in each span.
    const std::vector<KivoClip> trimmed { { kA, 2, 10 } };
    const StripLayout headed(trimmed, 10, 1000);
    const auto marks = SkipMarks::marks({ skip(1, 3) }, headed.groups()[0], headed.scale, true);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_NEAR(marks[0].x0, 100, 1e-9);
    EXPECT_NEAR(marks[0].x1, 200, 1e-9);
    EXPECT_NEAR(marks[1].x0, 200, 1e-9);
    EXPECT_NEAR(marks[1].x1, 300, 1e-9);
}

TEST(LipBars, EveryThreePointsWithVoiceoversOnTop)
{
    const auto flat = [](double) { return 0.5; };
    const auto voice = [](const QUuid&, double) { return 1.0; };
    EXPECT_TRUE(Lip::bars(one(1).groups()[0], 0.1, 1, 14, {}, flat, voice).empty());
    const StripLayout narrow = one(5);
    const auto five = Lip::bars(narrow.groups()[0], narrow.scale, 5, 14, {}, flat, voice);
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0].x, 1);
    EXPECT_EQ(five[1].x, 4);
    // Centred on the middle line, 90 % of the lip at most.
    EXPECT_DOUBLE_EQ(five[0].y, 7 - 0.5 * 14 * 0.45);
    EXPECT_DOUBLE_EQ(five[0].height, 0.5 * 14 * 0.9);

    // Two overlapping voiceovers: the one earlier in the list is drawn.
    const StripLayout layout = one(1000);
    Voiceover first;
    first.id = kA;
    first.start = 1;
    first.duration = 2;
    Voiceover second;
    second.id = kB;
    second.start = 2;
    second.duration = 2;
    QList<QUuid> drawn;
    const auto bars
        = Lip::bars(layout.groups()[0], layout.scale, 1000, 14, { first, second }, flat, [&](const QUuid& id, double) {
              drawn.append(id);
              return StripLevels::kUnreadVoice;
          });
    for (const auto& bar : bars) {
        const double t = bar.x / 100;
        EXPECT_EQ(bar.voice, t > 1 && t < 4) << t;
        if (bar.voice) // a voiceover not read yet stands at 0.6 × 0.9 of the lip
            EXPECT_DOUBLE_EQ(bar.height, 0.6 * 14 * 0.9);
    }
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.count(kA), 2 * 100 / 3 + 0); // every bar from 1 to 3 s
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [&](const QUuid& id) { return id == kA || id == kB; }));
}
