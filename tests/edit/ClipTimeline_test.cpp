#include "edit/ClipTimeline.h"
#include "edit/ZoomCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>

namespace
{
using Range = ClipTimeline::Range;
using Step = TimeRemap::Step;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QUuid idNumber(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

const QUuid idA = idNumber(1);
const QUuid idB = idNumber(2);

EditPlan planWithClips(std::vector<KivoClip> clips, std::vector<SkipDecision> skips = {})
{
    EditPlan plan;
    plan.clips = std::move(clips);
    plan.skips = std::move(skips);
    return plan;
}

SkipDecision spedUp(double start, double end, double rate)
{
    return SkipDecision { IdleSpan { start, end }, false, rate };
}

// Clips A 0...4 and B 6...10 in the given order, one skip 7...9 at rate 2, raw duration 12.
ClipTimeline layout(bool reordered)
{
    const KivoClip a { idA, 0, 4 };
    const KivoClip b { idB, 6, 10 };
    return ClipTimeline(
        planWithClips(reordered ? std::vector { b, a } : std::vector { a, b }, { spedUp(7, 9, 2) }), 12);
}
} // namespace

TEST(ClipTimeline, LayoutInRawOrder)
{
    const ClipTimeline timeline = layout(false);
    ASSERT_EQ(timeline.pieces().size(), 2u);
    EXPECT_EQ(timeline.pieces()[0], (ClipTimeline::Piece { idA, 0, 4, 0, 4 }));
    EXPECT_EQ(timeline.pieces()[1], (ClipTimeline::Piece { idB, 6, 10, 4, 7 }));
    EXPECT_EQ(timeline.duration(), 7);

    // The plan route and the clip route build the same timeline.
    const ClipTimeline direct(std::vector<KivoClip> { { idA, 0, 4 }, { idB, 6, 10 } },
        { Step { IdleSpan { 7, 9 }, TimeRemap::Mode::rate(2) } }, 12);
    EXPECT_EQ(direct, timeline);

    struct OutputCase {
        double raw;
        std::optional<double> output;
    };
    for (const auto& c : std::vector<OutputCase> { { 8, 5.5 }, { 4, 4 }, { 10, 7 }, { 0, 0 }, { 6, 4 },
             { 5, std::nullopt }, { kNaN, std::nullopt }, { 11, std::nullopt } })
        EXPECT_EQ(timeline.output(c.raw), c.output) << "raw " << c.raw;

    struct Case {
        double in;
        double out;
    };
    for (const auto& c : std::vector<Case> { { 5, 4 }, { 11, 7 }, { -1, 0 }, { kInf, 0 }, { kNaN, 0 }, { 8, 5.5 } })
        EXPECT_EQ(timeline.outputNearest(c.in), c.out) << "outputNearest " << c.in;
    for (const auto& c : std::vector<Case> { { 5.5, 8 }, { 4, 6 }, { 7, 10 }, { 100, 10 }, { -3, 0 }, { kNaN, 0 },
             { kInf, 0 }, { -kInf, 0 }, { 2, 2 } })
        EXPECT_EQ(timeline.raw(c.in), c.out) << "raw(forOutput:) " << c.in;

    EXPECT_EQ(timeline.pieceIndexAtOutput(3.9999), 0);
    EXPECT_EQ(timeline.pieceIndexAtOutput(4), 1);
    EXPECT_EQ(timeline.pieceIndexAtOutput(7), 1);
    EXPECT_EQ(timeline.pieceIndexAtOutput(kNaN), 0);

    EXPECT_EQ(timeline.passes(), (std::vector<ClipTimeline::Pass> { { 0, 10, { 0, 1 } } }));
    EXPECT_EQ(timeline.head(), std::nullopt);
    EXPECT_EQ(timeline.tail(), (Range { 10, 12 }));
    EXPECT_EQ(timeline.reach(0), (Range { 0, 6 }));
    EXPECT_EQ(timeline.reach(1), (Range { 4, 12 }));
}

TEST(ClipTimeline, LayoutReordered)
{
    const ClipTimeline timeline = layout(true);
    ASSERT_EQ(timeline.pieces().size(), 2u);
    EXPECT_EQ(timeline.pieces()[0], (ClipTimeline::Piece { idB, 6, 10, 0, 3 }));
    EXPECT_EQ(timeline.pieces()[1], (ClipTimeline::Piece { idA, 0, 4, 3, 7 }));
    EXPECT_EQ(timeline.passes(), (std::vector<ClipTimeline::Pass> { { 6, 10, { 0 } }, { 0, 4, { 1 } } }));
    EXPECT_EQ(timeline.head(), std::nullopt);
    EXPECT_EQ(timeline.tail(), std::nullopt);
    EXPECT_EQ(timeline.outputNearest(5), 7); // A's output end
    EXPECT_EQ(timeline.outputNearest(11), 3); // B's output end
    EXPECT_EQ(timeline.outputNearest(-1), 3); // A's output start
    EXPECT_EQ(timeline.output(4), 7);
    EXPECT_EQ(timeline.output(10), 3);
    EXPECT_EQ(timeline.raw(3), 0);
    EXPECT_EQ(timeline.raw(7), 4);
    EXPECT_EQ(timeline.reach(0), (Range { 4, 12 }));
    EXPECT_EQ(timeline.reach(1), (Range { 0, 6 }));
}

TEST(ClipTimeline, HeadTailAndEmptyTimelines)
{
    const ClipTimeline trimmed(std::vector<KivoClip> { { idA, 2, 4 }, { idB, 6, 10 } }, {}, 10);
    EXPECT_EQ(trimmed.head(), (Range { 0, 2 }));
    EXPECT_EQ(trimmed.tail(), std::nullopt);
    EXPECT_EQ(trimmed.passes(), (std::vector<ClipTimeline::Pass> { { 2, 10, { 0, 1 } } }));

    for (double d : { 0.0, kNaN, -5.0, kInf }) {
        const ClipTimeline empty(planWithClips({ { idA, 0, 4 } }), d);
        EXPECT_TRUE(empty.pieces().empty()) << d;
        EXPECT_EQ(empty.duration(), 0);
        EXPECT_EQ(empty.head(), std::nullopt);
        EXPECT_EQ(empty.tail(), std::nullopt);
        EXPECT_TRUE(empty.passes().empty());
        for (double t : { -1.0, 0.0, 2.0, kNaN, kInf }) {
            EXPECT_EQ(empty.raw(t), 0);
            EXPECT_EQ(empty.outputNearest(t), 0);
            EXPECT_EQ(empty.output(t), std::nullopt);
            EXPECT_EQ(empty.pieceIndexAtOutput(t), std::nullopt);
            EXPECT_EQ(empty.pieceIndexContainingRaw(t), std::nullopt);
        }
    }

    // An empty clip list plays nothing; a plan without a list plays its segments.
    EXPECT_TRUE(ClipTimeline(planWithClips({}), 10).pieces().empty());
    EditPlan legacy;
    legacy.trimIn = 1;
    legacy.trimOut = 9;
    legacy.cuts = { CutRange { QUuid::createUuid(), 3, 5, std::nullopt } };
    legacy.splits = { 7 };
    legacy.skips = { spedUp(5, 6, 4) };
    const ClipTimeline fromSegments(legacy, 10);
    ASSERT_EQ(fromSegments.pieces().size(), 3u);
    EXPECT_EQ(fromSegments.pieces()[0].rawStart, 1);
    EXPECT_EQ(fromSegments.pieces()[1].outStart, 2);
    EXPECT_EQ(fromSegments.pieces()[1].outEnd, 2.25 + 1); // 5...6 at 4x, then 6...7
    EXPECT_EQ(fromSegments.duration(), 3.25 + 2);
    EXPECT_EQ(fromSegments.passes().size(), 1u);
}

TEST(ClipTimeline, RawTimeAtAPieceEndMapsToItsOutputEnd)
{
    // A clip end that is not representable exactly; a gap after each clip.
    const double end = 0.1 + 0.2;
    const ClipTimeline timeline(std::vector<KivoClip> { { idA, 0, end }, { idB, 5, 7 } }, {}, 10);
    const double outEnd = timeline.pieces()[0].outEnd;
    struct Case {
        double raw;
        std::optional<double> output;
    };
    const std::vector<Case> cases {
        { end, outEnd },
        { end + 9e-10, outEnd },
        { end + 3e-9, std::nullopt },
        { 7, timeline.duration() },
        { 7 + 9e-10, timeline.duration() },
        { 7 - 9e-10, 7 - 9e-10 - 5 + outEnd },
        { 7 + 2e-9, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto out = timeline.output(c.raw);
        ASSERT_EQ(out.has_value(), c.output.has_value()) << c.raw;
        if (out) {
            EXPECT_NEAR(*out, *c.output, 1e-12) << c.raw;
        }
    }
    EXPECT_EQ(timeline.outputNearest(end + 3e-9), outEnd);

    // When the next clip touches, its start wins over the end of the clip before it.
    const ClipTimeline touching(std::vector<KivoClip> { { idA, 4, 6 }, { idB, 0, 4 } }, {}, 10);
    EXPECT_EQ(touching.output(4), 0); // not 6, the output end of 0...4
    EXPECT_EQ(touching.output(4 - 9e-10), touching.output(4 - 9e-10, 1));
}

TEST(ClipTimeline, PlayedSkips)
{
    // Clips 6...8 and 2...4, skip 3...7 at rate 2: one second of it inside each clip.
    EditPlan plan = planWithClips({ { idA, 6, 8 }, { idB, 2, 4 } }, { spedUp(3, 7, 2) });
    plan.skips.push_back(SkipDecision { IdleSpan { 1, 9 }, true, 4 }); // kept: never listed
    plan.skips.push_back(spedUp(4.5, 5.5, 3)); // wholly in the gap: plays nothing
    const auto played = ClipTimeline::playedSkips(plan, 10);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].skip, spedUp(3, 7, 2));
    EXPECT_DOUBLE_EQ(played[0].played, 2);

    for (double d : { 0.0, kNaN }) {
        const auto whole = ClipTimeline::playedSkips(plan, d);
        ASSERT_EQ(whole.size(), 2u) << d;
        EXPECT_EQ(whole[0].played, 4);
        EXPECT_EQ(whole[1].played, 1);
    }
    EXPECT_TRUE(ClipTimeline::playedSkips(planWithClips({}, { spedUp(3, 7, 2) }), 10).empty());
}

namespace
{
// The timeline's queries as plain scans over the pieces, to check the indexed lookups against.
struct Reference {
    const ClipTimeline& t;
    const std::vector<ClipTimeline::Piece>& p = t.pieces();

    std::optional<int> containing(double raw) const
    {
        if (!std::isfinite(raw))
            return std::nullopt;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i].rawStart <= raw && raw < p[i].rawEnd)
                return int(i);
        return std::nullopt;
    }
    std::optional<double> output(double raw) const
    {
        if (auto i = containing(raw))
            return t.output(raw, *i);
        for (const auto& piece : p)
            if (std::abs(piece.rawEnd - raw) <= 1e-9)
                return piece.outEnd;
        return std::nullopt;
    }
    double nearest(double raw) const
    {
        if (!std::isfinite(raw) || p.empty())
            return 0;
        if (auto out = output(raw))
            return *out;
        const ClipTimeline::Piece* best = nullptr;
        for (const auto& piece : p)
            if (piece.rawEnd <= raw && (!best || piece.rawEnd > best->rawEnd))
                best = &piece;
        if (best)
            return best->outEnd;
        for (const auto& piece : p)
            if (piece.rawStart >= raw && (!best || piece.rawStart < best->rawStart))
                best = &piece;
        return best ? best->outStart : 0;
    }
    std::optional<int> atOutput(double y) const
    {
        if (p.empty())
            return std::nullopt;
        const double at = !std::isfinite(y) || y <= 0 ? 0 : std::min(y, p.back().outEnd);
        for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i].outStart <= at && at < p[i].outEnd)
                return int(i);
        return int(p.size()) - 1;
    }
    Range reach(int k) const
    {
        double lower = 0;
        double upper = t.rawDuration();
        bool haveLower = false;
        bool haveUpper = false;
        for (int i = 0; i < int(p.size()); ++i) {
            if (i == k)
                continue;
            if (p[i].rawEnd <= p[k].rawStart + 1e-6 && (!haveLower || p[i].rawEnd > lower)) {
                lower = p[i].rawEnd;
                haveLower = true;
            }
            if (p[i].rawStart >= p[k].rawEnd - 1e-6 && (!haveUpper || p[i].rawStart < upper)) {
                upper = p[i].rawStart;
                haveUpper = true;
            }
        }
        return Range { lower, std::max(upper, lower) };
    }
    std::optional<Range> head() const
    {
        if (p.empty())
            return std::nullopt;
        for (const auto& piece : p)
            if (piece.rawStart < p.front().rawStart)
                return std::nullopt;
        return p.front().rawStart > 1e-6 ? std::optional(Range { 0, p.front().rawStart }) : std::nullopt;
    }
    std::optional<Range> tail() const
    {
        if (p.empty())
            return std::nullopt;
        for (const auto& piece : p)
            if (piece.rawStart > p.back().rawStart)
                return std::nullopt;
        return t.rawDuration() - p.back().rawEnd > 1e-6 ? std::optional(Range { p.back().rawEnd, t.rawDuration() })
                                                        : std::nullopt;
    }
};

// A plan of `count` clips over a recording with cuts between some of them, touching
// neighbours (splits), clips overlapping within the tolerance, and sped-up skips that
// straddle clip edges; `shuffle` plays the clips out of raw order.
EditPlan randomPlan(std::mt19937& random, int count, bool shuffle, double& rawDuration)
{
    std::uniform_real_distribution<double> length(0.2, 3);
    std::uniform_int_distribution<int> pick(0, 4);
    std::vector<KivoClip> clips;
    std::vector<SkipDecision> skips;
    double at = pick(random) == 0 ? 0 : length(random);
    for (int i = 0; i < count; ++i) {
        const double end = at + length(random);
        clips.push_back(KivoClip { idNumber(i + 1), at, end });
        const int gap = pick(random);
        at = gap == 0 ? end : gap == 1 ? end - 5e-7 : end + length(random);
    }
    rawDuration = at + (pick(random) == 0 ? 0 : length(random));
    for (double s = 0.3; s < rawDuration; s += length(random) * 2) {
        const double e = s + length(random);
        skips.push_back(SkipDecision { IdleSpan { s, e }, pick(random) == 0, 1.5 + pick(random) });
        s = e;
    }
    if (shuffle)
        std::shuffle(clips.begin(), clips.end(), random);
    return planWithClips(clips, skips);
}
} // namespace

// Every lookup against the scans of the pieces, over plans with cuts, splits, rate steps and
// reordered clips, at every boundary, 1e-9 s either side of it, and between boundaries.
TEST(ClipTimeline, LookupsAgreeWithScansOfThePieces)
{
    std::mt19937 random(11);
    for (int round = 0; round < 24; ++round) {
        double d = 0;
        const EditPlan plan = randomPlan(random, 3 + round * 2, round % 2 == 1, d);
        const ClipTimeline timeline(plan, d);
        const Reference reference { timeline };
        ASSERT_FALSE(timeline.pieces().empty());

        std::vector<double> raws { -1, 0, d, d + 1, kNaN, kInf, -kInf };
        std::vector<double> outs { -1, 0, timeline.duration(), timeline.duration() + 1, kNaN, kInf };
        for (const auto& piece : timeline.pieces()) {
            for (double e : { -1e-9, -5e-10, 0.0, 5e-10, 1e-9, 0.01 }) {
                raws.insert(raws.end(), { piece.rawStart + e, piece.rawEnd + e });
                outs.insert(outs.end(), { piece.outStart + e, piece.outEnd + e });
            }
        }
        for (const auto& skip : plan.skips)
            raws.insert(raws.end(), { skip.span.start, skip.span.end });
        for (double t = -0.5; t < d + 0.5; t += 0.0731)
            raws.push_back(t);
        for (double y = -0.5; y < timeline.duration() + 0.5; y += 0.0731)
            outs.push_back(y);

        for (double t : raws) {
            ASSERT_EQ(timeline.pieceIndexContainingRaw(t), reference.containing(t)) << round << " raw " << t;
            ASSERT_EQ(timeline.output(t), reference.output(t)) << round << " raw " << t;
            ASSERT_EQ(timeline.outputNearest(t), reference.nearest(t)) << round << " raw " << t;
        }
        for (double y : outs)
            ASSERT_EQ(timeline.pieceIndexAtOutput(y), reference.atOutput(y)) << round << " output " << y;
        for (int k = 0; k < int(timeline.pieces().size()); ++k)
            ASSERT_EQ(timeline.reach(k), reference.reach(k)) << round << " piece " << k;
        EXPECT_EQ(timeline.head(), reference.head()) << round;
        EXPECT_EQ(timeline.tail(), reference.tail()) << round;
    }
}

// Skips that overlap, repeat or nest, with and without cuts: the time remap and the clip
// timeline give every plan the same output length, and output never runs backwards.
TEST(ClipTimeline, OverlappingSkipsGiveTheSameLengthAsTheTimeRemap)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> at(0, 30);
    std::uniform_real_distribution<double> length(0.1, 6);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 200; ++round) {
        const double d = 30;
        EditPlan plan;
        for (int i = 0; i < 2 + round % 9; ++i) {
            const double s = at(random);
            plan.skips.push_back(SkipDecision { IdleSpan { s, s + length(random) }, false, 1.5 + pick(random) });
            if (pick(random) == 0)
                plan.skips.push_back(plan.skips.back());
        }
        if (round % 3 == 0) {
            const double s = at(random);
            plan.cuts = { CutRange { QUuid::createUuid(), s, s + length(random), std::nullopt } };
        }
        const TimeRemap remap(plan.steps(d));
        const ClipTimeline timeline(plan, d);
        EXPECT_NEAR(timeline.duration(), remap.output(d), 1e-9) << round;
        double previous = -kInf;
        for (double t = 0; t <= d; t += 0.01) {
            const double out = remap.output(t);
            ASSERT_GE(out, previous) << round << " raw " << t;
            previous = out;
        }
    }
}

// The two clocks agree: a raw time that plays comes back from its output time (to the
// tolerance; exactly where a sped-up stretch does not intervene), output grows with raw time
// inside every piece, and in raw order across pieces when the clips play in raw order.
TEST(ClipTimeline, RawOutputRawRoundTripsAndMonotonicity)
{
    std::mt19937 random(5);
    for (int round = 0; round < 16; ++round) {
        double d = 0;
        const bool shuffled = round % 2 == 1;
        const EditPlan plan = randomPlan(random, 4 + round * 3, shuffled, d);
        const ClipTimeline timeline(plan, d);
        const auto& pieces = timeline.pieces();

        double previousOut = -kInf;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto& piece = pieces[i];
            if (!shuffled && i > 0) {
                EXPECT_GE(piece.outStart, previousOut);
            }
            previousOut = piece.outEnd;
            EXPECT_NEAR(timeline.raw(piece.outStart), piece.rawStart, 1e-9) << round << " piece " << i;

            std::vector<double> times { piece.rawStart, piece.rawEnd - 1e-9, piece.rawEnd - 9e-10, piece.rawEnd,
                piece.rawEnd + 9e-10 };
            for (double t = piece.rawStart; t < piece.rawEnd; t += 0.0437)
                times.push_back(t);
            std::sort(times.begin(), times.end());
            double previousInPiece = -kInf;
            for (double t : times) {
                const auto index = timeline.pieceIndexContainingRaw(t);
                const auto out = timeline.output(t);
                ASSERT_TRUE(out) << round << " raw " << t;
                if (!index) {
                    // Past the piece's end by no more than the snap: its output end.
                    EXPECT_EQ(*out, piece.outEnd) << round << " raw " << t;
                    continue;
                }
                if (*index != int(i))
                    continue; // a neighbour overlapping within the tolerance shows this time
                EXPECT_GE(*out, previousInPiece) << round << " raw " << t;
                EXPECT_GE(*out, piece.outStart);
                EXPECT_LE(*out, piece.outEnd);
                previousInPiece = *out;
                if (*out < piece.outEnd) {
                    EXPECT_NEAR(timeline.raw(*out), t, 1e-9) << round << " raw " << t;
                }
            }
        }
        // Output -> raw -> output is the identity over the whole timeline, except at the very end
        // (which shows the last piece's end) and inside a piece that overlaps the next one's start.
        for (double y = 0; y < timeline.duration(); y += 0.0291) {
            const double raw = timeline.raw(y);
            const int at = *timeline.pieceIndexAtOutput(y);
            EXPECT_NEAR(timeline.output(raw, at), y, 1e-9) << round << " output " << y;
        }
    }
}

// Allocations made by this test program, counted so that the per-frame queries can be shown
// to make none.
namespace
{
std::atomic<long> allocations { 0 };
}

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The non-throwing form too (the standard library's temporary buffers use it), so
// that every allocation and release goes through the same pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(ClipTimeline, PerFrameQueriesDoNotAllocate)
{
    std::mt19937 random(3);
    double d = 0;
    const EditPlan plan = randomPlan(random, 40, true, d);
    const ClipTimeline timeline(plan, d);
    ZoomCurve curve { {}, ZoomStyle::smooth };
    for (int i = 0; i < 20; ++i) {
        const ZoomStyle style = allZoomStyles[std::size_t(i) % allZoomStyles.size()];
        curve.blocks.push_back(ZoomBlock { QUuid::createUuid(), i * 3.0, i * 3.0 + 1, 0.3, 0.6, 2,
            ZoomBlock::Origin::clickCluster(2), i % 2 ? std::optional(rawValue(style)) : std::nullopt });
    }

    double sink = 0;
    const long before = allocations.load();
    for (double t = -1; t < d + 1; t += 0.01) {
        sink += timeline.outputNearest(t) + timeline.raw(t) + timeline.output(t).value_or(0);
        sink += timeline.pieceIndexContainingRaw(t).value_or(0) + timeline.pieceIndexAtOutput(t).value_or(0);
        sink += timeline.rates().output(t) + timeline.rates().input(t);
        sink += curve.state(t).scale;
    }
    const long made = allocations.load() - before;
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(std::isfinite(sink));
}
