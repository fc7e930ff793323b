#include "render/GlideSprings.h"
#include "render/ReframeMath.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(ReframeMath, BubbleRect)
{
    const struct {
        QSizeF size;
        QRectF rect;
    } cases[] = {
        { { 1920, 1080 }, { 710.4, 96, 499.2, 499.2 } },
        { { 1080, 1920 }, { 399.6, 54, 280.8, 280.8 } },
        { { 0, 1080 }, {} },
        { { 1920, -1 }, {} },
        { { kNaN, 1080 }, {} },
        { { 1920, kInf }, {} },
    };
    for (const auto& c : cases) {
        const QRectF r = ReframeMath::bubbleRect(c.size);
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-9) << c.size.width() << "x" << c.size.height();
        EXPECT_NEAR(r.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.rect.height(), 1e-9);
    }
    EXPECT_NEAR(ReframeMath::bubbleRect({ 1920, 1080 }).bottom(), 595.2, 1e-9); // its top edge, y up
}

TEST(ReframeMath, BottomStackLiftsTheOverlaysAboveTheBubble)
{
    const struct {
        const char* name;
        QSizeF size;
        std::optional<double> top;
        bool keys;
        double keycap;
        double caption;
    } cases[] = {
        { "vertical, no keycaps", { 1080, 1920 }, 334.8, false, 287.55, 223.7625 },
        { "vertical, keycaps", { 1080, 1920 }, 334.8, true, 287.55, 287.55 },
        { "landscape: held at half the height", { 1920, 1080 }, 595.2, false, 405.6, 292.2 },
        { "landscape with keycaps", { 1920, 1080 }, 595.2, true, 405.6, 292.2 },
        { "no bubble", { 1920, 1080 }, std::nullopt, true, 0, 0 },
        { "bubble top 0", { 1920, 1080 }, 0.0, true, 0, 0 },
        { "bubble top negative", { 1920, 1080 }, -5.0, false, 0, 0 },
        { "bubble top NaN", { 1920, 1080 }, kNaN, false, 0, 0 },
        { "a low bubble lifts the caption nowhere", { 1920, 1080 }, 10.0, false, 0, 0 },
        { "no size", { 0, 0 }, 334.8, true, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stack = ReframeMath::bottomStack(c.size, c.top, c.keys);
        EXPECT_NEAR(stack.keycapInset, c.keycap, 1e-9);
        EXPECT_NEAR(stack.captionInset, c.caption, 1e-9);
    }
}

TEST(GlideSprings, CropGlideSubStepsAndSettlesWithoutOvershoot)
{
    // dt 0.05 is six sub-steps of 1/120 s: the same as six separate steps.
    CropGlide whole { 0, 0, 0, 0, 5 };
    CropGlide bySteps = whole;
    whole.glide(100, -50, 0.05);
    for (int i = 0; i < 6; ++i)
        bySteps.glide(100, -50, 1.0 / 120);
    EXPECT_NEAR(whole.x, bySteps.x, 1e-9);
    EXPECT_NEAR(whole.vy, bySteps.vy, 1e-9);

    // Pulled toward a fixed target it approaches without passing it.
    CropGlide glide { 0, 0, 0, 0, 5 };
    double previous = 0;
    for (int i = 0; i < 600; ++i) {
        const auto at = glide.glide(100, 0, 1.0 / 60);
        ASSERT_GE(at.x, previous);
        ASSERT_LE(at.x, 100 + 1e-6);
        previous = at.x;
    }
    // A ten-second step is integrated in full and lands on the target.
    CropGlide far { 0, 0, 0, 0, 5 };
    EXPECT_NEAR(far.glide(100, 40, 10).x, 100, 1e-6);
    EXPECT_NEAR(far.y, 40, 1e-6);
}

TEST(GlideSprings, RefusedStepsLeaveTheSpringsAsTheyWere)
{
    for (double dt : { -1.0, 0.0, 1e-10, kNaN, kInf }) {
        CropGlide glide { 1, 2, 3, 4, 5 };
        const auto at = glide.glide(100, 100, dt);
        EXPECT_EQ(at.x, 1) << dt;
        EXPECT_EQ(glide.vx, 3) << dt;
        EXPECT_EQ(glide.vy, 4) << dt;
    }
    for (auto [target, dt] : { std::pair { kInf, 0.1 }, { kNaN, 0.1 }, { 2.0, kInf }, { 2.0, -1.0 }, { 2.0, 0.0 } }) {
        Spring1D spring { 1, 0.5 };
        EXPECT_EQ(spring.glide(target, dt), 1) << target << " " << dt;
        EXPECT_EQ(spring.velocity, 0.5);
    }
}

TEST(GlideSprings, Spring1DCountsAtMostAQuarterSecond)
{
    Spring1D spring { 1, 0 };
    spring.glide(1.4, 0.25);
    EXPECT_NEAR(spring.value, 1.2435, 5e-4);
    EXPECT_NEAR(spring.velocity, 0.846, 5e-3);

    Spring1D capped { 1, 0 };
    capped.glide(1.4, 10);
    EXPECT_EQ(capped.value, spring.value);
    EXPECT_EQ(capped.velocity, spring.velocity);
}
