// kivo-test-needs: display
// The staged moment's window on a real X server with openbox, with and without xcompmgr:
// asked for through the window router, it covers the screen above everything, lets
// clicks through, plays to its hand-over and goes. Frames of the screen are taken with
// ffmpeg at the beats and kept beside the build (staged-moment-beats/) to be looked at.

#include "SurfaceTestRig.h"

#include "app/WindowRouter.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "ui/recording/StagedMomentStage.h"
#include "ui/windows/DesktopWatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <atomic>

using kivo::test::kEventCeiling;
using Surfaces::StagedMomentWindowController;
namespace StagedMoment = Surfaces::StagedMoment;

namespace
{

class ClickWindow : public QWindow
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A window's picture: light with dark bars, so the card is easy to tell on the screen.
QImage recordedPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(230, 60, 60));
    QPainter painter(&picture);
    for (int i = 0; i < 5; ++i)
        painter.fillRect(QRect(size.width() / 10, size.height() / 6 + i * size.height() / 7, size.width() * 3 / 5, 12),
            QColor(250, 250, 250));
    return picture;
}

struct Watched {
    std::vector<double> handedOver;
    int settled = 0;
    // Run as the moment settles: what is looked at then may be gone a moment later.
    std::function<void()> atSettle;
};

StagedMoment::Request request(std::shared_ptr<Watched> watched, std::optional<QRectF> preview)
{
    const QRectF screen = QGuiApplication::primaryScreen()->geometry();
    StagedMoment::Request r;
    r.screenFrame = screen;
    r.sourceRect = QRectF(screen.x() + 200, screen.y() + 150, 480, 320);
    r.lastFrame = recordedPicture(QSize(480, 320));
    QImage wallpaper(256, 160, QImage::Format_RGB32);
    wallpaper.fill(QColor(40, 120, 90));
    r.wallpaper = wallpaper;
    r.previewArea = [preview] { return preview; };
    r.playback = [] { return std::shared_ptr<StagedMoment::Playback>(); };
    r.onSettle = [watched] {
        ++watched->settled;
        if (watched->atSettle)
            watched->atSettle();
    };
    r.onHandOver = [watched](double t) { watched->handedOver.push_back(t); };
    return r;
}

// One frame of the X screen by ffmpeg, taken while the event loop keeps running.
class ScreenFrame
{
public:
    ScreenFrame(const QString& path)
        : path_(path)
    {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("ffmpeg"),
            { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                QStringLiteral("x11grab"), QStringLiteral("-video_size"),
                QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-i"),
                qEnvironmentVariable("DISPLAY"), QStringLiteral("-frames:v"), QStringLiteral("1"), path });
    }
    QImage picture()
    {
        waitUntil([this] { return process_.state() == QProcess::NotRunning; }, kEventCeiling);
        return QImage(path_);
    }

private:
    QString path_;
    QProcess process_;
};

QString beatsFolder()
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("staged-moment-beats"));
    QDir().mkpath(folder);
    return folder;
}

// How far two colours are apart, channel by channel at most.
int distance(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

class StagedMomentWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is needed (scripts/setup)";
        wm = std::make_unique<Helper>(openbox, QStringList { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(waitUntil([&] { return x.supportingWm() != XCB_WINDOW_NONE; }, kEventCeiling));
    }
    void TearDown() override
    {
        StagedMomentWindowController::shared().close();
        compositor.reset();
        wm.reset();
    }
    void startCompositor()
    {
        const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        ASSERT_FALSE(xcompmgr.isEmpty()) << "xcompmgr is needed (scripts/setup)";
        compositor = std::make_unique<Helper>(xcompmgr);
        ASSERT_TRUE(waitUntil([] { return Surfaces::DesktopWatch::shared().compositing(); }, kEventCeiling));
    }
    bool overrideRedirect(xcb_window_t window)
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool result = reply && reply->override_redirect;
        std::free(reply);
        xcb_disconnect(c);
        return result;
    }

    XLook x;
    std::unique_ptr<Helper> wm;
    std::unique_ptr<Helper> compositor;
};

} // namespace

TEST_F(StagedMomentWindowTest, WithACompositorTheMomentPlaysOverEverythingIntoTheEditor)
{
    startCompositor();
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());
    ClickWindow beneath;
    // Mapped at once, without waiting on the window manager.
    beneath.setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    beneath.setGeometry(40, 40, 120, 120);
    beneath.show();
    ASSERT_TRUE(waitUntil([&] { return beneath.isExposed(); }, 60000));

    const QRectF screen = QGuiApplication::primaryScreen()->geometry();
    const QRectF preview(screen.x() + screen.width() / 2, screen.y() + 80, screen.width() / 2 - 40, screen.height() / 2);
    auto watched = std::make_shared<Watched>();
    auto& controller = StagedMomentWindowController::shared();
    WindowRouter::shared().presenter(WindowRouter::Destination::stagedMoment(request(watched, preview)));
    ASSERT_TRUE(controller.panel());
    ASSERT_TRUE(controller.choreographer);
    controller.choreographer->planReady(QStringLiteral("Trimmed the ends \u00B7 2 zooms"));
    const auto id = xcb_window_t(controller.panel()->winId());
    ASSERT_TRUE(waitUntil([&] { return x.viewable(id); }, kEventCeiling));
    EXPECT_TRUE(overrideRedirect(id));
    EXPECT_EQ(QRectF(controller.panel()->geometry()), screen);
    EXPECT_FALSE(controller.stage()->opaque());
    EXPECT_EQ(x.stacking().back(), id) << "above every other window";

    // Frames at the beats: landed, with the summary pill, in flight.
    const QString folder = beatsFolder();
    QElapsedTimer since;
    since.start();
    auto at = [&](double seconds) { waitUntil([&] { return since.elapsed() >= seconds * 1000; }, 30000); };
    at(0.8);
    ScreenFrame landed(folder + QStringLiteral("/1-landed.png"));
    at(2.0);
    ScreenFrame pill(folder + QStringLiteral("/2-pill.png"));
    // A click on the window beneath goes through the moment.
    QProcess::execute(xdotool, { QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100"),
                                   QStringLiteral("click"), QStringLiteral("1") });
    EXPECT_TRUE(waitUntil([&] { return beneath.presses == 1; }, kEventCeiling));
    ASSERT_TRUE(waitUntil([&] { return watched->settled == 1; }, kEventCeiling));
    ScreenFrame flight(folder + QStringLiteral("/3-flight.png"));

    ASSERT_TRUE(waitUntil([&] { return !watched->handedOver.empty(); }, kEventCeiling));
    EXPECT_EQ(watched->handedOver.size(), 1u);
    EXPECT_GT(watched->handedOver[0], 0) << "the time ran on without a lent player";
    EXPECT_FALSE(controller.panel());
    EXPECT_FALSE(controller.choreographer);
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(id); }, kEventCeiling)) << "no panel is left on screen";

    // The frames are for looking at; on a loaded machine a beat may be caught late.
    EXPECT_FALSE(landed.picture().isNull());
    EXPECT_FALSE(pill.picture().isNull());
    EXPECT_FALSE(flight.picture().isNull());
}

TEST_F(StagedMomentWindowTest, ASecondMomentReplacesTheFirst)
{
    startCompositor();
    auto& controller = StagedMomentWindowController::shared();
    auto first = std::make_shared<Watched>();
    auto second = std::make_shared<Watched>();
    controller.show(request(first, std::nullopt));
    const auto firstId = xcb_window_t(controller.panel()->winId());
    ASSERT_TRUE(waitUntil([&] { return x.viewable(firstId); }, kEventCeiling));
    const auto firstChoreographer = controller.choreographer;
    controller.show(request(second, std::nullopt));
    EXPECT_EQ(firstChoreographer->phase(), StagedMoment::Phase::cancelled);
    EXPECT_NE(controller.choreographer, firstChoreographer);
    const auto secondId = xcb_window_t(controller.panel()->winId());
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(firstId) && x.viewable(secondId); }, kEventCeiling))
        << "exactly one panel on screen";
    controller.choreographer->planReady(QStringLiteral("Nothing needed editing"));
    ASSERT_TRUE(waitUntil([&] { return !second->handedOver.empty(); }, kEventCeiling));
    EXPECT_TRUE(first->handedOver.empty());
    EXPECT_FALSE(controller.panel());
}

TEST_F(StagedMomentWindowTest, WithoutACompositorTheMomentStaysOpaqueAndHandsOverWithoutTheFlight)
{
    ASSERT_TRUE(waitUntil([] { return !Surfaces::DesktopWatch::shared().compositing(); }, kEventCeiling));
    const QRectF screen = QGuiApplication::primaryScreen()->geometry();
    auto watched = std::make_shared<Watched>();
    auto& controller = StagedMomentWindowController::shared();
    controller.show(request(watched, QRectF(screen.x() + 100, screen.y() + 100, 640, 360)));
    ASSERT_TRUE(controller.panel());
    EXPECT_TRUE(controller.stage()->opaque());
    const auto id = xcb_window_t(controller.panel()->winId());
    ASSERT_TRUE(waitUntil([&] { return x.viewable(id); }, kEventCeiling));
    const std::weak_ptr<StagedMoment::Choreographer> moment = controller.choreographer;
    // Without a compositor the moment hands over soon after it settles.
    std::optional<bool> flewAtSettle;
    watched->atSettle = [&] {
        if (const auto settling = moment.lock())
            flewAtSettle = settling->slot().has_value();
    };
    controller.choreographer->planReady(QStringLiteral("Trimmed the ends"));

    QElapsedTimer since;
    since.start();
    waitUntil([&] { return since.elapsed() >= 1500; }, 10000);
    // The screen is read until it holds the moment's card, at a point inside both where
    // the card starts and where it lands. On a busy machine the first frame can come after
    // the beat, and a swapped frame can reach the server after another client's read.
    const QPoint onTheCard(int(screen.x()) + 420, int(screen.y()) + 280);
    QImage opaque;
    ASSERT_TRUE(waitUntil(
        [&] {
            opaque = ScreenFrame(beatsFolder() + QStringLiteral("/opaque-pill.png")).picture();
            return !opaque.isNull() && (opaque.pixel(onTheCard) & 0xFFFFFF) != 0u;
        },
        kEventCeiling))
        << "the card never reached the screen";
    // Beside the card, the corner of the screen is the moment's own (the backdrop), never
    // the black a window without a compositor shows where it is clear.
    EXPECT_NE(opaque.pixel(2, 2) & 0xFFFFFF, 0u);

    ASSERT_TRUE(waitUntil([&] { return watched->settled == 1; }, kEventCeiling));
    ASSERT_TRUE(flewAtSettle.has_value());
    EXPECT_FALSE(*flewAtSettle) << "no flight over a desktop that cannot show through";
    ASSERT_TRUE(waitUntil([&] { return !watched->handedOver.empty(); }, 5000));
    EXPECT_FALSE(controller.panel());
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(id); }, kEventCeiling));
    watched->atSettle = nullptr;
}

TEST_F(StagedMomentWindowTest, AnExposureAfterTheFirstDoesNotHoldTheMainThreadForAFrame)
{
    // Mapping a window over the screen tells it more than once that it is exposed; Qt's
    // render loop holds the main thread at each until a whole frame is drawn, on a busy
    // desktop a second full-screen frame with the moment's beats waiting behind it.
    auto watched = std::make_shared<Watched>();
    auto& controller = StagedMomentWindowController::shared();
    controller.show(request(watched, std::nullopt));
    QQuickWindow* panel = controller.panel();
    ASSERT_TRUE(panel);
    std::atomic<int> syncs { 0 };
    std::atomic<int> frames { 0 };
    QObject::connect(
        panel, &QQuickWindow::beforeSynchronizing, panel, [&] { ++syncs; }, Qt::DirectConnection);
    QObject::connect(
        panel, &QQuickWindow::frameSwapped, panel, [&] { ++frames; }, Qt::DirectConnection);
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed() && frames > 0; }, kEventCeiling));

    const int before = syncs;
    QExposeEvent again(QRegion(QRect(QPoint(0, 0), panel->size())));
    QCoreApplication::sendEvent(panel, &again);
    EXPECT_EQ(syncs, before) << "the exposure held the main thread for a frame of its own";
    // The frame it asks for still comes.
    const int asked = frames;
    EXPECT_TRUE(waitUntil([&] { return frames > asked; }, kEventCeiling));

    // And the moment plays on to its hand-over.
    controller.choreographer->planReady(QStringLiteral("Trimmed the ends"));
    ASSERT_TRUE(waitUntil([&] { return !watched->handedOver.empty(); }, kEventCeiling));
}
