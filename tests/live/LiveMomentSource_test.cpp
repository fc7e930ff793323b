#include "live/LiveMomentSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A moment source as the live session makes it, with its bus, switches and camera box.
struct Live {
    std::shared_ptr<LiveInputBus> bus = std::make_shared<LiveInputBus>();
    std::shared_ptr<LiveSwitches> switches = std::make_shared<LiveSwitches>();
    std::shared_ptr<LiveFrameBox> camera = std::make_shared<LiveFrameBox>();
    double uptime = 100.0;
    LiveMomentSource source;
    double t = 0;

    explicit Live(ClickStyle style = ClickStyle::ring, bool hidesIdleCursor = false)
    {
        source.clickRings = style != ClickStyle::none;
        source.clickLife = LiveMomentSource::clickLifeFor(style);
        source.hidesIdleCursor = hidesIdleCursor;
        source.cameraBox = camera;
        source.switches = switches;
        source.inputs = bus;
        source.zoomWasOn = switches->state().zoomOnClicks;
        source.uptime = [this] { return uptime; };
    }

    // One tick of `dt`; the first moment is at raw time 0.
    StageMoment tick(double dt = 1.0 / 60)
    {
        StageMoment moment = source.moment(t, dt);
        t += dt;
        return moment;
    }
    StageMoment run(double seconds, double dt = 1.0 / 60)
    {
        StageMoment moment;
        for (double spent = 0; spent < seconds; spent += dt)
            moment = tick(dt);
        return moment;
    }
};

} // namespace

TEST(LiveInputBus, KeepsThirtyTwoFiniteClicksAndThePointer)
{
    LiveInputBus bus;
    EXPECT_FALSE(bus.drain().pointer);
    for (double bad : { notANumber, infinity, -infinity }) {
        bus.postClick(bad, 0.5);
        bus.postClick(0.5, bad);
    }
    for (int i = 0; i < 33; ++i)
        bus.postClick(i / 100.0, 0.5);
    bus.setPointer(1.5, -0.2);

    auto drained = bus.drain();
    ASSERT_EQ(drained.clicks.size(), 32u);
    EXPECT_EQ(drained.clicks.front(), (LiveInputBus::Point { 0.0, 0.5 }));
    EXPECT_EQ(drained.clicks.back(), (LiveInputBus::Point { 0.31, 0.5 }));
    EXPECT_EQ(drained.pointer, (LiveInputBus::Point { 1.5, -0.2 }));

    // The pointer stays; the clicks have left.
    drained = bus.drain();
    EXPECT_TRUE(drained.clicks.empty());
    EXPECT_EQ(drained.pointer, (LiveInputBus::Point { 1.5, -0.2 }));
}

TEST(LiveMomentSource, ClampsClicksForRingsAndZoom)
{
    Live live;
    live.bus->postClick(1.2, -0.1);
    const StageMoment moment = live.tick();
    ASSERT_EQ(moment.clicks.size(), 1u);
    EXPECT_EQ(moment.clicks[0], (StageMoment::Click { 1.0, 0.0, 0.0 }));
    EXPECT_EQ(live.source.director.targetX, 1.0);
    EXPECT_EQ(live.source.director.targetY, 0.0);
    EXPECT_TRUE(live.source.director.wantsPunch);
}

TEST(LiveMomentSource, RingsAgeOverTheirLifeAndTheThirteenthPushesOutTheOldest)
{
    Live live(ClickStyle::ring);
    live.bus->postClick(0.3, 0.3);
    const double life = 0.45;
    const struct {
        double t;
        std::optional<double> age;
    } ages[] = { { 0.0, 0.0 }, { 0.225, 0.5 }, { 0.44, 0.44 / life }, { life, std::nullopt }, { 1.0, std::nullopt } };
    for (const auto& c : ages) {
        SCOPED_TRACE(c.t);
        const StageMoment moment = live.source.moment(c.t, 1.0 / 60);
        if (c.age) {
            ASSERT_EQ(moment.clicks.size(), 1u);
            EXPECT_NEAR(moment.clicks[0].age, *c.age, 1e-12);
        } else {
            EXPECT_TRUE(moment.clicks.empty());
        }
    }

    // Thirteen clicks at once: all young, but only the newest twelve are remembered.
    Live many(ClickStyle::ring);
    for (int i = 0; i < 13; ++i)
        many.bus->postClick(i / 20.0, 0.5);
    const StageMoment moment = many.tick();
    ASSERT_EQ(moment.clicks.size(), 12u);
    EXPECT_DOUBLE_EQ(moment.clicks.front().x, 1 / 20.0);
    EXPECT_DOUBLE_EQ(moment.clicks.back().x, 12 / 20.0);
}

TEST(LiveMomentSource, ClicksZoomWithoutRingsWhenRingsOrEffectsAreOff)
{
    // The click style none, and the lowest quality (motion effects off).
    for (bool effectsOff : { false, true }) {
        SCOPED_TRACE(effectsOff);
        Live live(effectsOff ? ClickStyle::ring : ClickStyle::none);
        live.switches->setMotionEffects(!effectsOff);
        live.bus->postClick(0.3, 0.3);
        StageMoment moment = live.tick();
        EXPECT_TRUE(moment.clicks.empty());
        EXPECT_TRUE(live.source.clicks.empty());
        moment = live.run(0.5);
        EXPECT_GT(moment.zoom.scale, 1.05);
        if (effectsOff)
            EXPECT_EQ(moment.zoomVelocity, 0.0);
        else
            EXPECT_GT(moment.zoomVelocity, 0.0);

        // A click made while effects were off never rings later.
        live.switches->setMotionEffects(true);
        moment = live.tick();
        EXPECT_TRUE(moment.clicks.empty());
    }
}

TEST(LiveMomentSource, ZoomSwitchOffShowsTheWholePictureAtOnce)
{
    Live live;
    live.bus->postClick(0.2, 0.2);
    StageMoment moment = live.run(1.0);
    EXPECT_GT(moment.zoom.scale, 1.3);

    live.switches->setZoomOnClicks(false);
    live.bus->postClick(0.9, 0.9);
    moment = live.tick();
    EXPECT_EQ(moment.zoom, (ZoomState { 1.0, 0.5, 0.5 }));
    EXPECT_FALSE(live.source.director.wantsPunch);
    EXPECT_EQ(live.source.director.targetX, 0.5);
    moment = live.tick();
    EXPECT_EQ(moment.zoom, (ZoomState { 1.0, 0.5, 0.5 }));
    EXPECT_EQ(moment.zoomVelocity, 0.0);

    // Turned on again: the director starts at rest, not where it was.
    live.switches->setZoomOnClicks(true);
    moment = live.tick();
    EXPECT_NEAR(moment.zoom.scale, 1.0, 1e-12);
    EXPECT_NEAR(moment.zoom.centerX, 0.5, 1e-12);
}

TEST(LiveMomentSource, ZoomHoldsTravelsAndLetsGo)
{
    Live live;
    live.bus->postClick(0.3, 0.3);
    StageMoment moment = live.run(1.0);
    EXPECT_GT(moment.zoom.scale, 1.3);

    // A near click keeps the zoom in and restarts the hold.
    live.bus->postClick(0.4, 0.35);
    moment = live.tick();
    EXPECT_FALSE(live.source.director.travelling);
    EXPECT_TRUE(live.source.director.wantsPunch);
    EXPECT_NEAR(live.source.director.holdRemaining, 2.0 - 1.0 / 60, 1e-9);

    // A far click zooms out while the centre glides, then punches in on arrival.
    live.bus->postClick(0.9, 0.9);
    live.tick();
    EXPECT_TRUE(live.source.director.travelling);
    EXPECT_FALSE(live.source.director.wantsPunch);
    double lowest = 2.0;
    for (int i = 0; i < 600 && live.source.director.travelling; ++i)
        lowest = std::min(lowest, live.tick().zoom.scale);
    ASSERT_FALSE(live.source.director.travelling);
    EXPECT_LT(lowest, 1.2);
    EXPECT_LE(std::hypot(live.source.director.centre.x - 0.9, live.source.director.centre.y - 0.9), 0.02);
    EXPECT_TRUE(live.source.director.wantsPunch);
    moment = live.run(1.0);
    EXPECT_GT(moment.zoom.scale, 1.3);

    // Two seconds after the last click the zoom lets go.
    moment = live.run(3.0);
    EXPECT_FALSE(live.source.director.wantsPunch);
    EXPECT_NEAR(moment.zoom.scale, 1.0, 0.01);
}

TEST(LiveMomentSource, TheCursorPullsTheZoomOnlyOnceThereIsOne)
{
    Live live;
    live.bus->postClick(0.9, 0.5);
    StageMoment moment = live.run(1.0);
    EXPECT_FALSE(moment.cursor);
    EXPECT_EQ(moment.zoom.centerX, live.source.director.centre.x);

    live.bus->setPointer(0.1, 0.5);
    moment = live.tick();
    ASSERT_TRUE(moment.cursor);
    EXPECT_DOUBLE_EQ(moment.cursor->x, 0.1); // a new spring starts at the pointer
    EXPECT_LT(moment.zoom.centerX, live.source.director.centre.x);
    const double scale = moment.zoom.scale;
    const double pulled
        = live.source.director.centre.x + std::min(scale - 1, 1.0) * 0.35 * (0.1 - live.source.director.centre.x);
    EXPECT_NEAR(moment.zoom.centerX, pulled, 1e-12);

    // Off the captured area the pointer is held at its edge.
    live.bus->setPointer(-3.0, 7.0);
    live.run(1.0);
    EXPECT_EQ(live.source.pointerX, 0.0);
    EXPECT_EQ(live.source.pointerY, 1.0);
    EXPECT_NEAR(live.tick().cursor->x, 0.0, 1e-3);
}

TEST(LiveMomentSource, ARestingCursorFadesAndAMoveBringsItBack)
{
    Live live(ClickStyle::ring, true);
    live.bus->setPointer(0.5, 0.5);
    const struct {
        double at;
        float alpha;
    } fade[] = { { 0.0, 1 }, { 1.5, 1 }, { 1.6, 1 }, { 1.95, 0.5 }, { 2.3, 0 }, { 4.0, 0 } };
    double spent = 0;
    for (const auto& c : fade) {
        SCOPED_TRACE(c.at);
        StageMoment moment;
        if (c.at == 0.0) {
            moment = live.tick(0.05);
        } else {
            while (spent < c.at - 1e-9) {
                moment = live.tick(0.05);
                spent += 0.05;
            }
        }
        ASSERT_TRUE(moment.cursor);
        EXPECT_NEAR(moment.cursor->alpha, c.alpha, 1e-6);
    }

    // The fade follows the smoothed cursor, which moves more than 0.005 in one tick.
    live.bus->setPointer(0.7, 0.5);
    EXPECT_EQ(live.tick(0.05).cursor->alpha, 1.0f);

    // Drift below 0.005 per call counts as resting.
    IdleFade idle;
    EXPECT_EQ(idle.advance(0.5, 0.5, 0.1), 1.0);
    for (int i = 1; i <= 20; ++i)
        idle.advance(0.5 + 0.004 * i, 0.5, 0.1);
    EXPECT_NEAR(idle.stillFor, 2.0, 1e-9);
    EXPECT_EQ(idle.advance(0.6, 0.5, notANumber), 1.0); // a step that is not time counts as a move
    EXPECT_EQ(idle.stillFor, 0.0);
}

TEST(LiveMomentSource, OnlyAFreshCameraPictureWithTheBubbleOn)
{
    Live live;
    QImage picture(8, 8, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::green);
    EXPECT_TRUE(live.tick().cameraFrame.isNull());

    live.camera->put(picture, 100.0);
    const struct {
        double now;
        bool bubble;
        bool shown;
    } cases[] = { { 100.5, true, true }, { 101.0, true, true }, { 101.2, true, false }, { 100.5, false, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        live.uptime = c.now;
        live.switches->setBubble(c.bubble);
        const StageMoment moment = live.tick();
        EXPECT_EQ(moment.cameraFrame.isNull(), !c.shown);
        if (c.shown) // the picture itself, not a copy of its pixels
            EXPECT_EQ(moment.cameraFrame.constBits(), picture.constBits());
    }
}
