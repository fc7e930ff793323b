// kivo-test-needs: display
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/SurfaceWindowController.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRegion>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using kivo::test::kEventCeiling;
using Surfaces::DesktopWatch;
#include "SurfaceTestRig.h"

TEST(SurfaceWindow, OneWindowForEveryPresentAndOneDidClosePerWayOut)
{
    // Kivo lives in the tray: closing its last window does not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    CountingController controller;
    controller.close();
    EXPECT_EQ(controller.didCloses, 1) << "a surface never shown still tells it went away";
    EXPECT_EQ(controller.window(), nullptr);

    controller.show();
    QQuickWindow* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownOnScreen(window));
    controller.show();
    EXPECT_EQ(controller.makes, 1);
    EXPECT_EQ(controller.willShows, 2);
    EXPECT_EQ(controller.window(), window);

    // The app closes it.
    controller.close();
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(controller.didCloses, 2);

    // The person closes it through the window manager.
    controller.show();
    ASSERT_TRUE(shownOnScreen(window));
    XLook x;
    x.askToClose(xcb_window_t(window->winId()));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.didCloses, 3);

    // The same window object comes back, and goes away again by the app's road once.
    controller.show();
    EXPECT_EQ(controller.window(), window);
    ASSERT_TRUE(shownOnScreen(window));
    controller.close();
    EXPECT_EQ(controller.didCloses, 4);
    EXPECT_EQ(controller.makes, 1);
}

TEST(SurfaceWindow, TheCompositorsComingAndGoingPicksAlphaOrAShape)
{
    const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    ASSERT_FALSE(xcompmgr.isEmpty()) << "xcompmgr is needed (scripts/setup)";
    DesktopWatch& watch = DesktopWatch::shared();
    EXPECT_FALSE(watch.compositing());

    QWindow window;
    const QRegion round(QRect(0, 0, 100, 100), QRegion::Ellipse);
    Surfaces::followShape(window, round);
    EXPECT_EQ(window.mask(), round) << "without a compositor: hard edges";

    {
        Helper compositor(xcompmgr);
        EXPECT_TRUE(waitUntil([&] { return watch.compositing(); }, kEventCeiling));
        EXPECT_TRUE(window.mask().isEmpty()) << "with one: clear pixels show through";
    }
    EXPECT_TRUE(waitUntil([&] { return !watch.compositing(); }, kEventCeiling));
    EXPECT_EQ(window.mask(), round);
}

TEST(SurfaceWindow, AClickThroughSurfaceLetsClicksReachTheWindowBeneath)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());

    class ClickWindow : public QWindow
    {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    ClickWindow beneath;
    beneath.setFlags(Qt::FramelessWindowHint);
    beneath.setGeometry(200, 200, 300, 300);
    beneath.show();
    ASSERT_TRUE(shownOnScreen(&beneath));

    auto over = Surfaces::makeQuickSurface(Surfaces::viewUrl(QStringLiteral("PlainSurfaceView")), QSize(200, 200));
    ASSERT_NE(over, nullptr);
    Surfaces::prepareSurface(*over, SurfaceKind::overlay, true);
    over->setPosition(250, 250);
    Surfaces::showSurface(*over, false);
    ASSERT_TRUE(shownOnScreen(over.get()));

    QProcess::execute(xdotool, { QStringLiteral("mousemove"), QStringLiteral("350"), QStringLiteral("350"),
                                   QStringLiteral("click"), QStringLiteral("1") });
    EXPECT_TRUE(waitUntil([&] { return beneath.presses == 1; }));
}
