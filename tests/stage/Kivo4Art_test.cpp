#include "stage/Kivo4Backdrops.h"
#include "stage/Kivo4Pointer.h"

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

TEST(Kivo4Backdrops, ArtTableKnowsSixExactNames)
{
    for (const char* name : { "dawn", "lagoon", "meadow", "ember", "graphite", "paper" })
        EXPECT_TRUE(Kivo4Backdrops::art(QString::fromLatin1(name))) << name;
    for (const char* name : { "desk", "Dawn", "" })
        EXPECT_FALSE(Kivo4Backdrops::art(QString::fromLatin1(name))) << name;
    const auto graphite = Kivo4Backdrops::art("graphite");
    ASSERT_EQ(graphite->glows.size(), 1u);
    EXPECT_EQ(graphite->glows[0].y, -0.1);
    EXPECT_EQ(graphite->angle, 180);
    EXPECT_EQ(Kivo4Backdrops::art("dawn")->stops.size(), 3u);
}

TEST(Kivo4Backdrops, GradientFollowsTheCssAngle)
{
    const Kivo4Backdrops::Art diagonal { 135, { { 0, 0xFF0000 }, { 1, 0x0000FF } }, {} };
    const auto image = Kivo4Backdrops::image(diagonal, QSizeF(1920, 1080));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1920, 1080));
    // From above left to below right: the corners show the first and the last stop.
    EXPECT_GE(image->pixelColor(0, 0).red(), 253);
    EXPECT_GE(image->pixelColor(1919, 1079).blue(), 253);
    const QColor middle = image->pixelColor(960, 540);
    EXPECT_NEAR(middle.red(), 128, 3);
    EXPECT_NEAR(middle.blue(), 128, 3);
    // The other two corners lie as far before the middle as after it.
    EXPECT_NEAR(image->pixelColor(1919, 0).red() + image->pixelColor(0, 1079).red(), 255, 3);
    EXPECT_LT(image->pixelColor(1919, 0).red(), 128);

    const Kivo4Backdrops::Art down { 180, { { 0, 0x00FF00 }, { 1, 0x000000 } }, {} };
    const auto straight = Kivo4Backdrops::image(down, QSizeF(300, 100));
    EXPECT_GE(straight->pixelColor(0, 0).green(), 250);
    EXPECT_EQ(straight->pixelColor(0, 0), straight->pixelColor(299, 0));
    EXPECT_LE(straight->pixelColor(150, 99).green(), 4);

    // A glow lies over the gradient, strongest at its centre, nothing beyond its radii.
    const Kivo4Backdrops::Art glowing { 180, { { 0, 0x000000 }, { 1, 0x000000 } },
        { { 0.5, 0.5, 0.25, 0.25, { 255, 255, 255 }, 1 } } };
    const auto glow = Kivo4Backdrops::image(glowing, QSizeF(400, 400));
    EXPECT_GE(glow->pixelColor(200, 200).red(), 250);
    EXPECT_EQ(glow->pixelColor(200, 310).red(), 0);
    EXPECT_EQ(glow->pixelColor(10, 10).red(), 0);

    EXPECT_EQ(Kivo4Backdrops::image(diagonal, QSizeF(0.4, 0.4))->size(), QSize(1, 1));
    EXPECT_FALSE(Kivo4Backdrops::image(diagonal, QSizeF(std::numeric_limits<double>::infinity(), 10)));
}

TEST(Kivo4Pointer, SpriteSizeAndTip)
{
    const struct {
        double u;
        QSize size;
        QPointF tip;
    } cases[] = { { 1, { 32, 36 }, { 7.2, 29.6 } }, { 2.5, { 80, 90 }, { 18, 74 } } };
    for (const auto& c : cases) {
        const auto sprite = Kivo4Pointer::sprite(c.u);
        EXPECT_EQ(sprite.image.size(), c.size) << c.u;
        EXPECT_NEAR(sprite.tip.x(), c.tip.x(), 1e-9);
        EXPECT_NEAR(sprite.tip.y(), c.tip.y(), 1e-9);
    }
    // Just inside the tip the arrow is drawn; the far corner holds at most a shadow.
    const auto big = Kivo4Pointer::sprite(4);
    const QPoint tip(int(big.tip.x()), big.image.height() - int(big.tip.y()));
    EXPECT_GT(big.image.pixelColor(tip + QPoint(3, 8)).alpha(), 200);
    EXPECT_EQ(big.image.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(big.image.pixelColor(127, 2).alpha(), 0);
}

TEST(Kivo4Pointer, PixelsPerUnit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double contentScale, zoom, press, expected;
    } cases[] = {
        { 1, 1, 0, 1.3 },
        { 1, 1, 1, 1.092 },
        { 1, 1, 3, 1.092 },
        { 1, 0, 0, 1.3 },
        { 1, nan, 0, 1.3 },
        { 1, 2.5, 0, 3.25 },
        { 2, 1, nan, 2.6 },
        { -1, 1, 0, 0 },
        { nan, 1, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Kivo4Pointer::pointerPixelsPerUnit(c.contentScale, c.zoom, c.press), c.expected, 1e-12)
            << c.contentScale << " " << c.zoom << " " << c.press;
}
