// kivo-test-needs: display pipewire
//
// Going live as a person does, with the app's own router, windows and session on the
// X display and the kivo-camera of this build: "Go live" on a fresh home opens the
// camera setup, "Add" installs and starts Kivo Camera, "Go live" brings up the live
// bar, which follows the phases while a video app reading "Kivo Camera" receives the
// dressed screen; the bar's zoom switch changes what is sent and its Stop ends it.
//
// Kivo finds its camera program where it was installed (the build's install prefix), and
// kivo-camera takes frames only from the kivo installed beside it. So the going-live half
// runs in a mount namespace of its own in which that prefix is an overlay: kivo-camera is
// installed there with `cmake --install` and this test program is copied beside it as
// `kivo`. Nothing outside the namespace changes.

#include "app/WindowRouter.h"
#include "app/surfaces/KivoCameraSetupWindowController.h"
#include "app/surfaces/LiveBarController.h"
#include "live/CameraExtensionInstaller.h"
#include "live/LiveSession.h"

#include "support/PipeWireProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>

using namespace kivo::test;
using Surfaces::KivoCameraSetupWindowController;
using Surfaces::LiveBarController;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

const QString deviceUid = QStringLiteral("com.norrix.kivo.camera.device");
const QRgb cardBackground = qRgb(23, 23, 28);

QQuickItem* itemIn(QQuickWindow* window, const char* name)
{
    return window ? window->contentItem()->findChild<QQuickItem*>(name) : nullptr;
}

// A real click of the pointer, through the X server.
bool clickAt(QPoint at) { return kivo::test::clickPointer(at); }

bool click(QQuickItem* item)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    return clickAt(item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

bool kivoCameraPublished()
{
    int found = 0;
    for (const auto& node : dumpedNodes())
        found += node.first.startsWith(deviceUid);
    return found == 2;
}

// The part of the sent picture that changes in the 1.5 s after a click at `at`, with the
// pointer resting there first.
QRect changedAfterClick(platform::player::FrameStream& frames, QPoint at)
{
    kivo::test::movePointer(at);
    waitUntil([] { return false; }, 3000); // the pointer rests and an earlier zoom settles
    const QImage before = frames.latest().copy();
    if (before.isNull())
        return {};
    runProgram(QStringLiteral("xdotool"), { "click", "1" });
    QRect changed;
    waitUntil(
        [&] {
            const QImage now = frames.latest();
            if (now.size() != before.size())
                return false;
            for (int y = 0; y < now.height(); y += 4) {
                const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
                for (int x = 0; x < now.width(); x += 4)
                    if (a[x] != b[x])
                        changed |= QRect(x, y, 1, 1);
            }
            return false;
        },
        1500);
    return changed;
}

// The install prefix this build was configured with, where Kivo looks for kivo-camera.
QString installPrefix()
{
    const QByteArray cache = contents(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/CMakeCache.txt"));
    const QRegularExpression line(
        QStringLiteral("^CMAKE_INSTALL_PREFIX:[A-Z]+=(.*)$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(cache)).captured(1).trimmed();
}

} // namespace

// The going-live half, run only by the test below, as the installed kivo.
TEST(GoLiveAppRun, DISABLED_GoLive)
{
    LiveSession& live = LiveSession::shared();
    LiveBarController& bar = LiveBarController::shared();
    bar.startFollowingState(); // as the app does at launch
    CameraExtensionInstaller& installer = CameraExtensionInstaller::shared();
    const auto removeCamera = qScopeGuard([&] {
        // Kivo Camera's process would keep this namespace alive: it goes with the test.
        installer.remove();
        waitUntil([&] { return installer.standing().kind() == CameraExtensionInstaller::Standing::Kind::notInstalled; },
            10000);
    });

    // A fresh home has no Kivo Camera: "Go live" opens the setup.
    WindowRouter::shared().presenter(WindowRouter::Destination::goLive());
    KivoCameraSetupWindowController& setup = KivoCameraSetupWindowController::shared();
    ASSERT_TRUE(
        waitUntil([&] { return setup.isShown() && setup.model().state().add == Surfaces::SetupStep::todo; }, 20000));
    EXPECT_EQ(setup.surfaceWindow()->title(), "Set up Kivo Camera");
    EXPECT_EQ(live.phase(), LivePhase::off());
    EXPECT_EQ(bar.window(), nullptr);

    // "Add" installs Kivo Camera and starts it; "Go live" is then enabled.
    QQuickWindow* panel = setup.surfaceWindow();
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed(); }, kEventCeiling));
    ASSERT_TRUE(click(itemIn(panel, "addRowButton")));
    ASSERT_TRUE(waitUntil([&] { return setup.model().state().canGoLive; }, kEventCeiling))
        << installer.standing().sentence().toStdString();
    ASSERT_TRUE(waitUntil(kivoCameraPublished, kEventCeiling)) << "Kivo Camera is running";

    // A video app reads Kivo Camera: its idle card first.
    CameraConsumer app(deviceUid);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return !app.frames().empty(); }, kEventCeiling));
    EXPECT_EQ(app.frames().back().corner, cardBackground);

    // The root shows a fine pattern, so that a zoom shows in the picture.
    ASSERT_EQ(runProgram(QStringLiteral("xsetroot"), { "-mod", "8", "8", "-fg", "white", "-bg", "gray20" }), 0);

    // "Go live": the setup goes, the bar comes and follows the phases to on air.
    ASSERT_TRUE(click(itemIn(panel, "goLiveButton")));
    ASSERT_TRUE(waitUntil([&] { return !setup.isShown(); }, kEventCeiling)) << "the setup closes";
    ASSERT_TRUE(waitUntil([&] { return live.phase() != LivePhase::off(); }, kEventCeiling));
    ASSERT_TRUE(waitUntil([&] { return bar.isShown(); }, kEventCeiling)) << "the bar comes with preparing";
    ASSERT_TRUE(waitUntil([&] { return live.phase() == LivePhase::onAir() && live.sendingToKivoCamera(); }, 60000))
        << live.phase().sentence().toStdString() << live.kivoCameraProblem().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return bar.model()->toKivoCamera(); }, kEventCeiling));
    EXPECT_EQ(bar.model()->headline(), "Live");
    EXPECT_TRUE(bar.onAirSince().has_value());
    EXPECT_FALSE(bar.model()->clock().isEmpty());
    QQuickWindow* strip = bar.window();
    EXPECT_TRUE(itemIn(strip, "toKivoCamera")->isVisible());

    // The video app now receives Kivo's dressed screen instead of the card.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto frames = app.frames();
            return !frames.empty() && frames.back().corner != cardBackground;
        },
        kEventCeiling));

    // The bar's monitor shows what is sent. Zoom on clicks (on at first): a click zooms
    // the whole picture; switched off in the bar, a click rings only around its place.
    platform::player::FrameStream& sent = *bar.model()->preview()->frames();
    ASSERT_TRUE(waitUntil([&] { return !sent.latest().isNull(); }, kEventCeiling));
    const QPoint target(960, 700);
    const QRect zoomed = changedAfterClick(sent, target);
    EXPECT_GT(zoomed.width(), 1000) << zoomed.width() << "x" << zoomed.height();
    ASSERT_TRUE(click(itemIn(strip, "zoomRowSwitch")));
    ASSERT_TRUE(waitUntil([&] { return !live.zoomOnClicks(); }, 5000));
    EXPECT_FALSE(live.switches()->state().zoomOnClicks);
    waitUntil([] { return false; }, 2500); // the earlier zoom lets go
    const bool ringsBefore = liveMotionEffects(live.quality());
    const QRect ringed = changedAfterClick(sent, target);
    // A busy machine makes the stream shed its click effects (and say so): then no ring.
    if (ringsBefore && liveMotionEffects(live.quality()))
        EXPECT_FALSE(ringed.isEmpty());
    EXPECT_LT(ringed.width(), 500) << ringed.width() << "x" << ringed.height();
    ASSERT_TRUE(click(itemIn(strip, "bubbleRowSwitch")));
    ASSERT_TRUE(waitUntil([&] { return !live.bubbleOn(); }, 5000));
    EXPECT_FALSE(live.switches()->state().bubble);
    EXPECT_EQ(bar.model()->what(), "Your screen, staged with your look: backdrop, cursor.");

    // "Stop" ends it: the bar goes and the video app gets the card again.
    ASSERT_TRUE(click(itemIn(strip, "stopButton")));
    ASSERT_TRUE(waitUntil([&] { return live.phase() == LivePhase::off(); }, kEventCeiling));
    EXPECT_TRUE(waitUntil([&] { return !bar.isShown(); }, kEventCeiling));
    EXPECT_FALSE(live.sendingToKivoCamera());
    const size_t stoppedAt = app.frames().size();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto frames = app.frames();
            return frames.size() > stoppedAt && frames.back().corner == cardBackground;
        },
        kEventCeiling));
}

TEST(GoLiveApp, AVideoAppSeesTheDressedScreenFromGoLiveToStop)
{
    KIVO_REQUIRE_DISPLAY();
    const QString prefix = installPrefix();
    ASSERT_TRUE(QFileInfo(prefix).isDir()) << "the install prefix " << prefix.toStdString() << " is a folder";
    if (runProgram(QStringLiteral("unshare"), { "-m", "--propagation", "private", "true" }) != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    const QString layers = freshFolder(QStringLiteral("layers"));
    QDir().mkpath(layers + QStringLiteral("/upper"));
    QDir().mkpath(layers + QStringLiteral("/work"));
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();

    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t overlay overlay -o \"lowerdir=$PREFIX,upperdir=$LAYERS/upper,workdir=$LAYERS/work\" \"$PREFIX\"\n"
        "cmake --install \"$KIVO_BUILD_DIR\" --prefix \"$PREFIX\" --component camera >/dev/null\n"
        "mkdir -p \"$PREFIX/bin\"\n"
        "cp \"$SELF\" \"$PREFIX/bin/kivo\"\n"
        "exec \"$PREFIX/bin/kivo\" --gtest_also_run_disabled_tests --gtest_filter=GoLiveAppRun.DISABLED_GoLive\n");
    QProcess kivo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PREFIX"), prefix);
    environment.insert(QStringLiteral("LAYERS"), layers);
    environment.insert(QStringLiteral("SELF"), self);
    kivo.setProcessEnvironment(environment);
    kivo.setProcessChannelMode(QProcess::MergedChannels);
    kivo.start(QStringLiteral("unshare"), { "-m", "--propagation", "private", "sh", "-c", script });
    ASSERT_TRUE(kivo.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return kivo.state() == QProcess::NotRunning; }, 240000));
    const QString said = QString::fromUtf8(kivo.readAll());
    EXPECT_EQ(kivo.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
}
