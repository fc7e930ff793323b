// The kit's springs sampled: bounce overshoots visibly, sheet and snap barely, and the
// easing the views animate with follows the motion and ends at rest.

#include "design/PrototypeSpring.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Surfaces;

namespace
{

double peak(const DampedSpring& s)
{
    double most = 0;
    for (int i = 0; i <= 2000; ++i)
        most = std::max(most, s.value(s.settlingSeconds() * i / 2000.0));
    return most;
}

} // namespace

TEST(PrototypeSpring, ValuesOfTheNamedSprings)
{
    EXPECT_EQ(PrototypeSpring::sheet().response, 0.42);
    EXPECT_EQ(PrototypeSpring::sheet().dampingFraction, 0.86);
    EXPECT_EQ(PrototypeSpring::bounce().response, 0.46);
    EXPECT_EQ(PrototypeSpring::bounce().dampingFraction, 0.56);
    EXPECT_EQ(PrototypeSpring::snap().response, 0.3);
    EXPECT_EQ(PrototypeSpring::snap().dampingFraction, 0.84);
    EXPECT_EQ(PrototypeSpring::press().response, 0.24);
    EXPECT_EQ(PrototypeSpring::press().dampingFraction, 0.62);
    EXPECT_EQ(PrototypeSpring::pressIn().seconds, 0.11);
    EXPECT_EQ(PrototypeSpring::switchKnob().c1, QPointF(0.3, 1.45));
}

TEST(PrototypeSpring, Overshoot)
{
    const struct {
        const char* name;
        const DampedSpring& spring;
        double low, high;
    } table[] = {
        { "bounce", PrototypeSpring::bounce(), 1.10, 1.14 }, // about 12 %
        { "sheet", PrototypeSpring::sheet(), 1.0, 1.01 },
        { "snap", PrototypeSpring::snap(), 1.0, 1.01 },
        { "press", PrototypeSpring::press(), 1.05, 1.10 },
    };
    for (const auto& row : table) {
        const double p = peak(row.spring);
        EXPECT_GT(p, row.low) << row.name;
        EXPECT_LT(p, row.high) << row.name;
    }
    EXPECT_LT(PrototypeSpring::snap().settlingSeconds(), PrototypeSpring::sheet().settlingSeconds());
}

TEST(PrototypeSpring, SampledMotion)
{
    const DampedSpring& bounce = PrototypeSpring::bounce();
    EXPECT_EQ(bounce.value(0), 0);
    EXPECT_EQ(bounce.value(-1), 0);
    // Past the settling time the motion stays within a thousandth of rest.
    for (double t = bounce.settlingSeconds(); t < 3; t += 0.01)
        EXPECT_NEAR(bounce.value(t), 1.0, 0.001) << t;
    EXPECT_NEAR(bounce.settlingSeconds(), 0.93, 0.05);
    EXPECT_EQ(bounce.eased(1), 1.0);
    EXPECT_EQ(bounce.eased(0), 0.0);

    // The easing curve that views use follows the sampled spring closely.
    for (const DampedSpring* s : { &PrototypeSpring::sheet(), &bounce, &PrototypeSpring::snap() }) {
        const QEasingCurve curve = s->easingCurve();
        for (int i = 0; i <= 50; ++i) {
            const double p = i / 50.0;
            EXPECT_NEAR(curve.valueForProgress(p), s->eased(p), 0.01) << p;
        }
        const QVariantList spline = s->bezierSpline();
        ASSERT_EQ(spline.size() % 3, 0);
        EXPECT_EQ(spline.last().toPointF(), QPointF(1, 1));
    }
    // Asking for a finer spline than Qt's easing can hold gives the finest it can.
    EXPECT_EQ(bounce.bezierSpline(200).size(), 3 * DampedSpring::kMostPieces);
    EXPECT_NEAR(bounce.easingCurve(200).valueForProgress(0.3), bounce.eased(0.3), 0.01);
}
