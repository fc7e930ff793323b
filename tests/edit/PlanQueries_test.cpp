#include "edit/EditPlan.h"

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{

using Kind = TransitionSpec::Kind;
using Step = TimeRemap::Step;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Step cut(double start, double end)
{
    return Step { IdleSpan { start, end }, TimeRemap::Mode::cut() };
}
Step rate(double r, double start, double end)
{
    return Step { IdleSpan { start, end }, TimeRemap::Mode::rate(r) };
}

CutRange cutRange(double start, double end, std::optional<TransitionSpec> transition = std::nullopt)
{
    return CutRange { QUuid::createUuid(), start, end, transition };
}

KivoClip clip(double start, double end)
{
    return KivoClip { QUuid::createUuid(), start, end };
}

SkipDecision skip(double start, double end, double r, bool keep = false)
{
    return SkipDecision { IdleSpan { start, end }, keep, r };
}

// trimIn 1, trimOut 9, cuts 3...4 and 3.5...5, one skip 2...6 at rate 4.
EditPlan trimmedPlan()
{
    EditPlan plan;
    plan.trimIn = 1;
    plan.trimOut = 9;
    plan.cuts = { cutRange(3, 4), cutRange(3.5, 5) };
    plan.skips = { skip(2, 6, 4), skip(0, 10, 9, true) };
    return plan;
}

TEST(PlanSteps, TrimsCutsAndSkipsWithoutClips)
{
    EditPlan plan = trimmedPlan();
    EXPECT_EQ(plan.steps(10), (std::vector<Step> { cut(0, 1), rate(4, 2, 3), cut(3, 5), rate(4, 5, 6), cut(9, 10) }));
    EXPECT_EQ(plan.removedSpans(10), (std::vector<IdleSpan> { { 0, 1 }, { 3, 5 }, { 9, 10 } }));
    EXPECT_EQ(
        plan.droppedAudioSpans(10), (std::vector<IdleSpan> { { 0, 1 }, { 2, 3 }, { 3, 5 }, { 5, 6 }, { 9, 10 } }));

    plan.splits = { 7 };
    const auto segments = plan.segments(10);
    EXPECT_EQ(segments, (std::vector<EditPlan::Segment> { { 1, 3 }, { 5, 7 }, { 7, 9 } }));
    QStringList ids;
    for (const auto& segment : segments)
        ids.append(segment.id());
    EXPECT_EQ(ids, (QStringList { "seg-1000", "seg-5000", "seg-7000" }));
}

TEST(PlanSteps, ClipsReplaceCutsAndTrims)
{
    EditPlan plan = trimmedPlan();
    plan.skips = { skip(3, 7, 2) };
    plan.clips = std::vector<KivoClip> { clip(6, 8), clip(2, 4) };
    EXPECT_EQ(plan.steps(10), (std::vector<Step> { cut(0, 2), rate(2, 3, 4), cut(4, 6), rate(2, 6, 7), cut(8, 10) }));

    plan.clips = std::vector<KivoClip> {};
    EXPECT_EQ(plan.steps(10), (std::vector<Step> { cut(0, 10) }));
    EXPECT_TRUE(plan.segments(10).empty());
}

TEST(PlanSteps, EdgeCases)
{
    struct Case {
        const char* name;
        std::vector<CutRange> cuts;
        std::vector<SkipDecision> skips;
        std::optional<double> trimIn;
        std::optional<double> trimOut;
        double duration;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "cuts within the tolerance merge", { cutRange(2, 3), cutRange(3.0000005, 4) }, {}, {}, {}, 10,
            { cut(2, 4) } },
        { "cuts just past the tolerance stay apart", { cutRange(2, 3), cutRange(3.00001, 4) }, {}, {}, {}, 10,
            { cut(2, 3), cut(3.00001, 4) } },
        { "a cut inside another", { cutRange(2, 6), cutRange(3, 4) }, {}, {}, {}, 10, { cut(2, 6) } },
        { "cuts clamp into the recording", { cutRange(-2, 1), cutRange(9, 14), cutRange(11, 12) }, {}, {}, {}, 10,
            { cut(0, 1), cut(9, 10) } },
        { "non-finite cuts count for nothing", { cutRange(kNaN, 3), cutRange(2, kInf) }, {}, {}, {}, 10, {} },
        { "a skip at rate 0, a negative rate or an infinite end", {},
            { skip(1, 2, 0), skip(3, 4, -2), skip(5, kInf, 2), skip(6, 7, kNaN) }, {}, {}, 10, {} },
        { "where skips overlap the one listed first speeds the overlap", {}, { skip(1, 3, 2), skip(2, 4, 3) }, {},
            {}, 10, { rate(2, 1, 3), rate(3, 3, 4) } },
        { "a skip listed twice plays once", {}, { skip(2, 6, 2), skip(2, 6, 2) }, {}, {}, 10, { rate(2, 2, 6) } },
        { "a later skip around an earlier one keeps both sides", {}, { skip(3, 4, 2), skip(1, 6, 4) }, {}, {}, 10,
            { rate(4, 1, 3), rate(2, 3, 4), rate(4, 4, 6) } },
        { "an earlier skip around a later one takes all of it", {}, { skip(1, 6, 4), skip(3, 4, 2) }, {}, {}, 10,
            { rate(4, 1, 6) } },
        { "a skip inside a cut leaves nothing", { cutRange(1, 5) }, { skip(2, 3, 2) }, {}, {}, 10, { cut(1, 5) } },
        { "trimOut -1 removes the whole recording", {}, {}, {}, -1.0, 10, { cut(0, 10) } },
        { "trimOut 0 removes the whole recording", {}, {}, {}, 0.0, 10, { cut(0, 10) } },
        { "trimIn past the end removes everything", {}, {}, 12.0, {}, 10, { cut(0, 10) } },
        { "trims that keep everything", {}, {}, 0.0, 10.0, 10, {} },
        { "non-finite trims are ignored", {}, {}, kNaN, kInf, 10, {} },
        { "zero duration", { cutRange(1, 2) }, { skip(1, 2, 2) }, 1.0, {}, 0, {} },
        { "negative duration", { cutRange(1, 2) }, {}, {}, {}, -5, {} },
        { "NaN duration", { cutRange(1, 2) }, {}, {}, {}, kNaN, {} },
        { "infinite duration", { cutRange(1, 2) }, {}, {}, {}, kInf, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPlan plan;
        plan.cuts = c.cuts;
        plan.skips = c.skips;
        plan.trimIn = c.trimIn;
        plan.trimOut = c.trimOut;
        EXPECT_EQ(plan.steps(c.duration), c.steps);
        if (!(std::isfinite(c.duration) && c.duration > 0)) {
            EXPECT_TRUE(plan.segments(c.duration).empty());
        }
    }
}

// A skip listed twice once made raw 6.5 come out before raw 6 and the movie 6 s long.
TEST(PlanSteps, OverlappingSkipsKeepTheMapContinuousAndNeverDecreasing)
{
    EditPlan plan;
    plan.skips = { skip(2, 6, 2), skip(2, 6, 2) };
    const TimeRemap remap(plan.steps(10));
    EXPECT_EQ(remap.output(6), 4);
    EXPECT_EQ(remap.output(6.5), 4.5);
    EXPECT_EQ(remap.output(10), 8);

    plan.skips = { skip(1, 5, 2), skip(3, 8, 4), skip(0.5, 9, 3), skip(4, 4.5, 8), skip(6, 7, 1.5) };
    plan.cuts = { cutRange(4.2, 4.4) };
    const std::vector<Step> steps = plan.steps(10);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1].span.end, steps[i].span.start) << i;
    const TimeRemap mixed(steps);
    double previous = mixed.output(0);
    for (double t = 0.001; t <= 10; t += 0.001) {
        const double out = mixed.output(t);
        ASSERT_GE(out, previous) << t;
        // Continuous outside the cut: a millisecond of raw time is at most a millisecond of output.
        ASSERT_LE(out - previous, 0.001 + 1e-12) << t;
        previous = out;
    }
}

TEST(PlanSteps, ActiveSkipsAreTheOnesNotKeptInPlanOrder)
{
    EditPlan plan;
    plan.skips = { skip(5, 6, 3), skip(1, 2, 2, true), skip(-1, 0.5, 8) };
    EXPECT_EQ(plan.activeSkips(), (std::vector<IdleSpan> { { 5, 6 }, { -1, 0.5 } }));
    EXPECT_EQ(
        plan.activeSegments(), (std::vector<std::pair<IdleSpan, double>> { { { 5, 6 }, 3 }, { { -1, 0.5 }, 8 } }));
}

TEST(PlanSegments, SplitPoints)
{
    EditPlan plan;
    plan.cuts = { cutRange(4, 5) };
    // Splits at the bounds of a kept stretch, inside a cut or not finite divide nothing.
    plan.splits = { 8, 2, 4, 4.5, 5.0000001, kNaN, 10, 0.0000001 };
    EXPECT_EQ(plan.segments(10), (std::vector<EditPlan::Segment> { { 0, 2 }, { 2, 4 }, { 5, 8 }, { 8, 10 } }));

    // Repeated splits, or splits within the tolerance of each other, make no empty segment.
    plan.splits = { 2, 2, 2.0000005, 7, 7.00001 };
    EXPECT_EQ(plan.segments(10),
        (std::vector<EditPlan::Segment> { { 0, 2 }, { 2, 4 }, { 5, 7 }, { 7, 7.00001 }, { 7.00001, 10 } }));

    EXPECT_EQ((EditPlan::Segment { 12.3456, 13 }.id()), QStringLiteral("seg-12346"));
    EXPECT_EQ((EditPlan::Segment { 0.0005, 1 }.id()), QStringLiteral("seg-1"));
    EXPECT_EQ(skip(12.3456, 13, 2).id(), QStringLiteral("skip-12345"));
    EXPECT_EQ(skip(-0.0015, 1, 2).id(), QStringLiteral("skip--1"));
    EXPECT_EQ(skip(kNaN, 1, 2).id(), QStringLiteral("skip-nan"));
    EXPECT_EQ(skip(1e300, 1, 2).id(), QStringLiteral("skip-1e+303"));
}

struct PhaseCase {
    double t;
    std::optional<EditPlan::TransitionPhase> expected;
};

void expectPhases(const EditPlan& plan, double duration, const std::vector<PhaseCase>& cases)
{
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.t);
        const auto phase = plan.transition(c.t, duration);
        ASSERT_EQ(phase.has_value(), c.expected.has_value());
        if (phase) {
            EXPECT_EQ(phase->kind, c.expected->kind);
            EXPECT_NEAR(phase->phase, c.expected->phase, 1e-9);
        }
    }
}

TEST(PlanTransition, AroundACut)
{
    EditPlan plan;
    plan.cuts = { cutRange(4, 6, TransitionSpec { Kind::dipToBlack, 0.35 }) };
    expectPhases(plan, 10,
        { { 3.9125, { { Kind::dipToBlack, 0.5 } } }, { 3.825, std::nullopt },
            { 3.99999, { { Kind::dipToBlack, 0.99994285714 } } }, { 5, std::nullopt },
            { 6, { { Kind::dipToBlack, 1 } } }, { 6.0875, { { Kind::dipToBlack, 0.5 } } }, { 6.175, std::nullopt },
            { kNaN, std::nullopt }, { kInf, std::nullopt } });
    EXPECT_EQ(plan.transition(6, 0), std::nullopt);
    EXPECT_EQ(plan.transition(6, kNaN), std::nullopt);
}

TEST(PlanTransition, WindowFollowsTheDuration)
{
    struct Case {
        double duration;
        double halfWindow;
    };
    const Case cases[] = { { 0.05, 0.05 }, { 0.1, 0.05 }, { 0.6, 0.3 }, { 3, 0.5 }, { kNaN, 0.175 }, { -1, 0.05 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        EditPlan plan;
        plan.cuts = { cutRange(4, 6, TransitionSpec { Kind::punch, c.duration }) };
        expectPhases(plan, 10,
            { { 4 - c.halfWindow / 2, { { Kind::punch, 0.5 } } }, { 6 + c.halfWindow / 4, { { Kind::punch, 0.75 } } },
                { 6 + c.halfWindow, std::nullopt } });
    }
}

TEST(PlanTransition, CutsWithoutTransitionOrTimeGiveNothing)
{
    EditPlan plan;
    plan.cuts = { cutRange(4, 6), cutRange(7, 7.0000005, TransitionSpec {}), cutRange(kNaN, 9, TransitionSpec {}) };
    for (double t : { 3.9, 6.1, 6.99, 7.1, 8.9, 9.05 })
        EXPECT_EQ(plan.transition(t, 10), std::nullopt) << t;

    // A cut reaching past the end is clamped: its falling edge starts at the end.
    plan.cuts = { cutRange(9, 20, TransitionSpec { Kind::blur, 0.35 }) };
    expectPhases(plan, 10, { { 8.9125, { { Kind::blur, 0.5 } } }, { 10, { { Kind::blur, 1 } } } });
}

TEST(PlanTransition, Fades)
{
    EditPlan plan;
    plan.fadeIn = TransitionSpec { Kind::dipToBackdrop, 0.5 };
    plan.fadeOut = TransitionSpec { Kind::blur, 2 };
    expectPhases(plan, 10,
        { { 0, { { Kind::dipToBackdrop, 1 } } }, { 0.25, { { Kind::dipToBackdrop, 0.5 } } }, { 0.5, std::nullopt },
            { -0.1, std::nullopt }, { 9, std::nullopt }, // phase 0 counts for nothing
            { 9.5, { { Kind::blur, 0.5 } } }, { 10, std::nullopt } });
}

TEST(PlanTransition, FadesFollowTheTrims)
{
    EditPlan plan;
    plan.fadeIn = TransitionSpec { Kind::dipToBlack, 0.4 };
    plan.fadeOut = TransitionSpec { Kind::punch, 0.4 };
    plan.trimIn = 2;
    plan.trimOut = 8;
    // Fades read the trims even when a clip list keeps the time.
    plan.clips = std::vector<KivoClip> { clip(0, 10) };
    expectPhases(plan, 10,
        { { 1.9, std::nullopt }, { 2, { { Kind::dipToBlack, 1 } } }, { 2.3, { { Kind::dipToBlack, 0.25 } } },
            { 7.7, { { Kind::punch, 0.25 } } }, { 8, std::nullopt } });

    // A fade longer than the recording is cut to its length.
    plan = EditPlan {};
    plan.fadeIn = TransitionSpec { Kind::dipToBlack, 1 };
    expectPhases(plan, 0.5, { { 0.25, { { Kind::dipToBlack, 0.5 } } } });
}

TEST(PlanTransition, StrongestWinsAndEarlierWinsTies)
{
    EditPlan plan;
    plan.fadeIn = TransitionSpec { Kind::dipToBackdrop, 0.5 };
    // At 0.25 the fade-in gives 0.5; the cut's rising edge gives 0.5 too.
    plan.cuts = { cutRange(0.3, 2, TransitionSpec { Kind::punch, 0.2 }) };
    expectPhases(plan, 10, { { 0.25, { { Kind::punch, 0.5 } } }, { 0.27, { { Kind::punch, 0.7 } } } });

    plan.cuts = { cutRange(0.3, 2, TransitionSpec { Kind::punch, 0.2 }),
        cutRange(0.3, 2, TransitionSpec { Kind::blur, 0.2 }) };
    expectPhases(plan, 10, { { 0.27, { { Kind::punch, 0.7 } } } });
    // Where the fade is stronger it wins over a later cut.
    expectPhases(plan, 10, { { 0.1, { { Kind::dipToBackdrop, 0.8 } } } });
}

TEST(PlanMasks, ShowingAndClamped)
{
    EditPlan plan;
    const MaskRegion early { QUuid::createUuid(), 0, 0, 1, 1, 1, 2, MaskRegion::Style::blur };
    const MaskRegion late { QUuid::createUuid(), 0, 0, 1, 1, 1.5, 3, MaskRegion::Style::pixelate };
    plan.masks = { late, early };
    EXPECT_EQ(plan.masksAt(1), (std::vector<MaskRegion> { early }));
    EXPECT_EQ(plan.masksAt(1.5), (std::vector<MaskRegion> { late, early }));
    EXPECT_EQ(plan.masksAt(2), (std::vector<MaskRegion> { late }));
    EXPECT_TRUE(plan.masksAt(3).empty());
    EXPECT_TRUE(plan.masksAt(kNaN).empty());

    struct Case {
        double x, y, w, h;
        QRectF rect;
    };
    const Case rects[] = {
        { -0.1, 0, 0.3, 1, QRectF(0, 0, 0.2, 1) },
        { 0.9, 0.2, 0.3, 0.5, QRectF(0.9, 0.2, 0.1, 0.5) },
        { 0.5, 0.5, -0.2, 0.1, QRectF(0.5, 0.5, 0, 0.1) },
        { 1.5, 0, 0.3, 0.1, QRectF(1, 0, 0, 0.1) },
        { 0.2, kNaN, 0.3, 0.1, QRectF(0.2, 0, 0.3, 0) },
        { 0.2, 0.1, kInf, 0.1, QRectF(0, 0.1, 0, 0.1) },
        { -2, -1, 1, 5, QRectF(0, 0, 0, 1) },
    };
    for (const Case& c : rects) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h);
        const QRectF r = MaskRegion { QUuid(), c.x, c.y, c.w, c.h, 0, 1, MaskRegion::Style::blur }.rect();
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-12);
        EXPECT_NEAR(r.y(), c.rect.y(), 1e-12);
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-12);
        EXPECT_NEAR(r.height(), c.rect.height(), 1e-12);
    }
}

TEST(PlanZooms, SuspendingLeavesOutEveryZoomOfThatId)
{
    ZoomBlock a;
    a.id = QUuid::createUuid();
    a.start = 1;
    ZoomBlock b;
    b.id = QUuid::createUuid();
    b.start = 2;
    EditPlan plan;
    plan.zooms = { a, b, a };
    plan.splits = { 3 };
    EXPECT_EQ(plan.suspending(std::nullopt), plan);
    EXPECT_EQ(plan.suspending(QUuid::createUuid()), plan);
    EditPlan without = plan;
    without.zooms = { b };
    EXPECT_EQ(plan.suspending(a.id), without);
}

} // namespace
