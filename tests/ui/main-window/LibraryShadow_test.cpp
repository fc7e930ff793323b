// The library card's shadow picture, drawn once on the CPU for every card: the shape's
// coverage blurred as the design's blur effect weighs it, moved down, in the shadow's
// colour, fading out inside the margin drawn around the card.

#include "ui/main-window/qml/LibraryShadow.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using Surfaces::LibraryShadow;

TEST(LibraryShadow, BlurredShapeInTheShadowsColourMovedDownAndFadingOutInTheMargin)
{
    struct Case {
        QSize size;
        qreal radius;
        qreal offsetY;
        qreal blur;
    };
    const QColor colour = QColor::fromRgbF(0, 0, 0, 0.25);
    for (const Case c :
        { Case { { 275, 155 }, 10, 6, 9 }, Case { { 550, 310 }, 20, 12, 18 }, Case { { 40, 30 }, 4, 0, 2 } }) {
        const int margin = int(std::ceil(c.offsetY + c.blur)) + 2;
        const QImage shadow = LibraryShadow::draw(c.size, c.radius, colour, c.offsetY, c.blur, margin);
        const auto alpha = [&](int x, int y) { return qAlpha(shadow.pixel(x, y)); };
        const std::string name = std::to_string(c.size.width());
        ASSERT_EQ(shadow.size(), c.size + QSize(2 * margin, 2 * margin)) << name;
        // Under the middle of the shape: the colour itself, black at a quarter.
        const QRgb middle = shadow.pixel(shadow.width() / 2, shadow.height() / 2);
        EXPECT_NEAR(qAlpha(middle), 64, 1) << name;
        EXPECT_EQ(qRed(middle) + qGreen(middle) + qBlue(middle), 0) << name;
        // Nothing at the picture's edges: the margin holds the whole blur.
        for (int x = 0; x < shadow.width(); ++x) {
            EXPECT_EQ(alpha(x, 0), 0) << name << " x " << x;
            EXPECT_EQ(alpha(x, shadow.height() - 1), 0) << name << " x " << x;
        }
        // Soft: a pixel outside the shape's side, within the blur, still has some.
        if (c.blur >= 1)
            EXPECT_GT(alpha(margin - 1, shadow.height() / 2), 0) << name;
        // The same on the left and the right; moved down by the offset.
        const int y = shadow.height() / 2;
        EXPECT_EQ(alpha(margin - 2, y), alpha(shadow.width() - margin + 1, y)) << name;
        const int x = shadow.width() / 2;
        const int above = margin - 1;
        const int below = shadow.height() - margin;
        if (c.offsetY > 0)
            EXPECT_GT(alpha(x, below), alpha(x, above)) << name;
        else
            EXPECT_EQ(alpha(x, below), alpha(x, above)) << name;
    }
}
