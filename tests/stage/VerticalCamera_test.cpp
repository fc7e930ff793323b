#include "stage/KivoCompositor.h"
#include "stage/VerticalCamera.h"

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{

ZoomBlock aim(double start, double end, double x, double y)
{
    return ZoomBlock { QUuid::createUuid(), start, end, x, y, 2, ZoomBlock::Origin::mark(), {} };
}

CursorTrack deviceTrack()
{
    return CursorTrack::deviceTrack(1179, 2556);
}

void expectTransform(const QTransform& actual, const QTransform& expected)
{
    EXPECT_NEAR(actual.m11(), expected.m11(), 1e-6);
    EXPECT_NEAR(actual.m22(), expected.m22(), 1e-6);
    EXPECT_EQ(actual.m12(), 0);
    EXPECT_EQ(actual.m21(), 0);
    EXPECT_NEAR(actual.dx(), expected.dx(), 1e-3);
    EXPECT_NEAR(actual.dy(), expected.dy(), 1e-3);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(VerticalCamera, PathLengthFollowsTheDurationUpToFourHours)
{
    CursorTrack track;
    track.videoStartOffsetMS = 2000;
    track.samples = { { 2000, 0, 0, 0 }, { 14500, 0, 0, 0 } };
    const struct {
        const char* name;
        double rawDuration;
        std::vector<CursorSample> samples;
        size_t entries;
    } cases[] = {
        { "given duration", 2.0, track.samples, 121 },
        { "samples decide without one", 0, track.samples, 751 },
        { "nor a number", kNaN, track.samples, 751 },
        { "samples end before the movie", -1, { { 1000, 0, 0, 0 } }, 1 },
        { "five hours", 5 * 3600, track.samples, 864001 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CursorTrack t = track;
        t.samples = c.samples;
        const VerticalCamera camera(EditPlan {}, t, c.rawDuration);
        EXPECT_EQ(camera.xs.size(), c.entries);
        EXPECT_EQ(camera.ys.size(), c.entries);
    }
}

TEST(VerticalCamera, RestsInTheMiddleWithNothingToFollow)
{
    const VerticalCamera camera(EditPlan {}, CursorTrack {}, 3);
    for (const double t : { -1.0, 0.0, 1.5, 3.0, 100.0, kNaN })
        EXPECT_EQ(camera.focus(t), (std::pair { 0.5, 0.5 })) << t;
}

TEST(VerticalCamera, FollowsTheLatestValidAimClampedToThePicture)
{
    EditPlan plan;
    plan.zooms = { aim(0, 3, 0.2, 0.2), aim(0, 0, 0.9, 0.9), aim(kNaN, 2, 0.9, 0.9), aim(1, 3, 1.4, -0.2) };
    const VerticalCamera camera(plan, CursorTrack {}, 3);
    // The aims that end where they start, or start at no time, are ignored.
    EXPECT_EQ(camera.focus(0), (std::pair { 0.2, 0.2 }));
    EXPECT_NEAR(camera.focus(0.95).first, 0.2, 1e-9);
    const auto [x, y] = camera.focus(3);
    EXPECT_NEAR(x, 1, 1e-2);
    EXPECT_NEAR(y, 0, 1e-2);
}

TEST(VerticalCamera, FocusInterpolatesAndHoldsItsEnds)
{
    EditPlan plan;
    plan.zooms = { aim(0.5, 2, 0.9, 0.1) };
    const VerticalCamera camera(plan, CursorTrack {}, 2);
    EXPECT_EQ(camera.focus(-3), (std::pair { camera.xs.front(), camera.ys.front() }));
    EXPECT_EQ(camera.focus(99), (std::pair { camera.xs.back(), camera.ys.back() }));
    const auto half = camera.focus(1.0 + 1.0 / 120);
    EXPECT_NEAR(half.first, (camera.xs[60] + camera.xs[61]) / 2, 1e-12);
    EXPECT_NEAR(half.second, (camera.ys[60] + camera.ys[61]) / 2, 1e-12);
}

TEST(VerticalCamera, DeviceSpringSettlesFasterAndNeitherOvershoots)
{
    EditPlan plan;
    plan.zooms = { aim(0, 1.6, 0.1, 0.1), aim(1.6, 10, 0.9, 0.9) };
    const VerticalCamera screen(plan, CursorTrack {}, 4);
    const VerticalCamera device(plan, deviceTrack(), 4);
    const double after = 1.6 + 0.3;
    EXPECT_LT(std::abs(device.focus(after).first - 0.9), std::abs(screen.focus(after).first - 0.9));
    for (const VerticalCamera* camera : { &screen, &device }) {
        EXPECT_LE(*std::max_element(camera->xs.begin(), camera->xs.end()), 0.9 + 1e-12);
        EXPECT_NEAR(camera->focus(4).first, 0.9, 1e-2);
    }
}

TEST(VerticalCamera, DeviceFollowsTheTouchPointAndScreenThePointer)
{
    EditPlan plan;
    plan.taps = { TapMark { QUuid::createUuid(), 2, 0.8, 0.7 } };
    const VerticalCamera device(plan, deviceTrack(), 4);
    // Before the first tap the finger already rests on it.
    EXPECT_EQ(device.focus(0), (std::pair { 0.8, 0.7 }));

    CursorTrack track;
    track.displayWidth = 100;
    track.displayHeight = 100;
    track.samples = { { 0, 25, 75, 0 }, { 3000, 25, 75, 0 } };
    const VerticalCamera screen(EditPlan {}, track, 3);
    EXPECT_NEAR(screen.focus(2).first, 0.25, 1e-9);
    EXPECT_NEAR(screen.focus(2).second, 0.75, 1e-9);
}

TEST(KivoCompositor, StageTransformCropsTheScreenCardToTheCanvas)
{
    KivoCompositor compositor;
    compositor.canvas = QSizeF(1080, 1920);
    compositor.renderer.contentRect = QRectF(40, 700, 1000, 562.5);
    StageMoment moment;
    EXPECT_FALSE(compositor.stageTransform(moment, 1));

    compositor.camera = VerticalCamera();
    expectTransform(*compositor.stageTransform(moment, 1), QTransform(4.096, 0, 0, 4.096, -1671.84, -3059.2));
    // A zoom below 1 or not a number counts as 1.
    for (const double z : { 0.5, kNaN }) {
        moment.zoom.scale = z;
        expectTransform(*compositor.stageTransform(moment, 1), QTransform(4.096, 0, 0, 4.096, -1671.84, -3059.2));
    }

    // Focus near the top: the crop window meets the content's top edge.
    compositor.camera->xs = { 0.9 };
    compositor.camera->ys = { 0.1 };
    moment.zoom.scale = 2;
    const QTransform top = *compositor.stageTransform(moment, 1);
    const QRectF crop = top.inverted().mapRect(QRectF(QPointF(0, 0), compositor.canvas));
    EXPECT_NEAR(crop.bottom(), compositor.renderer.contentRect.bottom(), 1e-6);
    EXPECT_LE(crop.right(), compositor.renderer.contentRect.right() + 1e-6);
    EXPECT_NEAR(crop.height() / crop.width(), 1920.0 / 1080, 1e-9);

    compositor.renderer.contentRect = QRectF(0, 0, 0, 100);
    EXPECT_TRUE(compositor.stageTransform(moment, 1)->isIdentity());
}

TEST(KivoCompositor, PhoneTransformOverfillsAndThenHoldsTheWindowInsideThePhone)
{
    const QSizeF canvas(1080, 1920);
    const QRectF phone(263.0769, 160, 553.8462, 1600);
    expectTransform(KivoCompositor::verticalPhoneTransform({ 0.5, 0.5 }, 1, phone, canvas),
        QTransform(1.44, 0, 0, 1.44, -237.6, -422.4));

    // At zoom 2 the window stays inside the phone's screen whatever the focus.
    for (const auto& focus : { std::pair { 0.0, 0.0 }, std::pair { 1.0, 1.0 }, std::pair { kNaN, 0.3 } }) {
        const QTransform t = KivoCompositor::verticalPhoneTransform(focus, 2, phone, canvas);
        // The transform maps y measured from the top; turn the window back into y-up terms.
        const QRectF window = t.inverted().mapRect(QRectF(QPointF(0, 0), canvas));
        EXPECT_GE(window.left(), phone.left() - 1e-6);
        EXPECT_LE(window.right(), phone.right() + 1e-6);
        EXPECT_GE(window.top(), phone.top() - 1e-6);
        EXPECT_LE(window.bottom(), phone.bottom() + 1e-6);
    }
    EXPECT_TRUE(KivoCompositor::verticalPhoneTransform({ 0.5, 0.5 }, 1, QRectF(0, 0, 0, 1), canvas).isIdentity());

    KivoCompositor compositor;
    compositor.camera = VerticalCamera();
    compositor.deviceKivo = true;
    compositor.canvas = canvas;
    compositor.renderer.contentRect = phone;
    expectTransform(*compositor.stageTransform(StageMoment {}, 0), QTransform(1.44, 0, 0, 1.44, -237.6, -422.4));
}
