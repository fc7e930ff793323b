#include "edit/ZoomCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ZoomBlock block(double start, double end, double scale, double x, double y, std::optional<QString> style = std::nullopt)
{
    return ZoomBlock { QUuid::createUuid(), start, end, x, y, scale, ZoomBlock::Origin::mark(), std::move(style) };
}

void expectState(const ZoomState& got, const ZoomState& want, const std::string& where)
{
    EXPECT_NEAR(got.scale, want.scale, 1e-9) << where;
    EXPECT_NEAR(got.centerX, want.centerX, 1e-9) << where;
    EXPECT_NEAR(got.centerY, want.centerY, 1e-9) << where;
}

const ZoomState neutral { 1, 0.5, 0.5 };
} // namespace

TEST(ZoomCurve, NoBlocksIsNeutralEverywhere)
{
    const ZoomCurve curve { {}, ZoomStyle::bouncy };
    for (double t : { -1.0, 0.0, 3.5, kNaN, kInf })
        EXPECT_EQ(curve.state(t), neutral);
}

TEST(ZoomCurve, SmoothBlockEasesInAndOut)
{
    const ZoomCurve curve { { block(2, 4, 2, 0.2, 0.8) }, ZoomStyle::smooth };
    struct Case {
        double t;
        ZoomState state;
    };
    const std::vector<Case> cases {
        { 1.0, neutral },
        { 1.55, neutral },
        { 1.775, { 1.5, 0.35, 0.65 } },
        { 2, { 2, 0.2, 0.8 } },
        { 3, { 2, 0.2, 0.8 } },
        { 4, { 2, 0.2, 0.8 } },
        { 4.225, { 1.5, 0.35, 0.65 } },
        { 4.45, neutral },
        { 5, neutral },
        { kNaN, neutral },
        { kInf, neutral },
        { -kInf, neutral },
    };
    for (const auto& c : cases)
        expectState(curve.state(c.t), c.state, "t = " + std::to_string(c.t));
}

TEST(ZoomCurve, CutStyleJumpsAtTheBlockEdges)
{
    const ZoomCurve curve { { block(2, 4, 2, 0.2, 0.8) }, ZoomStyle::cut };
    EXPECT_EQ(curve.state(1.99), neutral);
    EXPECT_EQ(curve.state(4.01), neutral);
    EXPECT_EQ(curve.state(2), (ZoomState { 2, 0.2, 0.8 }));
    EXPECT_EQ(curve.state(4), (ZoomState { 2, 0.2, 0.8 }));
}

// Weights at the start, middle and end of each style's ramp: easing in (progress p), and
// easing out (progress q), read back through the scale of a scale-2 block (weight = scale - 1).
TEST(ZoomCurve, EveryStyleEasesOverItsRamp)
{
    struct Case {
        ZoomStyle style;
        double ramp;
        double inMiddle; // weight at p = 0.5
        double outMiddle; // weight at q = 0.5
    };
    const double sHalf = 0.5;
    const double bHalf = 1 + 2.70158 * -0.125 + 1.70158 * 0.25;
    const double xHalf = (1 - std::exp2(-5.0)) / 0.9990234375;
    const double dHalf = (std::exp(-2.25) - 0.011108996538242306) / 0.9888910034617577;
    const std::vector<Case> cases {
        { ZoomStyle::smooth, 0.45, sHalf, 1 - sHalf },
        { ZoomStyle::snappy, 0.28, sHalf, 1 - sHalf },
        { ZoomStyle::glide, 0.7, sHalf, 1 - sHalf },
        { ZoomStyle::bouncy, 0.55, bHalf, 1 - std::min(bHalf, 1.0) },
        { ZoomStyle::instant, 0.12, sHalf, 1 - sHalf },
        { ZoomStyle::linear, 0.4, 0.5, 0.5 },
        { ZoomStyle::whip, 0.5, xHalf, 1 - xHalf },
        { ZoomStyle::spring, 0.75, 1 - dHalf * std::cos(12.566370614359172 * 0.5), dHalf },
        { ZoomStyle::drift, 1.15, 0.5, 0.5 },
    };
    const double start = 10;
    const double end = 12;
    for (const auto& c : cases) {
        const ZoomCurve curve { { block(start, end, 2, 0.5, 0.5) }, c.style };
        const std::string name = rawValue(c.style).toStdString();
        const auto weight = [&](double t) { return curve.state(t).scale - 1; };
        EXPECT_EQ(curve.state(start - c.ramp), neutral) << name << " ramp start";
        EXPECT_NEAR(weight(start - c.ramp / 2), c.inMiddle, 1e-9) << name << " ramp-in middle";
        EXPECT_NEAR(weight(start - 1e-9), 1, 1e-6) << name << " ramp-in end";
        EXPECT_NEAR(weight(end + 1e-9), 1, 1e-6) << name << " ramp-out start";
        const double outMiddle = weight(end + c.ramp / 2);
        if (c.outMiddle > 0)
            EXPECT_NEAR(outMiddle, c.outMiddle, 1e-9) << name << " ramp-out middle";
        else
            EXPECT_EQ(outMiddle, 0) << name << " ramp-out middle";
        EXPECT_NEAR(weight(end + c.ramp), 0, 1e-12) << name << " ramp-out end";
        EXPECT_EQ(curve.state(end + c.ramp + 1e-9), neutral) << name << " after the ramp";
        EXPECT_EQ(curve.state(start - c.ramp - 0.01), neutral) << name << " before the ramp";
    }
}

TEST(ZoomCurve, BouncyAndSpringOvershootWhileEasingIn)
{
    // 0.8 into bouncy's 0.55 s ramp: the weight exceeds 1, so no neutral centre is blended in.
    const ZoomCurve bouncy { { block(2, 4, 2, 0.2, 0.8) }, ZoomStyle::bouncy };
    const ZoomState s = bouncy.state(1.89);
    EXPECT_NEAR(s.scale, 2.04645056, 1e-9);
    EXPECT_NEAR(s.centerX, 0.2, 1e-12);
    EXPECT_NEAR(s.centerY, 0.8, 1e-12);

    // Spring swings past the zoom twice on the way in; the peak lies well above the scale.
    const ZoomCurve spring { { block(2, 4, 2, 0.2, 0.8) }, ZoomStyle::spring };
    double peak = 0;
    for (double t = 1.25; t < 2; t += 0.001)
        peak = std::max(peak, spring.state(t).scale);
    EXPECT_GT(peak, 2.2);
    // Easing out never overshoots: weights are capped at 1.
    for (double t = 4; t < 5; t += 0.01) {
        EXPECT_LE(spring.state(t).scale, 2 + 1e-12) << t;
        EXPECT_LE(bouncy.state(t).scale, 2 + 1e-12) << t;
    }
}

TEST(ZoomCurve, OverlappingAndAdjacentBlocksBlendCentresAndKeepTheLargestScale)
{
    // Both fully in: the largest scale, the equal-weight centre.
    const ZoomCurve both { { block(0, 5, 1.5, 0.2, 0.2), block(1, 4, 2, 0.8, 0.8) }, ZoomStyle::smooth };
    EXPECT_EQ(both.state(2), (ZoomState { 2, 0.5, 0.5 }));

    // Adjacent: as the first eases out the second eases in; at the seam both weigh 1.
    const ZoomCurve adjacent { { block(0, 2, 2, 0.2, 0.2), block(2, 4, 1.5, 0.8, 0.6) }, ZoomStyle::smooth };
    expectState(adjacent.state(2), { 2, 0.5, 0.4 }, "seam");
    // Half-way out of the first (weight 0.5) while the second is fully in: no neutral fill.
    expectState(adjacent.state(2.225), { 1.5, (0.5 * 0.2 + 0.8) / 1.5, (0.5 * 0.2 + 0.6) / 1.5 }, "easing out");
    expectState(adjacent.state(3), { 1.5, 0.8, 0.6 }, "the first has eased out");

    // A ramp-out and a ramp-in that meet: weights 0.5 + 0.5, centre the average, largest scale.
    const ZoomCurve gap { { block(0, 1, 2, 0.2, 0.2), block(1.45, 3, 3, 0.8, 0.8) }, ZoomStyle::smooth };
    expectState(gap.state(1.225), { 2, 0.5, 0.5 }, "mid gap");

    // Scale below 1 never zooms out; its centre still pulls.
    const ZoomCurve small { { block(0, 1, 0.5, 0.1, 0.9) }, ZoomStyle::smooth };
    expectState(small.state(0.5), { 1, 0.1, 0.9 }, "scale below one");
}

TEST(ZoomCurve, BlockStyleOverridesTheCurveStyle)
{
    // "whip" eases over 0.5 s inside a smooth curve: 0.4 s before the start is still easing.
    const ZoomCurve whip { { block(2, 4, 2, 0.5, 0.5, QStringLiteral("whip")) }, ZoomStyle::smooth };
    EXPECT_GT(whip.state(1.6).scale, 1);
    EXPECT_EQ(whip.state(1.5), neutral);
    // A style this version does not know falls back to the curve's style.
    const ZoomCurve unknown { { block(2, 4, 2, 0.5, 0.5, QStringLiteral("Whip")) }, ZoomStyle::smooth };
    EXPECT_EQ(unknown.state(1.5), neutral);
    EXPECT_NEAR(unknown.state(1.775).scale, 1.5, 1e-9);
    // A block styled "cut" inside a smooth curve never ramps.
    const ZoomCurve cut { { block(2, 4, 2, 0.5, 0.5, QStringLiteral("cut")) }, ZoomStyle::smooth };
    EXPECT_EQ(cut.state(1.99), neutral);
}

TEST(ZoomCurve, ReversedAndNaNBlocksNeverShow)
{
    const ZoomCurve curve { { block(4, 2, 2, 0.2, 0.8), block(kNaN, 3, 2, 0.2, 0.8), block(1, kNaN, 2, 0.2, 0.8) },
        ZoomStyle::smooth };
    for (double t = 0; t < 6; t += 0.05)
        EXPECT_EQ(curve.state(t), neutral) << t;
}
