// The icon table: its order, raw values and parsed elements, and how an icon scales
// its lines; the portrait's placement.

#include "design/Kivo4Icon.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Surfaces;
using Kivo4Icon::Glyph;

namespace
{

// The summed coverage of a white drawing on transparent ground, in pixels.
double ink(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

QImage drawn(Glyph glyph, int size, double stroke)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Kivo4Icon::paint(p, glyph, QRectF(0, 0, size, size), stroke, Qt::white);
    return image;
}

} // namespace

TEST(Kivo4Icon, GlyphOrderAndRawValues)
{
    const char* order[]
        = { "check", "x", "chevL", "chevR", "rec", "stopSq", "mic", "live", "share", "scissors", "zoomIn", "blurG",
              "cc", "trash", "undo", "wand", "fast", "search", "play", "ring", "spot", "keyboard", "person", "star",
              "info", "iphone", "photo", "aspectW", "aspectT", "aspectS", "pause", "chevD", "lock", "gear", "sparkle",
              "globe", "mail", "micOff", "video", "videoOff", "display", "window", "area", "folder", "warn", "hand" };
    ASSERT_EQ(Kivo4Icon::allCases().size(), std::size(order));
    ASSERT_EQ(std::size(order), 46u);
    for (size_t i = 0; i < std::size(order); ++i) {
        const Glyph g = Kivo4Icon::allCases()[i];
        EXPECT_EQ(Kivo4Icon::rawValue(g), order[i]);
        EXPECT_EQ(Kivo4Icon::fromRawValue(order[i]), g);
        EXPECT_FALSE(Kivo4Icon::table().value(g).empty()) << order[i];
    }
    EXPECT_EQ(Kivo4Icon::fromRawValue("chevD"), Glyph::chevD);
    EXPECT_EQ(Kivo4Icon::fromRawValue("chevron"), std::nullopt);
    EXPECT_EQ(Kivo4Icon::fromRawValue("CHECK"), std::nullopt);
    EXPECT_EQ(Kivo4Icon::table().size(), 46);
}

TEST(Kivo4Icon, GivenGlyphsReadAsWritten)
{
    EXPECT_EQ(Kivo4Icon::markup(Glyph::check), R"(<path d="M5.2 12.6l4.3 4.3L18.8 7.4"/>)");
    const struct {
        Glyph glyph;
        size_t elements;
        int filled, stroked, dashed;
    } table[] = {
        { Glyph::check, 1, 0, 1, 0 }, { Glyph::rec, 1, 1, 0, 0 }, { Glyph::live, 2, 1, 1, 0 },
        { Glyph::undo, 2, 0, 2, 0 }, { Glyph::spot, 2, 0, 2, 1 }, { Glyph::pause, 2, 2, 0, 0 },
        { Glyph::globe, 2, 0, 2, 0 }, { Glyph::area, 2, 0, 2, 0 },
        { Glyph::window, 4, 2, 4, 0 }, // the dots are filled and, lacking stroke="none", outlined
    };
    for (const auto& row : table) {
        const auto& elements = Kivo4Icon::table().value(row.glyph);
        ASSERT_EQ(elements.size(), row.elements) << Kivo4Icon::rawValue(row.glyph).toStdString();
        int filled = 0, stroked = 0, dashed = 0;
        for (const auto& e : elements) {
            filled += e.fills;
            stroked += e.strokes;
            dashed += !e.dash.isEmpty();
        }
        EXPECT_EQ(filled, row.filled) << Kivo4Icon::rawValue(row.glyph).toStdString();
        EXPECT_EQ(stroked, row.stroked) << Kivo4Icon::rawValue(row.glyph).toStdString();
        EXPECT_EQ(dashed, row.dashed) << Kivo4Icon::rawValue(row.glyph).toStdString();
    }
    EXPECT_EQ(Kivo4Icon::table().value(Glyph::spot)[1].dash, (QList<double> { 2.2, 2.6 }));
    // The live glyph's arcs make four sub-paths in one path.
    EXPECT_EQ(Kivo4Icon::table().value(Glyph::live)[1].path.toSubpathPolygons().size(), 4);
    // Every glyph stays inside its 24-unit box.
    for (Glyph g : Kivo4Icon::allCases())
        for (const auto& e : Kivo4Icon::table().value(g)) {
            const QRectF r = e.path.boundingRect();
            EXPECT_TRUE(r.left() >= 0 && r.top() >= 0 && r.right() <= 24 && r.bottom() <= 24)
                << Kivo4Icon::rawValue(g).toStdString();
        }
}

TEST(Kivo4Icon, LinesScaleWithTheIcon)
{
    // At half the size the line is half as wide and half as long: a quarter of the ink.
    const double big = ink(drawn(Glyph::check, 48, 1.5));
    const double small = ink(drawn(Glyph::check, 24, 1.5));
    EXPECT_NEAR(small / big, 0.25, 0.03);
    // The rec disc has no outline: its ink is the disc's area, whatever the stroke.
    const double disc = ink(drawn(Glyph::rec, 24, 4));
    EXPECT_NEAR(disc, 3.14159 * 6.2 * 6.2, 3);
    EXPECT_EQ(disc, ink(drawn(Glyph::rec, 24, 0.5)));
    // The window's dots are outlined too, so a wider stroke makes them bigger.
    EXPECT_GT(ink(drawn(Glyph::window, 24, 2)), ink(drawn(Glyph::window, 24, 1)));
}

TEST(Kivo4Face, DrawsFromTheTopLeftAtTheSmallerSide)
{
    QImage image(60, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        Kivo4Face::paint(p, image.size());
    }
    // The backdrop fills the 60 x 60 square; nothing lies below the floor band's
    // bottom at 156 box units, 78 pixels.
    EXPECT_EQ(qAlpha(image.pixel(30, 10)), 255);
    for (int y = 79; y < 120; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}
