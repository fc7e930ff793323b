// The window picker's rules: which listed windows can be picked, which one lies under the
// pointer, the label of its pill, and where its highlight falls in the picker's panel.

#include "ui/recording/WindowPicker.h"

#include <gtest/gtest.h>

using namespace Surfaces;
using platform::screen::ShareableWindow;

namespace
{

constexpr qint64 kOwnPID = 4242;

ShareableWindow listed(quint32 id, QRectF frame, QString title = "Doc", QString app = "Editor", qint64 pid = 77)
{
    ShareableWindow window;
    window.windowID = id;
    window.frame = frame;
    window.title = std::move(title);
    window.applicationName = std::move(app);
    window.processID = pid;
    return window;
}

} // namespace

TEST(WindowPickMath, WhichWindowsCanBePicked)
{
    struct Row {
        const char* name;
        ShareableWindow window;
        bool pickable;
    };
    ShareableWindow desktop = listed(9, QRectF(0, 0, 1920, 1080));
    desktop.isDesktop = true;
    ShareableWindow toolbar = listed(10, QRectF(0, 0, 400, 300));
    toolbar.isNormalOrDialog = false;
    const std::vector<Row> rows {
        { "an ordinary window", listed(1, QRectF(10, 10, 400, 300)), true },
        { "121 x 91 is big enough", listed(2, QRectF(10, 10, 121, 91)), true },
        { "120 wide is too narrow", listed(3, QRectF(10, 10, 120, 300)), false },
        { "90 high is too low", listed(4, QRectF(10, 10, 300, 90)), false },
        { "Kivo's own window", listed(5, QRectF(10, 10, 400, 300), "Kivo", "kivo", kOwnPID), false },
        { "a window naming no process stays", listed(6, QRectF(10, 10, 400, 300), "Doc", "Editor", 0), true },
        { "not among the recordable ids", listed(7, QRectF(10, 10, 400, 300)), false },
        { "the desktop", desktop, false },
        { "not an ordinary window", toolbar, false },
        { "no size", listed(11, QRectF()), false },
    };
    const std::set<quint32> recordable { 1, 2, 3, 4, 5, 6, 9, 10, 11 };
    for (const Row& row : rows) {
        const auto picked = WindowPickMath::pickable({ row.window }, kOwnPID, recordable);
        EXPECT_EQ(picked.size(), row.pickable ? 1u : 0u) << row.name;
    }
    // The size test is in points: at two root pixels a point, 242 x 182 pixels pass and
    // 240 x 182 do not.
    EXPECT_EQ(WindowPickMath::pickable({ listed(1, QRectF(0, 0, 242, 182)) }, kOwnPID, recordable, 2).size(), 1u);
    EXPECT_TRUE(WindowPickMath::pickable({ listed(1, QRectF(0, 0, 240, 182)) }, kOwnPID, recordable, 2).empty());
}

TEST(WindowPickMath, TheListKeepsItsOrderAndCarriesFramesAndLabels)
{
    const std::vector<ShareableWindow> frontFirst {
        listed(3, QRectF(50, 60, 500, 400), "Inbox", "Mail"),
        listed(8, QRectF(0, 0, 100, 50)), // too small: left out
        listed(1, QRectF(0, 0, 800, 600), "Notes", "Notes"),
    };
    const auto picked = WindowPickMath::pickable(frontFirst, kOwnPID, { 1, 3, 8 });
    const std::vector<PickableWindow> expected {
        { 3, QRectF(50, 60, 500, 400), QStringLiteral("Mail · Inbox") },
        { 1, QRectF(0, 0, 800, 600), QStringLiteral("Notes") },
    };
    EXPECT_EQ(picked, expected);
    EXPECT_TRUE(WindowPickMath::pickable({}, kOwnPID, { 1 }).empty());
}

TEST(WindowPickMath, TheLabelOfThePill)
{
    struct Row {
        QString owner, name, label;
    };
    const std::vector<Row> rows {
        { "Mail", "Inbox", QStringLiteral("Mail \u00B7 Inbox") },
        { "Notes", "Notes", "Notes" },
        { "Notes", "", "Notes" },
        { "", "Untitled", "Untitled" },
        { "", "", "" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(WindowPickMath::label(row.owner, row.name), row.label)
            << row.owner.toStdString() << "/" << row.name.toStdString();
}

TEST(WindowPickMath, TheWindowUnderThePointer)
{
    // Front first: the small window lies over the big one.
    const std::vector<PickableWindow> windows {
        { 2, QRectF(300, 200, 200, 150), "front" },
        { 1, QRectF(100, 100, 600, 400), "back" },
    };
    struct Row {
        const char* name;
        QPointF at;
        std::optional<quint32> id;
    };
    const std::vector<Row> rows {
        { "in the overlap, the front one", { 350, 250 }, 2 },
        { "the back one beside the front one", { 150, 150 }, 1 },
        { "the left and top edges are in", { 300, 200 }, 2 },
        { "the right edge of the front one is out", { 500, 250 }, 1 },
        { "the bottom edge of the front one is out", { 350, 350 }, 1 },
        { "the right edge of the back one is out", { 700, 150 }, std::nullopt },
        { "the bottom edge of the back one is out", { 150, 500 }, std::nullopt },
        { "off every window", { 20, 20 }, std::nullopt },
    };
    for (const Row& row : rows) {
        const auto found = WindowPickMath::window(row.at, windows);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, row.id) << row.name;
    }
    EXPECT_FALSE(WindowPickMath::window({ 10, 10 }, {}).has_value());

    // A window that cannot be picked is not in the list and so shields nothing behind it.
    std::vector<ShareableWindow> frontFirst { listed(5, QRectF(300, 200, 200, 150), "Kivo", "kivo", kOwnPID),
        listed(1, QRectF(100, 100, 600, 400)) };
    const auto pickable = WindowPickMath::pickable(frontFirst, kOwnPID, { 1, 5 });
    const auto under = WindowPickMath::window({ 350, 250 }, pickable);
    ASSERT_TRUE(under.has_value());
    EXPECT_EQ(under->id, 1u);
}

TEST(WindowPickMath, WhereTheHighlightFallsInThePanel)
{
    struct Row {
        const char* name;
        QRectF frame; // root pixels
        QRect panel; // logical pixels
        double scale;
        QRectF rect;
    };
    const std::vector<Row> rows {
        { "a panel at the origin", { 100, 80, 400, 300 }, { 0, 0, 1920, 1048 }, 1, { 100, 80, 400, 300 } },
        { "a panel under a top bar", { 100, 80, 400, 300 }, { 0, 32, 1920, 1048 }, 1, { 100, 48, 400, 300 } },
        { "a second monitor on the right", { 2000, 100, 400, 300 }, { 1920, 0, 1280, 1024 }, 1, { 80, 100, 400, 300 } },
        { "a window reaching off the panel keeps its whole frame", { -50, -20, 400, 300 }, { 0, 0, 1920, 1080 }, 1,
            { -50, -20, 400, 300 } },
        { "two root pixels a point", { 200, 160, 800, 600 }, { 0, 16, 960, 524 }, 2, { 100, 64, 400, 300 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(WindowPickMath::highlightRect(row.frame, row.panel, row.scale), row.rect) << row.name;
}
