#include "stage/StageMoment.h"

#include "support/TestSupport.h"

#include <cmath>

namespace
{

QString fixtureMovie()
{
    return kivo::test::sourceDir() + "/tests/stage/fixtures/Demo.mov";
}

// The moment source of the small recorded fixture, built from its files as a
// compositor would.
RecordedMomentSource fixtureSource()
{
    const QString movie = fixtureMovie();
    const auto track = CursorTrack::read(movie);
    RecordedMomentSource source;
    EXPECT_TRUE(track.has_value());
    const auto edits = EditPlan::decode(platform::files::sidecarPath(movie, "edits.json"));
    EXPECT_TRUE(edits.has_value());
    source.plan = edits.value_or(EditPlan {});
    source.curve = ZoomCurve { source.plan.zooms, ZoomStyle::smooth };
    source.smoother = CursorSmoother(*track);
    source.keystrokes = KeystrokeTrack::read(movie).value_or(KeystrokeTrack {});
    source.captions = CaptionTrack::read(movie);
    source.clickBeats = RecordedMomentSource::beats(*track, source.plan);
    source.clickLife = 0.6;
    source.emitsClicks = true;
    source.reportsMotion = true;
    source.hasCursor = true;
    source.reportsPointer = true;
    source.hidesIdleCursor = true;
    source.rawDuration = 10;
    source.keyLinger = 1.5;
    return source;
}

// A smoothed path that moves fast (1 unit a second) until `stopsAt`, then rests.
CursorSmoother restingAfter(double stopsAt, double until)
{
    CursorSmoother smoother;
    smoother.xs.clear();
    smoother.ys.clear();
    for (double t = 0; t <= until; t += smoother.step) {
        smoother.xs.push_back(0.1 + std::min(t, stopsAt));
        smoother.ys.push_back(0.5);
    }
    return smoother;
}

} // namespace

TEST(RecordedMomentSource, MomentsOfTheRecordedFixture)
{
    const RecordedMomentSource source = fixtureSource();
    // A click before the movie started gives no beat; a click outside the picture is clamped.
    ASSERT_EQ(source.clickBeats, (std::vector<ClickBeat> { { 3.0, 0.6, 0.5 }, { 7.0, 1.0, 0.0 } }));

    const StageMoment early = source.moment(1.5, 1.0 / 30);
    EXPECT_EQ(early.zoom, (ZoomState { 1, 0.5, 0.5 }));
    ASSERT_TRUE(early.cursor);
    EXPECT_NEAR(early.cursor->x, 0.1, 1e-3);
    EXPECT_NEAR(early.cursor->y, 0.2, 1e-3);
    EXPECT_EQ(early.cursor->alpha, 1.0f); // still for 1.5 s: not yet fading
    EXPECT_EQ(early.cursor->press, 0);
    EXPECT_FALSE(early.touch);
    ASSERT_EQ(early.masks.size(), 1u);
    EXPECT_EQ(early.masks[0].style, MaskRegion::Style::blur);
    EXPECT_TRUE(early.clicks.empty());
    EXPECT_TRUE(early.keycaps.empty());
    EXPECT_FALSE(early.caption);
    EXPECT_FALSE(early.transition);
    EXPECT_EQ(early.zoomVelocity, 0);

    // Zoomed in on the centre, which leans 35% of the way toward the pointer at (0.6, 0.5).
    const StageMoment pressed = source.moment(3.03, 1.0 / 30);
    EXPECT_EQ(pressed.zoom.scale, 2);
    EXPECT_NEAR(pressed.zoom.centerX, 0.535, 1e-3);
    EXPECT_NEAR(pressed.zoom.centerY, 0.5, 1e-3);
    ASSERT_TRUE(pressed.cursor);
    EXPECT_NEAR(pressed.cursor->press, 1, 1e-9);
    ASSERT_EQ(pressed.clicks.size(), 1u);
    EXPECT_NEAR(pressed.clicks[0].age, 0.05, 1e-9);
    EXPECT_EQ(pressed.clicks[0].x, 0.6);
    EXPECT_TRUE(pressed.masks.empty());

    const StageMoment easing = source.moment(2.45, 1.0 / 30);
    EXPECT_GT(easing.zoom.scale, 1);
    EXPECT_LT(easing.zoom.scale, 2);
    EXPECT_GT(easing.zoomVelocity, 0);
    // The smear reaches one frame step back along the moving pointer.
    ASSERT_TRUE(easing.cursor);
    EXPECT_LT(easing.cursor->previousX, easing.cursor->x);
    EXPECT_GT(easing.cursor->x, 0.1);

    const StageMoment speaking = source.moment(4.5, 1.0 / 30);
    EXPECT_EQ(speaking.caption, QStringLiteral("Hello there"));
    ASSERT_EQ(speaking.masks.size(), 1u);
    EXPECT_EQ(speaking.masks[0].style, MaskRegion::Style::pixelate);
    EXPECT_TRUE(speaking.keycaps.empty());

    const StageMoment typing = source.moment(5.2, 1.0 / 30);
    ASSERT_EQ(typing.keycaps.size(), 1u);
    EXPECT_EQ(typing.keycaps[0].caption, QStringLiteral("⌘S"));
    EXPECT_EQ(typing.keycapTime, 5.2);
    // Where two lines overlap the earlier one in the list shows.
    EXPECT_EQ(source.moment(5.7, 1.0 / 30).caption, QStringLiteral("Hello there"));
    EXPECT_EQ(source.moment(6.2, 1.0 / 30).caption, QStringLiteral("Second"));
    EXPECT_TRUE(source.moment(6.8, 1.0 / 30).keycaps.empty());

    // A pointer at rest since about 2.9 s has faded out by 7 s; the click still shows.
    const StageMoment idle = source.moment(7.0, 1.0 / 30);
    ASSERT_TRUE(idle.cursor);
    EXPECT_EQ(idle.cursor->alpha, 0.0f);
    ASSERT_EQ(idle.clicks.size(), 1u);
    EXPECT_EQ(idle.clicks[0].age, 0);
    EXPECT_EQ(idle.zoom.scale, 1);

    const auto before = source.moment(7.9, 1.0 / 30).transition;
    ASSERT_TRUE(before);
    EXPECT_EQ(before->kind, TransitionSpec::Kind::dipToBlack);
    EXPECT_GT(before->phase, 0);
    EXPECT_LT(before->phase, 1);
    const auto atCut = source.moment(8.5, 1.0 / 30).transition;
    ASSERT_TRUE(atCut);
    EXPECT_EQ(atCut->phase, 1);
    // A still frame keeps a dip but not the motion.
    const StageMoment still = source.moment(8.5, 1.0 / 30).still();
    EXPECT_TRUE(still.transition);
    EXPECT_EQ(still.zoomVelocity, 0);
    const StageMoment stillEasing = easing.still();
    EXPECT_EQ(stillEasing.zoomVelocity, 0);
    EXPECT_EQ(stillEasing.cursor->previousX, stillEasing.cursor->x);
    EXPECT_EQ(stillEasing.cursor->previousY, stillEasing.cursor->y);
    EXPECT_EQ(stillEasing.clicks, easing.clicks);
}

TEST(RecordedMomentSource, ZoomCentreLeansTowardThePointerAboveScale101)
{
    RecordedMomentSource source;
    source.hasCursor = true;
    source.smoother.xs = { 0.9 };
    source.smoother.ys = { 0.1 };
    const struct {
        double scale;
        double share;
    } cases[] = { { 1.01, 0 }, { 1.5, 0.175 }, { 2, 0.35 }, { 4, 0.35 } };
    for (const auto& c : cases) {
        source.curve.blocks
            = { ZoomBlock { QUuid::createUuid(), 0, 10, 0.5, 0.5, c.scale, ZoomBlock::Origin::mark(), {} } };
        const StageMoment m = source.moment(5, 1.0 / 60);
        EXPECT_NEAR(m.zoom.centerX, 0.5 + 0.4 * c.share, 1e-9) << c.scale;
        EXPECT_NEAR(m.zoom.centerY, 0.5 - 0.4 * c.share, 1e-9) << c.scale;
        EXPECT_EQ(m.zoom.scale, c.scale);
        // Without reportsPointer nothing is drawn, yet the zoom still leans.
        EXPECT_FALSE(m.cursor);
        EXPECT_FALSE(m.touch);
    }
}

TEST(RecordedMomentSource, RestingPointerFadesBetween16And23Seconds)
{
    RecordedMomentSource source;
    source.hasCursor = true;
    source.reportsPointer = true;
    source.hidesIdleCursor = true;
    const double stopsAt = 1.0;
    source.smoother = restingAfter(stopsAt, 10);
    const struct {
        double rest;
        float alpha;
    } cases[] = { { 1.5, 1.0f }, { 1.7, 0.857f }, { 2.0, 0.429f }, { 2.3, 0.0f }, { 5.0, 0.0f } };
    for (const auto& c : cases) {
        // Sampling times land midway between the steps of the test.
        const auto m = source.moment(stopsAt + c.rest + 0.05, 1.0 / 60);
        ASSERT_TRUE(m.cursor);
        EXPECT_NEAR(m.cursor->alpha, c.alpha, 1e-3) << c.rest;
    }
    // At the very start, and with fading off, the pointer shows fully.
    EXPECT_EQ(source.moment(0, 1.0 / 60).cursor->alpha, 1.0f);
    source.hidesIdleCursor = false;
    EXPECT_EQ(source.moment(stopsAt + 5, 1.0 / 60).cursor->alpha, 1.0f);
}

TEST(RecordedMomentSource, PressPeaksJustAfterABeatAndTakesTheStrongestBeat)
{
    RecordedMomentSource source;
    source.hasCursor = true;
    source.reportsPointer = true;
    source.clickBeats = { { 10, 0.5, 0.5 } };
    const struct {
        double since;
        double press;
    } cases[] = { { 0.03, 1 }, { 0.16, 0 }, { -0.08, 0 }, { -0.079, 0.16154 }, { 0.1, 0.46154 }, { 1, 0 } };
    for (const auto& c : cases)
        EXPECT_NEAR(source.moment(10 + c.since, 1.0 / 60).cursor->press, c.press, 1e-4) << c.since;
    source.clickBeats.push_back({ 10.07, 0.5, 0.5 });
    EXPECT_NEAR(source.moment(10.1, 1.0 / 60).cursor->press, 1, 1e-9);
    EXPECT_EQ(source.moment(std::nan(""), 1.0 / 60).cursor->press, 0);
}

TEST(RecordedMomentSource, ClickRipplesLiveForClickLife)
{
    RecordedMomentSource source;
    source.emitsClicks = true;
    source.clickLife = 0.5;
    source.clickBeats = { { 1, 0.2, 0.3 }, { 1.25, 0.4, 0.5 } };
    EXPECT_EQ(
        source.moment(1.25, 0.1).clicks, (std::vector<StageMoment::Click> { { 0.2, 0.3, 0.5 }, { 0.4, 0.5, 0 } }));
    EXPECT_EQ(source.moment(1.5, 0.1).clicks, (std::vector<StageMoment::Click> { { 0.4, 0.5, 0.5 } }));
    EXPECT_TRUE(source.moment(0.99, 0.1).clicks.empty());
    source.emitsClicks = false;
    EXPECT_TRUE(source.moment(1.25, 0.1).clicks.empty());
}

TEST(RecordedMomentSource, ZoomVelocityComparesAroundTheTimeFromZeroOn)
{
    RecordedMomentSource source;
    source.reportsMotion = true;
    source.curve.blocks = { ZoomBlock { QUuid::createUuid(), 0.3, 5, 0.5, 0.5, 3, ZoomBlock::Origin::mark(), {} } };
    const double expected = std::abs(source.curve.state(0.07).scale - source.curve.state(0).scale);
    EXPECT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(source.moment(0.02, 1.0 / 60).zoomVelocity, expected);
    source.reportsMotion = false;
    EXPECT_EQ(source.moment(0.02, 1.0 / 60).zoomVelocity, 0);
}

TEST(RecordedMomentSource, BeatsFollowTheWindowFrameAndKeepTapsAsTheyStand)
{
    CursorTrack track;
    track.displayWidth = 1000;
    track.displayHeight = 1000;
    track.videoStartOffsetMS = 200;
    track.frames = { { 1000, 100, 100, 200, 100 }, { 2000, 0, 0, 0, 100 } };
    track.clicks = { { 100, 50, 50 }, { 500, 250, 500 }, { 1500, 150, 125 }, { 2500, 10, 10 } };
    EditPlan plan;
    plan.taps = { TapMark { QUuid::createUuid(), -1, 1.5, -0.2 } };
    EXPECT_EQ(RecordedMomentSource::beats(track, plan),
        (std::vector<ClickBeat> { { 0.3, 0.25, 0.5 }, { 1.3, 0.25, 0.25 }, { 2.3, 0.5, 0.5 }, { -1, 1.5, -0.2 } }));
}

TEST(RecordedMomentSource, DeviceTouchMovesOntoATap04SecondsEarly)
{
    const std::vector<ClickBeat> beats { { 3, 0.3, 0.3 }, { 1, 0.1, 0.1 }, { 2, 0.2, 0.2 }, { 2, 0.9, 0.9 } };
    const struct {
        double t;
        std::pair<double, double> at;
    } cases[] = {
        { 0.5, { 0.1, 0.1 } }, // before every tap: the earliest one
        { 1.59, { 0.1, 0.1 } },
        { 1.6, { 0.2, 0.2 } }, // equal times: the first in the list
        { 2.6, { 0.3, 0.3 } },
        { 50, { 0.3, 0.3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordedMomentSource::finger(c.t, beats), c.at) << c.t;
    EXPECT_FALSE(RecordedMomentSource::finger(1, {}));

    RecordedMomentSource device;
    EXPECT_FALSE(device.moment(1, 0.1).touch);
    EXPECT_FALSE(device.moment(1, 0.1).cursor);
    device.clickBeats = beats;
    EXPECT_EQ(device.moment(1.7, 0.1).touch, (StageMoment::Touch { 0.2, 0.2 }));
    EXPECT_FALSE(device.moment(1.7, 0.1).cursor);
}

TEST(StageMomentStill, DropsOnlyMotionAndBlurTransitions)
{
    for (const auto kind : TransitionSpec::allKinds) {
        StageMoment m;
        m.transition = EditPlan::TransitionPhase { kind, 0.5 };
        EXPECT_EQ(m.still().transition.has_value(), kind != TransitionSpec::Kind::blur) << rawValue(kind).toStdString();
    }
}
