// kivo-test-needs: display
// The window kinds under a window manager, in a program of their own so that the
// window manager is there before any window of the program was made.
#include "SurfaceTestRig.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;

TEST(SurfaceWindow, PanelsFloatOnEveryDesktopAndOverlaysStayOnTop)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is needed (scripts/setup)";
    XLook x;
    Helper wm(openbox, { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(waitUntil([&] { return x.supportingWm() != XCB_WINDOW_NONE; }, kEventCeiling));

    CountingController panel;
    panel.kind = SurfaceKind::panel;
    panel.show(false);
    const auto id = xcb_window_t(panel.window()->winId());
    ASSERT_TRUE(waitUntil([&] { return x.viewable(id); }, kEventCeiling));
    // What the window manager keeps: on every desktop (openbox shows sticky that way),
    // above the others, off the task bar and the pager.
    for (const char* state : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE" })
        EXPECT_TRUE(waitUntil([&] { return x.hasState(id, state); })) << state;
    EXPECT_EQ(x.cardinals(id, "_NET_WM_DESKTOP"), std::vector<uint32_t> { 0xFFFFFFFF });

    // Hidden and shown again, it comes back with its states.
    panel.close();
    ASSERT_TRUE(waitUntil([&] { return !x.viewable(id); }));
    // The window manager drops a withdrawn window's states when it gets to the unmap; a
    // showing before that would see its fresh states dropped with the old ones.
    waitUntil([&] { return !x.hasState(id, "_NET_WM_STATE_ABOVE"); });
    panel.show(false);
    ASSERT_TRUE(waitUntil([&] { return x.viewable(id); }, kEventCeiling));
    for (const char* state : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE" })
        EXPECT_TRUE(waitUntil([&] { return x.hasState(id, state); })) << state;

    CountingController overlay;
    overlay.kind = SurfaceKind::overlay;
    overlay.show(false);
    const auto overlayId = xcb_window_t(overlay.window()->winId());
    ASSERT_TRUE(waitUntil([&] { return x.viewable(overlayId); }, kEventCeiling));

    // Another app's window comes to the front: the overlay rises above it again.
    CountingController other;
    other.show(true);
    ASSERT_TRUE(waitUntil([&] { return x.viewable(xcb_window_t(other.window()->winId())); }, kEventCeiling));
    const xcb_window_t otherFrame = x.topLevel(xcb_window_t(other.window()->winId()));
    other.window()->raise();
    other.window()->requestActivate();
    EXPECT_TRUE(waitUntil([&] {
        const auto order = x.stacking();
        const auto o = std::find(order.begin(), order.end(), overlayId);
        const auto f = std::find(order.begin(), order.end(), otherFrame);
        return o != order.end() && f != order.end() && o > f;
    }));
    EXPECT_TRUE(waitUntil([&] { return x.stacking().back() == overlayId; }));
}

