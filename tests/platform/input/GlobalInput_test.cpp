// kivo-test-needs: display
//
// Pointer moves of the whole display as xdotool makes them, and none while the
// pointer is over one of Kivo's own windows.

#include "platform/input/GlobalInput.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QWindow>

using platform::input::GlobalInput;

namespace
{

// xdotool's absolute move warps the pointer, which makes no raw event (as no mouse
// does): the last pixel is a relative move, as a mouse makes it.
void moveTo(int x, int y)
{
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mousemove", QString::number(x - 1), QString::number(y - 1) }), 0);
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mousemove_relative", "--", "1", "1" }), 0);
}

} // namespace

TEST(GlobalInput, MovesOfOtherWindowsOnly)
{
    KIVO_REQUIRE_DISPLAY();
    auto input = GlobalInput::shared();
    ASSERT_TRUE(input.has_value()) << input.error().toStdString();

    QWindow own;
    own.setFlags(Qt::Window | Qt::FramelessWindowHint);
    own.setGeometry(300, 300, 200, 200);
    own.show();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return own.isExposed(); }));

    std::vector<QPointF> moves;
    const int token = (*input)->addMotionMonitor([&](QPointF at) { moves.push_back(at); });
    ASSERT_GT(token, 0);

    moveTo(40, 50);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !moves.empty() && moves.back() == QPointF(40, 50); }));

    // Over Kivo's own window: the moves are not reported.
    moveTo(350, 350);
    moveTo(360, 370);
    kivo::test::waitUntil([] { return false; }, 300);
    for (const QPointF& at : moves)
        EXPECT_FALSE(QRectF(300, 300, 200, 200).contains(at)) << at.x() << "," << at.y();

    // Out again, and a drag with the button held is a move too.
    moveTo(600, 100);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return moves.back() == QPointF(600, 100); }));
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mousedown", "1" }), 0);
    moveTo(620, 140);
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mouseup", "1" }), 0);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return moves.back() == QPointF(620, 140); }));

    // Removed: no more calls.
    (*input)->removeMonitor(token);
    const size_t seen = moves.size();
    moveTo(10, 10);
    kivo::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(moves.size(), seen);
}
