#include "capture/CursorSmoother.h"
#include "capture/CursorTrack.h"

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{

constexpr double kStep = 1.0 / 120.0;

// A screen track over a 1000 x 500 display at (100, 50), samples given in
// track milliseconds and global points.
CursorTrack screenTrack(std::vector<CursorSample> samples, qint64 videoStartOffsetMS = 0)
{
    CursorTrack track;
    track.displayX = 100;
    track.displayY = 50;
    track.displayWidth = 1000;
    track.displayHeight = 500;
    track.videoStartOffsetMS = videoStartOffsetMS;
    track.samples = std::move(samples);
    return track;
}

// Global x of a fraction of the screenTrack display.
double gx(double fraction)
{
    return 100 + fraction * 1000;
}
double gy(double fraction)
{
    return 50 + fraction * 500;
}

} // namespace

TEST(CursorSmoother, TrackWithoutSamplesIsCentredEverywhere)
{
    const CursorSmoother smoother(screenTrack({}));
    EXPECT_EQ(smoother.xs, std::vector<double> { 0.5 });
    EXPECT_EQ(smoother.ys, std::vector<double> { 0.5 });
    EXPECT_EQ(smoother.start, 0);
    for (double t : { -5.0, 0.0, 3.0, 1e9, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ(smoother.position(t), std::pair(0.5, 0.5)) << t;
}

TEST(CursorSmoother, SingleSampleAtTheFirstFrameGivesTwoStillEntries)
{
    const CursorSmoother smoother(screenTrack({ { 2500, gx(0.25), gy(0.75), 0 } }, 2500));
    EXPECT_EQ(smoother.start, 0);
    ASSERT_EQ(smoother.xs.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_DOUBLE_EQ(smoother.xs[k], 0.25);
        EXPECT_DOUBLE_EQ(smoother.ys[k], 0.75);
    }
}

TEST(CursorSmoother, SamplesBeforeTheMovieMoveTheSpringButGiveNoEntries)
{
    // Movie time 0 is track time 1000; the first two samples come before it.
    const CursorSmoother smoother(
        screenTrack({ { 0, gx(0.1), gy(0.1), 0 }, { 500, gx(0.9), gy(0.9), 0 }, { 2000, gx(0.9), gy(0.9), 0 } }, 1000));
    EXPECT_EQ(smoother.start, 0);
    // The spring starts at the earliest sample and heads for the one in force at 0.
    CursorSpring spring { .x = 0.1, .y = 0.1 };
    spring.stepToward(0.9, 0.9);
    EXPECT_DOUBLE_EQ(smoother.xs[0], spring.x);
    EXPECT_DOUBLE_EQ(smoother.ys[0], spring.y);
    EXPECT_LT(smoother.xs[0], 0.2);
}

TEST(CursorSmoother, StepRisesSmoothlyWithoutOvershootAndSettles)
{
    // Held at 0.2 for one second, then at 0.8 for three.
    const CursorSmoother smoother(
        screenTrack({ { 0, gx(0.2), gy(0.5), 0 }, { 1000, gx(0.8), gy(0.5), 0 }, { 4000, gx(0.8), gy(0.5), 0 } }));
    const size_t jump = 120; // the first entry heading for 0.8
    ASSERT_EQ(smoother.xs.size(), 482u); // 4 s and one step more, both ends included
    for (size_t k = 0; k < jump; ++k)
        ASSERT_DOUBLE_EQ(smoother.xs[k], 0.2) << k;
    for (size_t k = jump; k < smoother.xs.size(); ++k) {
        ASSERT_GE(smoother.xs[k], smoother.xs[k - 1]) << k;
        ASSERT_LE(smoother.xs[k], 0.8) << k;
        ASSERT_DOUBLE_EQ(smoother.ys[k], 0.5) << k;
    }
    // 95 % of the way after 42 steps (0.35 s), not after 41.
    const double ninetyFive = 0.2 + 0.95 * 0.6;
    EXPECT_LT(smoother.xs[jump + 40], ninetyFive);
    EXPECT_GE(smoother.xs[jump + 41], ninetyFive);
    EXPECT_NEAR(smoother.xs.back(), 0.8, 1e-6);
    EXPECT_NEAR(smoother.position(1e6).first, 0.8, 1e-6);
}

TEST(CursorSmoother, PositionInterpolatesAndHoldsBothEnds)
{
    CursorSmoother smoother;
    smoother.start = 2;
    smoother.xs = { 0.1, 0.3, 0.9 };
    smoother.ys = { 0.6, 0.2, 0.4 };
    struct Case {
        double at;
        double x, y;
    };
    const Case cases[] = {
        { 2 + 0.5 * kStep, 0.2, 0.4 }, // halfway: the mean of the two entries
        { 2 + kStep, 0.3, 0.2 }, // on an entry
        { 2 + 1.25 * kStep, 0.45, 0.25 }, // a quarter of the way on
        { 0, 0.1, 0.6 }, // before start: the first entry
        { -1e12, 0.1, 0.6 }, //
        { 1e12, 0.9, 0.4 }, // far after the end: the last
        { std::numeric_limits<double>::infinity(), 0.1, 0.6 }, // not finite: the first
        { std::numeric_limits<double>::quiet_NaN(), 0.1, 0.6 },
    };
    for (const auto& c : cases) {
        const auto [x, y] = smoother.position(c.at);
        EXPECT_NEAR(x, c.x, 1e-12) << c.at;
        EXPECT_NEAR(y, c.y, 1e-12) << c.at;
    }
}

TEST(CursorSmoother, PositionsAreFractionsOfTheRectangleInForceClampedToIt)
{
    struct Case {
        const char* what;
        double x, y;
        double nx, ny;
    };
    const Case cases[] = {
        { "inside", gx(0.3), gy(0.6), 0.3, 0.6 },
        { "left of and above", 0, 0, 0, 0 },
        { "right of and below", 5000, 5000, 1, 1 },
        { "on the far edges", gx(1), gy(1), 1, 1 },
    };
    for (const auto& c : cases) {
        const CursorSmoother smoother(screenTrack({ { 0, c.x, c.y, 0 } }));
        EXPECT_DOUBLE_EQ(smoother.xs[0], c.nx) << c.what;
        EXPECT_DOUBLE_EQ(smoother.ys[0], c.ny) << c.what;
    }

    // A recorded window moves at t = 1000: the same global point becomes another fraction.
    CursorTrack window = screenTrack({ { 0, 600, 300, 0 }, { 1500, 600, 300, 0 }, { 6000, 600, 300, 0 } });
    window.frames = { { 1000, 500, 200, 200, 400 } };
    const CursorSmoother moved(window);
    EXPECT_DOUBLE_EQ(moved.xs[0], 0.5);
    EXPECT_DOUBLE_EQ(moved.ys[0], 0.5);
    EXPECT_NEAR(moved.position(10).first, 0.5, 1e-9);
    EXPECT_NEAR(moved.position(10).second, 0.25, 1e-9);

    // An empty rectangle gives the centre.
    CursorTrack empty = screenTrack({ { 0, 700, 20, 0 } });
    empty.displayWidth = 0;
    EXPECT_EQ(CursorSmoother(empty).position(0), std::pair(0.5, 0.5));
}

TEST(CursorSmoother, FramesStoredOutOfOrderAreWalkedInStoredOrder)
{
    // The rectangle at a time is the last frame met before the first frame
    // that comes later than it, walking the frames as stored. The pointer
    // stays at (600, 300); only the rectangle it is measured against changes.
    CursorTrack track = screenTrack({ { 0, 600, 300, 0 }, { 2000, 600, 300, 0 }, { 3500, 600, 300, 0 } });
    track.frames = { { 3000, 0, 0, 1200, 1200 }, { 500, 0, 0, 600, 600 }, { 1000, 0, 0, 2400, 600 } };
    const CursorSmoother smoother(track);
    ASSERT_EQ(smoother.xs.size(), 422u);
    // At 0 and 2.0 s the first stored frame is later: the display, x 0.5, held.
    for (size_t k = 0; k < 419; ++k) {
        ASSERT_EQ(smoother.xs[k], 0.5) << k;
        ASSERT_EQ(smoother.ys[k], 0.5) << k;
    }
    // At 3.5 s every frame was met: the last stored one, x 0.25.
    EXPECT_LT(smoother.xs.back(), 0.5);
    EXPECT_GT(smoother.xs.back(), 0.25);
    EXPECT_EQ(smoother.ys.back(), 0.5);
}

TEST(CursorSmoother, ASampleFarInTheFutureDoesNotMakeThePathUnbounded)
{
    // A damaged cursor.json can hold any 64-bit time; the path stops at a day of
    // movie and holds its last point after that.
    const qint64 farAhead = qint64(10) * 365 * 24 * 3600 * 1000;
    const CursorSmoother smoother(screenTrack({ { 0, gx(0.25), gy(0.5), 0 }, { farAhead, gx(0.75), gy(0.5), 0 } }));
    const double day = 24 * 3600.0;
    EXPECT_LE(smoother.xs.size(), size_t(day / kStep) + 2);
    EXPECT_DOUBLE_EQ(smoother.position(10).first, 0.25);
    EXPECT_EQ(smoother.position(day * 2), smoother.position(day));
}

TEST(CursorSpring, RefusedStepsLeaveTheSpringUnchanged)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double tx, ty, dt;
    };
    const Case cases[] = { { 0.9, 0.9, 0 }, { 0.9, 0.9, -0.5 }, { nan, 0.9, 0.1 }, { 0.9, nan, 0.1 }, { inf, 0.9, 0.1 },
        { 0.9, 0.9, nan }, { 0.9, 0.9, inf } };
    for (const auto& c : cases) {
        const CursorSpring before { .x = 0.3, .y = 0.4, .vx = 0.1, .vy = -0.2, .carry = 0.004 };
        CursorSpring spring = before;
        EXPECT_EQ(spring.advance(c.tx, c.ty, c.dt), std::pair(0.3, 0.4));
        EXPECT_EQ(spring, before) << c.tx << " " << c.ty << " " << c.dt;
    }
}

TEST(CursorSpring, StepsFollowTheTimeGivenAndCapLongGaps)
{
    const auto stepped = [](int steps) {
        CursorSpring s { .x = 0.1, .y = 0.2 };
        for (int i = 0; i < steps; ++i)
            s.stepToward(0.7, 0.6);
        return s;
    };

    // Two half steps make exactly one step in all, on the second call.
    CursorSpring halves { .x = 0.1, .y = 0.2 };
    EXPECT_EQ(halves.advance(0.7, 0.6, 1.0 / 240), std::pair(0.1, 0.2));
    halves.advance(0.7, 0.6, 1.0 / 240);
    EXPECT_EQ(halves.x, stepped(1).x);
    EXPECT_EQ(halves.vy, stepped(1).vy);
    EXPECT_LT(halves.carry, 1e-9);

    // A gap of 5 s counts as 2 s: 240 steps.
    CursorSpring gap { .x = 0.1, .y = 0.2 };
    gap.advance(0.7, 0.6, 5);
    EXPECT_EQ(gap.x, stepped(240).x);
    EXPECT_EQ(gap.y, stepped(240).y);
    EXPECT_GE(gap.carry, 0);

    // A still target is reached and held, without overshoot on the way.
    CursorSpring still { .x = 0.1, .y = 0.2 };
    double previous = still.x;
    for (int frame = 0; frame < 120; ++frame) {
        const auto [x, y] = still.advance(0.7, 0.6, 1.0 / 60);
        ASSERT_GE(x, previous);
        ASSERT_LE(x, 0.7);
        ASSERT_LE(y, 0.6);
        previous = x;
    }
    EXPECT_NEAR(still.x, 0.7, 1e-6);
    EXPECT_NEAR(still.y, 0.6, 1e-6);
}

TEST(CursorSmoother, RecordedPathAndLiveSpringAgree)
{
    // A wandering pointer sampled at 60 per second for two seconds.
    std::vector<CursorSample> samples;
    for (qint64 i = 0; i < 120; ++i) {
        const double s = double(i) / 120;
        samples.push_back({ i * 1000 / 60, gx(0.5 + 0.4 * std::sin(7 * s)), gy(0.5 + 0.3 * std::cos(11 * s)), 0 });
    }
    const CursorTrack track = screenTrack(samples);
    const CursorSmoother smoother(track);

    // The live spring is made at the first position and advanced once per
    // 1/120 s toward the newest sample known at that time.
    const auto target = [&](double f) {
        size_t j = 0;
        while (j + 1 < samples.size() && double(samples[j + 1].t) / 1000 <= f)
            ++j;
        return std::pair((samples[j].x - 100) / 1000, (samples[j].y - 50) / 500);
    };
    const auto [x0, y0] = target(0);
    CursorSpring live { .x = x0, .y = y0 };
    ASSERT_EQ(smoother.start, 0);
    for (size_t k = 0; k < smoother.xs.size(); ++k) {
        const auto [tx, ty] = target(double(k) * kStep);
        const auto [x, y] = live.advance(tx, ty, kStep);
        ASSERT_NEAR(smoother.xs[k], x, 1e-12) << k;
        ASSERT_NEAR(smoother.ys[k], y, 1e-12) << k;
    }
}
