// kivo-test-needs: display
// The live bar's window following a live session through its phases: shown while
// preparing, on air or in trouble and hidden when off, the on-air clock's start kept
// through one spell, placed once under the top of the screen and kept where it was
// moved, and drawing the eye only while live.

#include "app/surfaces/LiveBarController.h"

#include "live/CameraExtensionSink.h"
#include "ui/live/LiveStage.h"

#include <QGuiApplication>
#include <QScreen>

using kivo::test::waitUntil;
using live_test::LiveStage;
using Surfaces::LiveBarController;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

struct Rig {
    Rig()
        : bar(*stage.session)
    {
        bar.reduceMotion = [this] { return reduceMotion; };
        bar.now = [this] { return clock; };
    }
    LiveStage stage;
    LiveBarController bar;
    bool reduceMotion = false;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
};

} // namespace

TEST(LiveBarControllerValues, PlacementAndTheEnlargement)
{
    EXPECT_EQ(LiveBarController::placedOrigin(QRect(0, 0, 1920, 1080), QSize(795, 119)), QPoint(563, 8));
    EXPECT_EQ(LiveBarController::placedOrigin(QRect(1920, 32, 1280, 1000), QSize(795, 119)), QPoint(2163, 40));
    EXPECT_EQ(LiveBarController::enlarged(QRect(100, 50, 795, 119)), QRect(88, 48, 819, 123));
}

TEST(LiveBarController, FollowsThePhases)
{
    Rig rig;
    rig.bar.startFollowingState();
    EXPECT_EQ(rig.bar.window(), nullptr) << "nothing while off";

    rig.stage.prepare();
    ASSERT_TRUE(rig.bar.isShown());
    QQuickWindow* window = rig.bar.window();
    EXPECT_EQ(window->size(), QSize(795, 119));
    EXPECT_EQ(window->position(),
        LiveBarController::placedOrigin(QGuiApplication::primaryScreen()->availableGeometry(), QSize(795, 119)));
    EXPECT_TRUE(window->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(rig.bar.onAirSince(), std::nullopt);
    EXPECT_TRUE(rig.bar.model()->preparing());
    EXPECT_EQ(rig.bar.model()->stopTitle(), "Stop");

    // On air: the clock starts once and keeps its start through the spell.
    const QDateTime began = rig.clock;
    rig.stage.goOnAir();
    EXPECT_EQ(rig.bar.onAirSince(), began);
    EXPECT_EQ(rig.bar.model()->clock(), "0:00");
    rig.clock = began.addSecs(61);
    rig.stage.clock->step();
    rig.stage.session->refreshHealth();
    EXPECT_EQ(rig.bar.onAirSince(), began);
    EXPECT_TRUE(waitUntil([&] { return rig.bar.model()->clock() == "1:01"; }, 60000))
        << rig.bar.model()->clock().toStdString();

    // Moved by the person, it stays there when shown again.
    window->setPosition(300, 400);
    EXPECT_TRUE(waitUntil([&] { return window->position() == QPoint(300, 400); }, 60000));
    rig.stage.session->stopLive();
    ASSERT_TRUE(waitUntil([&] { return !rig.bar.isShown(); }, 60000)) << "hidden when off";
    EXPECT_EQ(rig.bar.onAirSince(), std::nullopt);
    EXPECT_TRUE(rig.bar.model()->preview()->frames()->latest().isNull()) << "no frame is kept while off";

    rig.stage.failToOpen();
    ASSERT_EQ(rig.stage.session->phase().kind(), LivePhase::Kind::trouble);
    EXPECT_TRUE(rig.bar.isShown()) << "shown in trouble";
    EXPECT_EQ(rig.bar.window(), window) << "the one window is kept";
    EXPECT_EQ(window->position(), QPoint(300, 400));
    EXPECT_EQ(rig.bar.model()->stopTitle(), "Close");
    EXPECT_EQ(rig.bar.model()->clock(), "");
}

TEST(LiveBarController, FocusDrawsTheEyeOnlyWhileLive)
{
    Rig rig;
    rig.bar.startFollowingState();
    rig.bar.focus();
    EXPECT_EQ(rig.bar.window(), nullptr) << "nothing while off";

    rig.stage.goOnAir();
    QQuickWindow* window = rig.bar.window();
    ASSERT_TRUE(window);
    const QRect at = window->geometry();
    bool grew = false;
    QObject::connect(window, &QWindow::widthChanged, window, [&](int width) { grew = grew || width > at.width(); });
    rig.bar.focus();
    EXPECT_TRUE(waitUntil([&] { return grew; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return window->geometry() == at; }, 60000)) << "and back to where it was";

    // With Reduce Motion on it only shows.
    rig.reduceMotion = true;
    grew = false;
    window->hide();
    rig.bar.focus();
    EXPECT_TRUE(window->isVisible());
    waitUntil([] { return false; }, 400);
    EXPECT_FALSE(grew);
    rig.stage.session->stopLive();
}

// The panel is as tall as the bar's view: taller while a camera's long sentence needs
// more rows, its own height otherwise.
TEST(LiveBarController, ThePanelGrowsWithALongSentence)
{
    Rig rig;
    rig.stage.cameraHealth = LiveSinkHealth::failed(CameraExtensionSink::inboxMissingSentence());
    rig.bar.startFollowingState();
    rig.stage.goOnAir();
    ASSERT_TRUE(rig.bar.isShown());
    QQuickWindow* window = rig.bar.window();
    EXPECT_TRUE(waitUntil([&] { return window->height() > 119; }, 60000)) << window->height();
    EXPECT_EQ(window->width(), 795);
    rig.stage.session->stopLive();
    ASSERT_TRUE(waitUntil([&] { return !rig.bar.isShown(); }, 60000));
    rig.stage.failToOpen();
    ASSERT_TRUE(rig.bar.isShown());
    EXPECT_TRUE(waitUntil([&] { return window->height() == 119; }, 60000)) << window->height();
}
