// kivo-test-needs: display
//
// The after-stop flow on a desktop of two pixels a point: the capture gives windows and
// areas in the X screen's pixels, and the staged moment's card starts where they were
// on screen, in the points the moment is laid out in.

#include "../capture/XScene.h"

#include "app/StopFlow.h"
#include "app/WindowRouter.h"
#include "platform/defaults/Defaults.h"
#include "recording/RecordingController.h"
#include "support/FixtureKivo.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QGuiApplication>
#include <QPromise>
#include <QScreen>

#include <cstdlib>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

// Before the application object exists, as a desktop's settings would have it.
const bool scaled = ::setenv("QT_SCALE_FACTOR", "2", 1) == 0;

// The editor side: opened at once, with no player to lend.
class OpenedModel : public Surfaces::MainWindow4Model
{
public:
    QFuture<void> openFromStop(const QString&) override { return QtFuture::makeReadyFuture(); }
    std::shared_ptr<Surfaces::StagedMoment::Playback> stagedPlayback(const QString&) override { return nullptr; }
    void handOver(double) override { }
};

} // namespace

TEST(StopFlowScaled, TheCardStartsWhereTheWindowOrAreaWasInPoints)
{
    KIVO_REQUIRE_DISPLAY();
    ASSERT_TRUE(scaled);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 960, 540));

    OpenedModel model;
    Surfaces::MainWindow4Model::setShared(&model);
    std::vector<Surfaces::StagedMoment::Request> requests;
    const WindowRouter::Presenter builtIn = WindowRouter::shared().presenter;
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        if (const auto* request = destination.stagedMomentRequest())
            requests.push_back(*request);
    };
    RecordingController controller;
    StopFlow::install(controller);
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 1;
    fixture.name = QStringLiteral("Scaled");
    const auto kivo = fixture.make(RecordingController::kivosFolder());
    ASSERT_TRUE(kivo.has_value()) << kivo.error().toStdString();

    platform::screen::ShareableWindow window;
    window.windowID = 42;
    window.frame = QRectF(100, 60, 1000, 700);
    const struct {
        const char* what;
        CaptureSubject subject;
        QRectF points;
    } cases[] = {
        { "area", CaptureSubject::area(QRectF(400, 200, 800, 600)), QRectF(200, 100, 400, 300) },
        { "window", CaptureSubject::window(window), QRectF(50, 30, 500, 350) },
        // Low on the right: in root pixels its centre lies off the screen of points.
        { "area low on the right", CaptureSubject::area(QRectF(1200, 700, 600, 300)), QRectF(600, 350, 300, 150) },
        { "display", CaptureSubject::display(), QRectF(0, 0, 960, 540) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        controller.onKivoFinished()(*kivo, std::nullopt, c.subject);
        ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }, kEventCeiling));
        const auto& request = requests.front();
        EXPECT_EQ(request.screenFrame, QRectF(0, 0, 960, 540));
        EXPECT_EQ(request.sourceRect, c.points);
        EXPECT_EQ(Surfaces::StagedMoment::Geometry::from(request).start, c.points);
        EXPECT_EQ(StopFlow::detail::screenFrame(c.subject), QRectF(0, 0, 960, 540));
    }

    WindowRouter::shared().presenter = builtIn;
    Surfaces::MainWindow4Model::setShared(nullptr);
}
