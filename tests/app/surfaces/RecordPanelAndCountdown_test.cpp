// kivo-test-needs: display
#include "app/WindowRouter.h"
#include "app/surfaces/CountdownOverlayController.h"
#include "app/surfaces/MenuBarItemController.h"
#include "app/surfaces/RecordPanelWindowController.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "support/TestSupport.h"
#include "support/XAtoms.h"
#include "ui/recording/RecordPanelModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtMath>

#include <gtest/gtest.h>

#include <deque>

using kivo::test::kEventCeiling;
using Surfaces::CountdownOverlayController;
using Surfaces::RecordPanelWindowController;
using Kind = RecordingController::Phase::Kind;
using Stage = CountdownOverlayController::Stage;

namespace
{

// A window of the test's own that notes the keys that reach it.
class KeyWindow : public QWindow
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// A key as the window system hands it to a window.
void press(QWindow& window, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &up);
}
void pressEsc(QWindow& window) { press(window, Qt::Key_Escape); }

bool exposed(QWindow* window)
{
    return kivo::test::waitUntil([window] { return window->isExposed(); }, 20000);
}

} // namespace

TEST(RecordPanel, ThePanelIsCentredUnderTheScreenAndKeepsTheLeftMarginOnNarrowScreens)
{
    struct Row {
        const char* what;
        QRect visible;
        QSize size;
        QPoint expected;
    };
    const Row rows[] = {
        { "wide", QRect(0, 0, 1920, 1050), QSize(820, 140), QPoint(550, 948) },
        { "beside the primary, a panel at the top", QRect(1920, 30, 1280, 994), QSize(820, 140),
            QPoint(1920 + 230, 30 + 994 + 38 - 140) },
        { "just wide enough", QRect(0, 0, 840, 700), QSize(820, 140), QPoint(10, 598) },
        { "too narrow for the right margin", QRect(0, 0, 834, 700), QSize(820, 140), QPoint(8, 598) },
        { "narrower than the panel", QRect(100, 0, 800, 600), QSize(820, 140), QPoint(108, 498) },
        { "a shorter panel", QRect(0, 0, 1920, 1080), QSize(600, 100), QPoint(660, 1018) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(RecordPanelWindowController::placedOrigin(row.visible, row.size), row.expected);
    }
}

TEST(RecordPanel, ATipStaysUntilReplacedAndEscClosesThePanelOnlyWhileItIsUp)
{
    RecordPanelWindowController& panel = RecordPanelWindowController::shared();
    auto& item = Surfaces::MenuBarItemController::shared();

    panel.show(QStringLiteral("Press Super+Shift+2 to record"));
    QQuickWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(exposed(window));
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(panel.isOpen());
    EXPECT_TRUE(item.panelOpen);
    EXPECT_EQ(panel.tip(), QStringLiteral("Press Super+Shift+2 to record"));
    // The panel takes the size its view asks for.
    QQuickItem* view = window->contentItem()->childItems().value(0);
    ASSERT_NE(view, nullptr);
    const QSize viewSize(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
    EXPECT_EQ(window->size(), viewSize);
    EXPECT_TRUE(window->flags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(window->position(),
        RecordPanelWindowController::placedOrigin(screen->availableGeometry(), window->size()));

    panel.show();
    EXPECT_EQ(panel.window(), window) << "one window for every opening";
    EXPECT_EQ(panel.tip(), QStringLiteral("Press Super+Shift+2 to record"));
    EXPECT_EQ(panel.presentations(), 2);

    // A panel that changes size is placed again at once.
    window->resize(600, 100);
    const QPoint smaller = RecordPanelWindowController::placedOrigin(screen->availableGeometry(), QSize(600, 100));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return window->position() == smaller; }, kEventCeiling));
    window->resize(viewSize);

    pressEsc(*window);
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(item.panelOpen);

    // With the panel hidden, Esc reaches the window it was meant for.
    KeyWindow other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(exposed(&other));
    pressEsc(other);
    EXPECT_EQ(other.keys, QList<int> { Qt::Key_Escape });

    // While the panel is up, Esc in another of Kivo's windows closes it and goes no further.
    panel.show();
    other.keys.clear();
    pressEsc(other);
    EXPECT_TRUE(other.keys.isEmpty());
    EXPECT_FALSE(panel.isShown());
}

TEST(RecordPanel, TheDeviceCardStandsCentredLowOnTheScreen)
{
    struct Row {
        const char* what;
        QRect screen;
        QPoint origin;
    };
    const Row rows[] = {
        { "a 1920 x 1080 screen", QRect(0, 0, 1920, 1080), { 764, 1080 - 160 - 223 } },
        { "a half point rounds away from zero", QRect(1920, 0, 1281, 1024), { 2365, 1024 - 160 - 223 } },
        { "a screen left of the primary", QRect(-1280, 0, 1280, 1024), { -836, 1024 - 160 - 223 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordPanelWindowController::phoneCardOrigin(row.screen), row.origin) << row.what;
}

// The app-wide device list binds to the devices' provider at its first use, whichever test
// that is: one stand-in provider for the whole program, with no device until a test plugs
// one in.
std::shared_ptr<platform::devices::FakeVideoProvider> standInDevices()
{
    static auto provider
        = std::make_shared<platform::devices::FakeVideoProvider>(platform::devices::VideoFormat { 320, 640, 30 });
    return provider;
}

class StandInDevices : public ::testing::Environment
{
public:
    void SetUp() override { platform::devices::VideoDevices::setCurrent(standInDevices()); }
};
const auto* const kStandInDevices = ::testing::AddGlobalTestEnvironment(new StandInDevices);

// With the plugged-in device (a stand-in capture device) as the source, its card stands
// under the panel showing the device's preview, lets every click through, and goes when
// the source changes, the device goes or the panel closes.
TEST(RecordPanel, TheDeviceCardFollowsThePanelWhileTheDeviceIsItsSource)
{
    const platform::devices::CaptureDevice phone { "usb-capture-1", "Pixel 7",
        platform::devices::CaptureDevice::Kind::pluggedIn, "/dev/fake-capture", "fake", false };
    const auto provider = standInDevices();
    provider->setDevices({ phone });
    platform::Defaults::standard().set(QStringLiteral("micEnabled"), false);
    platform::Defaults::standard().set(QStringLiteral("cameraEnabled"), false);

    RecordPanelWindowController& panel = RecordPanelWindowController::shared();
    Surfaces::RecordPanelModel& model = Surfaces::RecordPanelModel::shared();
    Surfaces::PhoneCard& card = panel.phoneCard();
    auto cardShown = [&] { return panel.phoneCardPanel() && panel.phoneCardPanel()->isVisible(); };
    panel.show();
    ASSERT_TRUE(exposed(panel.window()));
    model.choose(Surfaces::RecordSource::screen);
    EXPECT_FALSE(cardShown()) << "no card for the screen";

    model.choose(Surfaces::RecordSource::iphone);
    ASSERT_TRUE(cardShown());
    QQuickWindow* cardPanel = panel.phoneCardPanel();
    ASSERT_TRUE(exposed(cardPanel));
    EXPECT_EQ(cardPanel->size(), QSize(392, 223));
    EXPECT_EQ(
        cardPanel->position(), RecordPanelWindowController::phoneCardOrigin(panel.window()->screen()->geometry()));
    EXPECT_TRUE(cardPanel->flags().testFlag(Qt::WindowTransparentForInput)) << "every click goes through";
    EXPECT_EQ(card.name(), QStringLiteral("Pixel 7"));
    EXPECT_EQ(card.mode(), Surfaces::PhoneCard::Mode::connected);
    EXPECT_EQ(card.status(), QStringLiteral("Connected by cable"));
    // The card shows the panel's own preview of the device as it comes.
    ASSERT_NE(model.phonePreview(), nullptr);
    EXPECT_TRUE(card.hasPicture());
    EXPECT_TRUE(
        kivo::test::waitUntil([&] { return card.screen()->serial() > 2 && !card.screen()->latest().isNull(); }, 20000));
    EXPECT_EQ(card.screen()->latest().size(), QSize(320, 640));

    // Another source takes the card away and lets go of the preview.
    model.choose(Surfaces::RecordSource::screen);
    EXPECT_FALSE(cardShown());
    EXPECT_FALSE(card.holdsSession());
    EXPECT_EQ(model.phonePreview(), nullptr);

    // The device unplugged: no card, whatever the source.
    model.choose(Surfaces::RecordSource::iphone);
    ASSERT_TRUE(cardShown());
    provider->setDevices({});
    model.refresh();
    EXPECT_FALSE(model.state().iPhoneName.has_value());
    EXPECT_FALSE(cardShown());
    provider->setDevices({ phone });
    model.refresh();
    EXPECT_TRUE(cardShown()) << "plugged in again";

    // The card goes with the panel, by Esc as by any other road.
    pressEsc(*panel.window());
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(cardShown());
    EXPECT_FALSE(card.holdsSession());
    panel.show();
    EXPECT_TRUE(cardShown()) << "the source is still the device";
    panel.close();
    EXPECT_FALSE(cardShown());

    model.choose(Surfaces::RecordSource::screen);
    provider->setDevices({});
}

TEST(RecordPanel, AnIdleTrayClickOpensThePanelThroughTheRouterAndASecondOneClosesIt)
{
    auto& item = Surfaces::MenuBarItemController::shared();
    RecordPanelWindowController& panel = RecordPanelWindowController::shared();
    std::vector<WindowRouter::Destination> asked;
    const auto builtIn = WindowRouter::shared().presenter;
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        asked.push_back(destination);
        if (const auto* payload = destination.recordPanelPayload())
            panel.show(payload->tip);
    };

    item.refresh();
    ASSERT_EQ(item.state(), Surfaces::MenuBarItemState::idleState());
    item.clicked(5.0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind(), WindowRouter::Destination::Kind::recordPanel);
    EXPECT_EQ(asked[0].recordPanelPayload()->tip, std::nullopt);
    EXPECT_TRUE(panel.isShown());
    EXPECT_TRUE(item.panelOpen);

    item.clicked(5.0);
    EXPECT_EQ(asked.size(), 1u) << "the second click closes without asking the router";
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(item.panelOpen);

    item.openHome();
    item.openSettings();
    WindowRouter::shared().presenter = builtIn;
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].kind(), WindowRouter::Destination::Kind::home);
    EXPECT_EQ(asked[2].kind(), WindowRouter::Destination::Kind::settings);
}

namespace
{

// The countdown overlay with a recorder, a clock and motion the test drives.
struct CountdownRig {
    std::optional<int> countdown;
    int cancels = 0;
    bool reduceMotion = false;
    std::deque<std::pair<int, std::function<void()>>> timers;
    struct Motion {
        QRect frame;
        double opacity;
        int ms;
        QEasingCurve curve;
        std::function<void()> done;
    };
    std::vector<Motion> motions;

    CountdownOverlayController overlay {
        { [this] { return countdown; }, [] { return 3; }, [this] { ++cancels; } },
        [this](int ms, std::function<void()> work) { timers.emplace_back(ms, std::move(work)); },
        [this](QQuickWindow&, QRect frame, double opacity, int ms, QEasingCurve curve, std::function<void()> done) {
            motions.push_back({ frame, opacity, ms, curve, std::move(done) });
        },
        [this] { return reduceMotion; } };

    void count(int n)
    {
        countdown = n;
        overlay.deliver(n, Kind::starting);
    }
    void end(Kind phase)
    {
        countdown.reset();
        overlay.deliver(std::nullopt, phase);
    }
    void fireTimer()
    {
        ASSERT_FALSE(timers.empty());
        auto work = std::move(timers.front().second);
        timers.pop_front();
        work();
    }
};

} // namespace

TEST(CountdownOverlay, CountsInOnePanelCentredOnTheScreenThenFliesIntoTheTray)
{
    CountdownRig rig;
    rig.count(3);
    QQuickWindow* panel = rig.overlay.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(exposed(panel));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel->geometry(), QRect(screen.width() / 2 - 160, screen.height() / 2 - 110, 320, 220));
    EXPECT_TRUE(panel->flags().testFlag(Qt::X11BypassWindowManagerHint)) << "over everything, full-screen apps too";
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(rig.overlay.stage(), Stage::counting);
    EXPECT_TRUE(rig.overlay.escArmed());

    rig.count(2);
    rig.count(1);
    EXPECT_EQ(rig.overlay.panel(), panel);
    EXPECT_EQ(rig.overlay.shownNumber(), 1);
    EXPECT_FALSE(rig.overlay.shownCancelled());

    rig.end(Kind::rolling);
    EXPECT_EQ(rig.overlay.stage(), Stage::flyingAway);
    EXPECT_FALSE(rig.overlay.escArmed());
    ASSERT_EQ(rig.motions.size(), 1u);
    EXPECT_EQ(rig.motions[0].ms, 420);
    EXPECT_EQ(rig.motions[0].opacity, 0);
    // No tray geometry here: the middle of the top of the screen.
    EXPECT_EQ(rig.motions[0].frame, QRect(screen.width() / 2 - 12, 8, 24, 16));
    EXPECT_EQ(rig.motions[0].curve.type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(rig.motions[0].curve.valueForProgress(0.5), CountdownOverlayController::flyCurve().valueForProgress(0.5), 1e-9);
    EXPECT_TRUE(panel->isVisible()) << "until the flight ends";
    rig.motions[0].done();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(rig.overlay.stage(), Stage::hidden);
    EXPECT_EQ(rig.overlay.lastNumber(), std::nullopt);

    // With less motion asked for, it fades in place instead.
    rig.reduceMotion = true;
    rig.count(3);
    rig.end(Kind::starting);
    ASSERT_EQ(rig.motions.size(), 2u);
    EXPECT_EQ(rig.motions[1].ms, 200);
    EXPECT_FALSE(rig.motions[1].frame.isValid());
    rig.motions[1].done();
    EXPECT_FALSE(panel->isVisible());
}

TEST(CountdownOverlay, ACountdownThatEndsWithoutARecordingSaysCancelledThenFades)
{
    for (Kind phase : { Kind::idle, Kind::failed, Kind::staging }) {
        SCOPED_TRACE(int(phase));
        CountdownRig rig;
        rig.count(3);
        rig.count(2);
        rig.end(phase);
        EXPECT_EQ(rig.overlay.stage(), Stage::sayingCancelled);
        EXPECT_TRUE(rig.overlay.shownCancelled());
        EXPECT_EQ(rig.overlay.shownNumber(), 2);
        EXPECT_FALSE(rig.overlay.escArmed());
        ASSERT_EQ(rig.timers.size(), 1u);
        EXPECT_EQ(rig.timers.front().first, 1100);
        EXPECT_TRUE(rig.motions.empty()) << "the word stays for its moment first";
        rig.fireTimer();
        ASSERT_EQ(rig.motions.size(), 1u);
        EXPECT_EQ(rig.motions[0].ms, 200);
        rig.motions[0].done();
        EXPECT_FALSE(rig.overlay.panel()->isVisible());
        EXPECT_EQ(rig.overlay.stage(), Stage::hidden);
    }

    // Nothing shown before: an empty delivery does nothing.
    CountdownRig quiet;
    quiet.end(Kind::idle);
    EXPECT_EQ(quiet.overlay.panel(), nullptr);
    EXPECT_TRUE(quiet.timers.empty());
}

TEST(CountdownOverlay, ANewCountdownDuringTheCancelledWordKeepsThePanel)
{
    CountdownRig rig;
    rig.count(3);
    rig.end(Kind::idle);
    rig.count(5);
    EXPECT_EQ(rig.overlay.stage(), Stage::counting);
    EXPECT_EQ(rig.overlay.shownNumber(), 5);
    rig.fireTimer();
    EXPECT_TRUE(rig.motions.empty()) << "no fade while a countdown runs";
    EXPECT_TRUE(rig.overlay.panel()->isVisible());

    // A fade already under way when a countdown starts leaves the panel up too.
    rig.end(Kind::idle);
    rig.fireTimer();
    ASSERT_EQ(rig.motions.size(), 1u);
    rig.count(3);
    rig.motions[0].done();
    EXPECT_TRUE(rig.overlay.panel()->isVisible());
    EXPECT_EQ(rig.overlay.panel()->opacity(), 1);
    EXPECT_EQ(rig.overlay.stage(), Stage::counting);
}

TEST(CountdownOverlay, EscWhileCountingCancelsTheStartAndNothingElse)
{
    CountdownRig rig;
    KeyWindow other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(exposed(&other));

    rig.count(3);
    pressEsc(other);
    EXPECT_EQ(rig.cancels, 1);
    EXPECT_TRUE(other.keys.isEmpty()) << "the key is taken";
    press(other, Qt::Key_A);
    EXPECT_EQ(other.keys, QList<int> { Qt::Key_A });

    rig.end(Kind::idle);
    pressEsc(other);
    EXPECT_EQ(rig.cancels, 1) << "disarmed with the countdown";
    EXPECT_EQ(other.keys, (QList<int> { Qt::Key_A, Qt::Key_Escape }));
}

// Each way the panel fades out on the real clock ends with the X server no longer having
// it mapped: a panel left up at no opacity would stand over the screen unseen. Each time
// the next countdown has it back whole.
TEST(CountdownOverlay, TheRealMotionFadesThePanelOutThenUnmapsIt)
{
    struct Way {
        const char* name;
        bool reduceMotion;
        Kind endsIn;
    };
    const Way ways[] = {
        { "flying into the tray", false, Kind::rolling },
        { "fading in place with less motion", true, Kind::rolling },
        { "the cancelled word fading", false, Kind::idle },
    };
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::optional<int> countdown;
        CountdownOverlayController overlay({ [&] { return countdown; }, [] { return 3; }, [] { } }, {}, {},
            [&way] { return way.reduceMotion; });
        for (int round = 0; round < 2; ++round) {
            countdown = 3;
            overlay.deliver(3, Kind::starting);
            QQuickWindow* panel = overlay.panel();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(exposed(panel));
            EXPECT_EQ(panel->size(), CountdownOverlayController::kSize) << "whole again for the next countdown";
            EXPECT_EQ(panel->opacity(), 1);
            const auto id = xcb_window_t(panel->winId());
            ASSERT_TRUE(kivo::test::waitUntil(
                [&] { return kivo::test::mapState(x11->connection(), id) == XCB_MAP_STATE_VIEWABLE; }, kEventCeiling));

            countdown.reset();
            overlay.deliver(std::nullopt, way.endsIn);
            EXPECT_EQ(overlay.shownCancelled(), way.endsIn == Kind::idle);
            EXPECT_TRUE(kivo::test::waitUntil([&] { return !panel->isVisible(); }, kEventCeiling));
            EXPECT_EQ(overlay.stage(), Stage::hidden);
            EXPECT_TRUE(kivo::test::waitUntil(
                [&] { return kivo::test::mapState(x11->connection(), id) == XCB_MAP_STATE_UNMAPPED; }, kEventCeiling))
                << "still mapped, at opacity " << panel->opacity();
            if (way.endsIn == Kind::rolling && !way.reduceMotion)
                EXPECT_EQ(panel->geometry(), overlay.flyTarget());
        }
    }
}

TEST(RecordPanel, ThePanelAndTheCountdownHoldAtTwiceTheScale)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "already the scaled run";
    // The scale is read once at start: the same tests run again in a program of their own.
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=RecordPanel.ATip*:CountdownOverlay.CountsIn*:CountdownOverlay.TheRealMotion*") });
    ASSERT_TRUE(run.waitForFinished(kEventCeiling));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}
