// kivo-test-needs: display dbus
// The live bar and the camera setup panel at twice the scale, as on a high-density
// screen: every size doubles and nothing is cut or blurred. Compared with
// tests/ui/live/references; look at the pictures before committing them.

#include "LiveStage.h"
#include "ViewStage.h"

#include "support/ReferencePicture.h"
#include "ui/live/KivoCameraSetupModel.h"
#include "ui/live/LiveBarModel.h"

#include <cmath>

using namespace live_test;

namespace
{

// Set before the application object exists.
const bool kScaled = kivo::test::drawInSoftware(2);

const QString kFolder = QStringLiteral("tests/ui/live/references");

} // namespace

TEST(LiveViewsScaled, TheBarOnAirAtTwiceTheScale)
{
    LiveStage stage;
    stage.goOnAir();
    Surfaces::LiveBarModel model(*stage.session, true);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    model.now = [now] { return now; };
    model.setOnAirSince(now.addSecs(-3725));
    ViewStage view(QStringLiteral("LiveBar"), &model, QSize(795, 119));
    stage.clock->step();
    const QImage picture = view.settled();
    EXPECT_EQ(picture.size(), QSize(1590, 238));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "bar-on-air-scale-2", picture));
    stage.session->stopLive();
}

TEST(LiveViewsScaled, TheSetupAtTwiceTheScale)
{
    const QString root = kivo::test::freshFolder(QStringLiteral("setup"));
    CameraExtensionInstaller installer(CameraExtensionInstaller::Places { root + QStringLiteral("/bin/kivo-camera"),
        root + QStringLiteral("/share/kivo/kivo-camera.version"), root + QStringLiteral("/config/systemd/user"),
        root + QStringLiteral("/config/autostart") });
    installer.refresh(); // nothing there: not installed
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] { return installer.standing().kind() == CameraExtensionInstaller::Standing::Kind::notInstalled; }, 15000));
    Surfaces::KivoCameraSetupModel model(
        installer, [] { return true; }, true);
    ViewStage view(QStringLiteral("KivoCameraSetupView"), &model, QSize(480, 300));
    view.window.resize(480, int(std::ceil(view.root->implicitHeight())));
    const QImage picture = view.settled();
    EXPECT_EQ(picture.width(), 960);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "setup-not-installed-scale-2", picture));
}
