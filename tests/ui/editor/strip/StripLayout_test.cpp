// The strip's time axis: how clips, trims and cuts lay out across a width and how x and
// raw time map onto each other, with the thumbnail sample times.

#include "ui/editor/strip/StripLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Surfaces;
using Kind = StripLayout::Span::Kind;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const QUuid kA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
const QUuid kC = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000c}"));

// Clips 2...4 and 6...10 of a 12 s recording at 406 points.
StripLayout trimmedAndCut()
{
    const std::vector<KivoClip> clips { { kA, 2, 4 }, { kB, 6, 10 } };
    return StripLayout(clips, 12, 406);
}

} // namespace

TEST(StripLayout, OneClipFillsTheWidth)
{
    const std::vector<KivoClip> clips { { kA, 0, 10 } };
    const StripLayout layout(clips, 10, 600);
    ASSERT_EQ(layout.spans.size(), 1u);
    EXPECT_EQ(layout.spans[0], (StripLayout::Span { Kind::clip, kA, 0, 10, 0, 600 }));
    EXPECT_DOUBLE_EQ(layout.scale, 60);
    EXPECT_DOUBLE_EQ(layout.raw(300), 5);
    EXPECT_EQ(layout.x(10), 600.0);
    EXPECT_EQ(layout.keptRange(), (StripLayout::Range { 0, 600 }));
}

TEST(StripLayout, TrimsAndACutTakePartInTheScale)
{
    const StripLayout layout = trimmedAndCut();
    EXPECT_DOUBLE_EQ(layout.scale, 40);
    const std::vector<StripLayout::Span> expected { { Kind::head, {}, 0, 2, 0, 80 }, { Kind::clip, kA, 2, 4, 80, 160 },
        { Kind::clip, kB, 6, 10, 166, 326 }, { Kind::tail, {}, 10, 12, 326, 406 } };
    EXPECT_EQ(layout.spans, expected);

    struct Case {
        double x;
        double raw;
    };
    // Midway in the gap gives the left clip's end; the clamp keeps x inside the width.
    for (const Case c : { Case { 163, 4 }, { 165, 6 }, { 161, 4 }, { 0, 0 }, { -50, 0 }, { 406, 12 }, { 900, 12 },
             { kNaN, 0 }, { 40, 1 } })
        EXPECT_DOUBLE_EQ(layout.raw(c.x), c.raw) << "x " << c.x;

    EXPECT_FALSE(layout.x(5)); // cut time
    EXPECT_DOUBLE_EQ(layout.xNearest(5), 160);
    EXPECT_DOUBLE_EQ(layout.xNearest(1), 40); // the head shows it
    EXPECT_FALSE(layout.x(kNaN));
    // A boundary between the head and a clip maps into the clip.
    EXPECT_EQ(layout.x(2), 80.0);

    EXPECT_EQ(layout.clip(100), kA);
    EXPECT_EQ(layout.clip(166), kB);
    EXPECT_FALSE(layout.clip(163));
    EXPECT_FALSE(layout.clip(40));
    EXPECT_FALSE(layout.clip(380));

    const auto groups = layout.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].spans.size(), 2u); // head + clip
    EXPECT_EQ(groups[0].spans.front().kind, Kind::head);
    EXPECT_EQ(groups[1].spans.size(), 2u); // clip + tail
    EXPECT_DOUBLE_EQ(groups[1].x1(), 406);
    EXPECT_EQ(layout.keptRange(), (StripLayout::Range { 80, 326 }));
}

TEST(StripLayout, ReorderedClipsHaveNoHeadOrTail)
{
    const std::vector<KivoClip> clips { { kB, 6, 10 }, { kA, 2, 4 } };
    const StripLayout layout(clips, 12, 406);
    ASSERT_EQ(layout.spans.size(), 2u);
    EXPECT_EQ(layout.spans[0].clipID, kB);
    EXPECT_EQ(layout.spans[1].clipID, kA);
    EXPECT_DOUBLE_EQ(layout.scale, 400.0 / 6);
    EXPECT_FALSE(layout.x(1)); // a reordered kivo's trimmed start shows nowhere
    EXPECT_DOUBLE_EQ(layout.xNearest(1), 0); // no clip ends before it: the first clip's start
    EXPECT_DOUBLE_EQ(layout.xNearest(5), layout.spans[1].x1); // after A's end
}

TEST(StripLayout, EmptyAndDegenerateLayouts)
{
    {
        const StripLayout layout({}, 12, 600);
        ASSERT_EQ(layout.spans.size(), 1u);
        EXPECT_EQ(layout.spans[0], (StripLayout::Span { Kind::tail, {}, 0, 12, 0, 600 }));
        EXPECT_TRUE(layout.clipSpans().empty());
        EXPECT_TRUE(layout.groups().empty());
        EXPECT_EQ(layout.keptRange(), (StripLayout::Range { 0, 0 }));
        EXPECT_DOUBLE_EQ(*layout.x(3), 150);
    }
    {
        const StripLayout layout({}, 0, 600);
        EXPECT_TRUE(layout.spans.empty());
        EXPECT_EQ(layout.scale, 0);
        EXPECT_EQ(layout.raw(250), 0);
        EXPECT_EQ(layout.xNearest(3), 0);
    }
    const std::vector<KivoClip> one { { kA, 0, 10 } };
    for (double width : { -5.0, kNaN }) {
        const StripLayout layout(one, 10, width);
        EXPECT_EQ(layout.width, 0);
        EXPECT_EQ(layout.scale, 0);
    }
    // Three clips over the whole recording at a width smaller than the gaps.
    const std::vector<KivoClip> three { { kA, 0, 2 }, { kB, 2, 4 }, { kC, 4, 6 } };
    const StripLayout tight(three, 6, 10);
    EXPECT_EQ(tight.scale, 0);
    ASSERT_EQ(tight.spans.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(tight.spans[i].x0, 6.0 * i);
        EXPECT_DOUBLE_EQ(tight.spans[i].x1, 6.0 * i);
    }
}

TEST(StripLayout, PiecesOfStretchesAndInstants)
{
    const StripLayout layout = trimmedAndCut();
    struct Case {
        double a;
        double b;
        std::vector<StripLayout::Piece> pieces;
    };
    const Case cases[] = {
        { 1, 3, { { 40, 120 } } }, // from the head into the first clip: one piece
        { 3, 8, { { 120, 160 }, { 166, 246 } } }, // across the cut: one piece per clip
        { 4.5, 5.5, {} }, // wholly in cut time
        { 2, 2, { { 80, 80 } } }, // an instant at a clip's start
        { 4, 4, {} }, // at a clip's end with nothing starting there
        { 10, 10, { { 326, 326 } } }, // at the last clip's end, where the tail starts
        { 9, 11, { { 286, 366 } } }, // into the tail, merged
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout.pieces(c.a, c.b), c.pieces) << c.a << "..." << c.b;
}

TEST(StripLayout, DropIndexCountsMidpointsStrictlyLeftOfTheCentre)
{
    const std::vector<KivoClip> clips { { kA, 0, 2 }, { kB, 2, 4 }, { kC, 4, 6 } };
    const StripLayout layout(clips, 6, 612); // each clip 200 wide: A 0...200, B 206...406, C 412...612
    struct Case {
        double centre;
        int index;
    };
    for (const Case c : { Case { 0, 0 }, { 306, 0 }, { 306.5, 1 }, { 511, 1 }, { 512, 1 }, { 513, 2 }, { 900, 2 } })
        EXPECT_EQ(layout.dropIndex(kA, c.centre), c.index) << c.centre;
}

TEST(ThumbFrames, TimesFromTheMiddleOfEachShare)
{
    EXPECT_EQ(ThumbFrames::times(10, 4), (std::vector<double> { 1.25, 3.75, 6.25, 8.75 }));
    for (double d : { 0.0, -1.0, kInf, kNaN })
        EXPECT_TRUE(ThumbFrames::times(d, 4).empty()) << d;
    EXPECT_TRUE(ThumbFrames::times(10, 0).empty());
    EXPECT_TRUE(ThumbFrames::times(10, -3).empty());
}
