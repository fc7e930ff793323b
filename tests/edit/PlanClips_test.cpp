#include "edit/ClipTimeline.h"
#include "edit/EditPlan.h"

#include "support/TestSupport.h"

#include <QSet>

#include <limits>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}
KivoClip clip(double start, double end)
{
    return KivoClip { QUuid::createUuid(), start, end };
}

TEST(PlanClips, WithoutAListClipsComeFromSegmentsWithStableIds)
{
    EditPlan plan;
    plan.cuts = { CutRange { QUuid::createUuid(), 10, 12.3456, std::nullopt } };
    plan.splits = { 5 };
    const std::vector<KivoClip> expected {
        { uuid("7A4E0C11-0000-4000-8000-000000000000"), 0, 5 },
        { uuid("7A4E0C11-0000-4000-8000-000000005000"), 5, 10 },
        { uuid("7A4E0C11-0000-4000-8000-000000012346"), 12.3456, 20 },
    };
    EXPECT_EQ(plan.resolvedClips(20), expected);
    EXPECT_EQ(plan.resolvedClips(20), expected) << "the same plan resolves to the same ids";

    // A start past the twelve digits is held at the largest.
    EditPlan long_;
    long_.trimIn = 2e9;
    EXPECT_EQ(long_.resolvedClips(3e9).at(0).id, uuid("7A4E0C11-0000-4000-8000-999999999999"));

    for (double d : { 0.0, -1.0, kNaN, kInf })
        EXPECT_TRUE(plan.resolvedClips(d).empty()) << d;
}

// A cut ending at 1.0001 s and a split at 1.0004 s start two segments in the same
// millisecond; sharing an id, the second (nine seconds long) was cleaned away.
TEST(PlanClips, SegmentsStartingInTheSameMillisecondKeepDistinctIds)
{
    EditPlan plan;
    plan.cuts = { CutRange { QUuid::createUuid(), 0.5, 1.0001, std::nullopt } };
    plan.splits = { 1.0004, 1.0008 };
    const std::vector<KivoClip> expected {
        { uuid("7A4E0C11-0000-4000-8000-000000000000"), 0, 0.5 },
        { uuid("7A4E0C11-0000-4000-8000-000000001000"), 1.0001, 1.0004 },
        { uuid("7A4E0C11-0001-4000-8000-000000001000"), 1.0004, 1.0008 },
        { uuid("7A4E0C11-0000-4000-8000-000000001001"), 1.0008, 10 },
    };
    EXPECT_EQ(plan.resolvedClips(10), expected);
    EXPECT_EQ(plan.resolvedClips(10), expected) << "the same plan resolves to the same ids";

    const ClipTimeline timeline(plan, 10);
    ASSERT_EQ(timeline.pieces().size(), 4u);
    EXPECT_NEAR(timeline.duration(), 9.5 - 0.0001, 1e-9);
}

// Starts past the twelve digits are all held at the largest millisecond, so any
// number of segments can share one: each still gets an id of its own, the first
// keeps the plain id and the numbering carries on past the second group's 65,535.
TEST(PlanClips, ManySegmentsInOneMillisecondAreNumberedApart)
{
    for (const int count : { 999, 70000 }) {
        EditPlan plan;
        plan.trimIn = 1e9;
        for (int i = 1; i < count; ++i)
            plan.splits.push_back(1e9 + i);
        const std::vector<KivoClip> clips = plan.resolvedClips(1e9 + count);
        ASSERT_EQ(clips.size(), size_t(count));
        QSet<QUuid> ids;
        for (const KivoClip& c : clips)
            ids.insert(c.id);
        EXPECT_EQ(ids.size(), count) << count << " segments";
        EXPECT_EQ(clips.front().id, uuid("7A4E0C11-0000-4000-8000-999999999999"));
        EXPECT_EQ(clips.at(1).id, uuid("7A4E0C11-0001-4000-8000-999999999999"));
        if (count > 65536) {
            EXPECT_EQ(clips.at(65535).id, uuid("7A4E0C11-ffff-4000-8000-999999999999"));
            EXPECT_EQ(clips.at(65536).id, uuid("7A4E0C11-0000-4001-8000-999999999999"));
            EXPECT_EQ(clips.at(65537).id, uuid("7A4E0C11-0001-4001-8000-999999999999"));
        }
    }
}

TEST(PlanClips, AListIsCleanedButKeepsItsOrder)
{
    EditPlan plan;
    const KivoClip late { uuid("CCCCCCCC-0000-4000-8000-000000000001"), 8, 15 };
    const KivoClip early { uuid("CCCCCCCC-0000-4000-8000-000000000002"), -2, 3 };
    plan.clips = std::vector<KivoClip> { late, early, clip(4, 4.0000005) };
    plan.cuts = { CutRange { QUuid::createUuid(), 0, 9, std::nullopt } };
    EXPECT_EQ(plan.resolvedClips(10), (std::vector<KivoClip> { { late.id, 8, 10 }, { early.id, 0, 3 } }));

    plan.clips = std::vector<KivoClip> {};
    EXPECT_TRUE(plan.resolvedClips(10).empty()) << "an empty list plays nothing";
    plan.clips = std::vector<KivoClip> { late };
    EXPECT_TRUE(plan.resolvedClips(kNaN).empty());
}

TEST(PlanClips, ProjectingWritesTheClipsIntoTrimsCutsAndSplits)
{
    const TransitionSpec punch { TransitionSpec::Kind::punch, 0.4 };
    const CutRange old { uuid("0F0F0F0F-0000-4000-8000-000000000001"), 7.0000004, 9, punch };
    const CutRange stale { uuid("0F0F0F0F-0000-4000-8000-000000000002"), 1, 2, std::nullopt };

    EditPlan plan;
    plan.clips = std::vector<KivoClip> { clip(9, 10), clip(0, 3), clip(3, 7) };
    plan.cuts = { stale, old };
    plan.splits = { 1.5 };
    plan.trimIn = 4;
    plan.projectClips(12);

    EXPECT_EQ(plan.trimIn, std::nullopt);
    EXPECT_EQ(plan.trimOut, 10.0);
    ASSERT_EQ(plan.cuts.size(), 1u);
    EXPECT_EQ(plan.cuts[0], (CutRange { old.id, 7, 9, punch }));
    EXPECT_EQ(plan.splits, (std::vector<double> { 3 }));
    EXPECT_EQ(plan.clips->size(), 3u) << "the stored clips are not changed";
    EXPECT_EQ((*plan.clips)[0].start, 9);

    // The older fields now give the same kept time as the clips.
    EditPlan withoutClips = plan;
    withoutClips.clips.reset();
    EXPECT_EQ(withoutClips.removedSpans(12), plan.removedSpans(12));
    EXPECT_EQ(withoutClips.segments(12), (std::vector<EditPlan::Segment> { { 0, 3 }, { 3, 7 }, { 9, 10 } }));
}

TEST(PlanClips, ProjectingEdgeCases)
{
    EditPlan plan;
    plan.trimIn = 1;
    plan.trimOut = 2;
    plan.cuts = { CutRange { QUuid::createUuid(), 1, 2, std::nullopt } };
    plan.splits = { 1.5 };

    EditPlan untouched = plan;
    untouched.projectClips(10);
    EXPECT_EQ(untouched, plan) << "no clip list: nothing changes";

    struct Case {
        const char* name;
        std::vector<KivoClip> clips;
        double duration;
        std::optional<double> trimIn;
        std::optional<double> trimOut;
        size_t cuts;
        std::vector<double> splits;
    };
    const Case cases[] = {
        { "empty list clears everything", {}, 10, {}, {}, 0, {} },
        { "no duration leaves no clips", { clip(1, 2) }, kNaN, {}, {}, 0, {} },
        { "one clip inside", { clip(2, 5) }, 10, 2.0, 5.0, 0, {} },
        { "clips within the tolerance of the ends", { clip(0.0000005, 9.9999995) }, 10, {}, {}, 0, {} },
        { "a clip overlapping by more than the tolerance is left out", { clip(0, 5), clip(3, 10) }, 10, {}, 5.0, 0,
            {} },
        { "clips overlapping within the tolerance split", { clip(0, 5), clip(4.9999995, 10) }, 10, {}, {}, 0,
            { 4.9999995 } },
        { "a gap of exactly the tolerance splits", { clip(0, 5), clip(5.0000005, 10) }, 10, {}, {}, 0, { 5.0000005 } },
        { "a gap makes a fresh cut", { clip(6, 10), clip(0, 2) }, 10, {}, {}, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPlan projected = plan;
        projected.clips = c.clips;
        projected.projectClips(c.duration);
        EXPECT_EQ(projected.trimIn, c.trimIn);
        EXPECT_EQ(projected.trimOut, c.trimOut);
        ASSERT_EQ(projected.cuts.size(), c.cuts);
        for (const CutRange& cut : projected.cuts) {
            EXPECT_NE(cut.id, plan.cuts[0].id);
            EXPECT_EQ(cut.transition, std::nullopt);
        }
        EXPECT_EQ(projected.splits, c.splits);
    }
}

} // namespace
