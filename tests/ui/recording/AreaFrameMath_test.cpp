// The area frame's and the area picker's geometry: drags of the body and the corners,
// the clamp to the screen, the starting rectangle, the size label, which corner a press
// grabs, and the rectangles handed on in global display coordinates.

#include "ui/recording/AreaFrameMath.h"
#include "ui/recording/AreaPicker.h"

#include <gtest/gtest.h>

using namespace Surfaces;
using AreaFrameMath::Handle;

namespace
{

std::string text(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(AreaFrameMath, DragsMoveTheBodyAndResizeByCornersWithinTheScreen)
{
    const QSizeF screen(1320, 825);
    const QRectF start(300, 150, 720, 450);
    struct Row {
        const char* name;
        std::optional<Handle> handle;
        QSizeF offset;
        QRectF expected;
    };
    const std::vector<Row> rows {
        { "body moves", std::nullopt, { 40, -20 }, { 340, 130, 720, 450 } },
        { "body stops at the left and below the top margin", std::nullopt, { -500, -500 }, { 0, 28, 720, 450 } },
        { "body stops touching the right and bottom edges", std::nullopt, { 1000, 1000 }, { 600, 375, 720, 450 } },
        { "se grows", Handle::se, { 100, 50 }, { 300, 150, 820, 500 } },
        { "se shrinks to the minimum and keeps its corner", Handle::se, { -1000, -1000 }, { 300, 150, 160, 100 } },
        { "nw moves its corner", Handle::nw, { 20, 10 }, { 320, 160, 700, 440 } },
        { "nw past the minimum width slides right", Handle::nw, { 700, 0 }, { 1000, 150, 160, 450 } },
        { "nw slides until it touches the right edge", Handle::nw, { 1000, 0 }, { 1160, 150, 160, 450 } },
        { "ne past the minimum height slides down", Handle::ne, { 0, 500 }, { 300, 650, 720, 100 } },
        { "ne moves the top and the right", Handle::ne, { 30, -40 }, { 300, 110, 750, 490 } },
        { "sw moves the left and the bottom", Handle::sw, { -30, 40 }, { 270, 150, 750, 490 } },
        { "wider than the screen is the screen from x 0", Handle::se, { 2000, 0 }, { 0, 150, 1320, 450 } },
        { "taller than the screen is H - 28 from y 28", Handle::nw, { 0, -2000 }, { 300, 28, 720, 797 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(text(AreaFrameMath::drag(start, row.handle, row.offset, screen)), text(row.expected)) << row.name;
}

TEST(AreaFrameMath, ClampAndStartingRectangle)
{
    struct Row {
        const char* name;
        std::optional<QRectF> start;
        std::optional<QRectF> remembered;
        QSizeF screen;
        QRectF expected;
    };
    const std::vector<Row> rows {
        { "default on 1320 x 825", std::nullopt, std::nullopt, { 1320, 825 }, { 300, 150, 720, 450 } },
        // (1440 - 785) / 2 = 327.5 rounds away from zero.
        { "default on 1440 x 900", std::nullopt, std::nullopt, { 1440, 900 }, { 328, 164, 785, 491 } },
        { "default on the test display", std::nullopt, std::nullopt, { 1920, 1080 }, { 437, 196, 1047, 589 } },
        { "remembered, unchanged", std::nullopt, QRectF(10, 40, 300, 200), { 1440, 900 }, { 10, 40, 300, 200 } },
        { "a start wins over the remembered", QRectF(50, 60, 400, 300), QRectF(10, 40, 300, 200), { 1440, 900 },
            { 50, 60, 400, 300 } },
        { "remembered wholly off a smaller screen is cut, then moved in", std::nullopt,
            QRectF(3000, 2000, 2000, 1500), { 1440, 900 }, { 0, 28, 1440, 872 } },
        { "remembered partly off is moved in", std::nullopt, QRectF(1300, 800, 400, 300), { 1440, 900 },
            { 1040, 600, 400, 300 } },
        { "too small grows to the minimum", QRectF(100, 100, 20, 10), std::nullopt, { 1440, 900 },
            { 100, 100, 160, 100 } },
        { "a screen smaller than the minimum wins", std::nullopt, std::nullopt, { 100, 100 }, { 0, 28, 100, 72 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(text(AreaFrameMath::startRect(row.start, row.remembered, row.screen)), text(row.expected))
            << row.name;
}

TEST(AreaFrameMath, LabelIsThePixelSize)
{
    struct Row {
        QRectF rect;
        double scale;
        const char* expected;
    };
    const std::vector<Row> rows {
        { { 0, 0, 720, 450 }, 1, "720 \u00D7 450" },
        { { 0, 0, 720, 450 }, 2, "1440 \u00D7 900" },
        { { 328, 164, 785, 491 }, 2, "1570 \u00D7 982" },
        // 320.5 rounds up, 200.5 too.
        { { 0, 0, 160.25, 100.25 }, 2, "321 \u00D7 201" },
        { { 0, 0, 10000, 5000 }, 2, "20000 \u00D7 10000" }, // no grouping separator
    };
    for (const Row& row : rows)
        EXPECT_EQ(AreaFrameMath::label(row.rect, row.scale), QString::fromUtf8(row.expected));
}

TEST(AreaFrameMath, APressNearACornerGrabsItElseTheBody)
{
    // The grip of a 720 x 450 frame: 8 points beyond it on every side.
    const QSizeF grip(736, 466);
    struct Row {
        const char* name;
        QPointF at;
        std::optional<Handle> expected;
    };
    const std::vector<Row> rows {
        { "10 inside the upper left corner", { 18, 18 }, Handle::nw },
        { "15 inside the upper left corner", { 23, 23 }, std::nullopt },
        { "8 outside the upper left corner", { 0, 0 }, Handle::nw },
        { "the middle of the top edge", { 368, 8 }, std::nullopt },
        { "the middle of the frame", { 368, 233 }, std::nullopt },
        { "near the upper right corner", { 735, 5 }, Handle::ne },
        { "near the lower left corner", { 3, 460 }, Handle::sw },
        { "near the lower right corner", { 720, 450 }, Handle::se },
    };
    for (const Row& row : rows)
        EXPECT_EQ(AreaFrameMath::grabbed(row.at, grip), row.expected) << row.name;
    EXPECT_EQ(AreaFrameMath::rawValue(Handle::sw), QStringLiteral("sw"));
}

TEST(AreaFrameMath, FrameSpaceBecomesGlobalAndRootPixels)
{
    // On the primary screen the frame's origin is its global origin.
    EXPECT_EQ(AreaFrameMath::toGlobal(QRectF(300, 150, 720, 450), QRect(0, 0, 1440, 900)),
        QRectF(300, 150, 720, 450));
    // A second screen 1080 high beside a primary 900 high, its bottom 200 below the
    // primary's: its top stands at y 20 of the root.
    EXPECT_EQ(AreaFrameMath::toGlobal(QRectF(300, 150, 720, 450), QRect(1440, 20, 1920, 1080)),
        QRectF(1740, 170, 720, 450));
    EXPECT_EQ(AreaFrameMath::toRootPixels(QRectF(300, 150, 720, 450), 2), QRectF(600, 300, 1440, 900));
}

TEST(AreaPicker, ADragBecomesAnAreaOnlyWhenBigEnough)
{
    const QRect primary(0, 0, 1440, 900);
    struct Row {
        const char* name;
        std::optional<QRectF> view;
        std::optional<QRect> screen;
        std::optional<QRectF> expected;
    };
    const std::vector<Row> rows {
        { "exactly 60 x 40", QRectF(10, 10, 60, 40), primary, QRectF(10, 10, 60, 40) },
        { "59.5 wide", QRectF(10, 10, 59.5, 100), primary, std::nullopt },
        { "39 high", QRectF(10, 10, 100, 39), primary, std::nullopt },
        { "a click", QRectF(), primary, std::nullopt },
        { "Esc", std::nullopt, primary, std::nullopt },
        { "no screen known", QRectF(10, 10, 100, 100), std::nullopt, std::nullopt },
        // A second display right of the primary, both 900 high: the drag from (10, 880)
        // to (110, 820) of its own points.
        { "on a second display", QRectF(10, 820, 100, 60), QRect(1440, 0, 1440, 900), QRectF(1450, 820, 100, 60) },
    };
    for (const Row& row : rows)
        EXPECT_EQ(AreaPicker::result(row.view, row.screen), row.expected) << row.name;
    // Either way round, the same rectangle.
    EXPECT_EQ(AreaPicker::dragged({ 110, 80 }, { 10, 20 }), QRectF(10, 20, 100, 60));
    EXPECT_EQ(AreaPicker::dragged({ 10, 20 }, { 110, 80 }), QRectF(10, 20, 100, 60));
    EXPECT_EQ(AreaPicker::dragged({ 110, 20 }, { 10, 80 }), QRectF(10, 20, 100, 60));
}
